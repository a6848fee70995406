// SPDX-License-Identifier: MIT
#include "grouping/match_keys.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace songsieve {

namespace {

// The words that make a bracketed or dashed end of a title a suffix rather than part of the title.
// The first eight name a version of their own.
const QStringList& versionWords()
{
    static const QStringList words = {"live", "remix", "demo", "acoustic", "instrumental", "karaoke", "edit", "mix"};
    return words;
}

const QStringList& suffixWords()
{
    static const QStringList words = {
        "remaster", "remastered", "version", "single", "album", "mono", "stereo", "bonus", "track",
        "deluxe", "edition", "explicit", "clean", "radio", "original", "extended", "reissue", "anniversary",
    };
    return words;
}

// The suffix's version when it is one, "" for another suffix, none when it is part of the title.
std::optional<QString> suffixVersion(const QString& suffix)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    std::optional<QString> found;
    for (auto it = word.globalMatch(suffix); it.hasNext();) {
        const QString w = it.next().captured().toCaseFolded();
        if (versionWords().contains(w))
            return w;
        if (suffixWords().contains(w))
            found = QString();
    }
    return found;
}

// A character a folded key keeps: letters, digits and the marks that stay with them.
bool keptInKey(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing
        || QChar::category(c) == QChar::Mark_SpacingCombining || QChar::category(c) == QChar::Mark_Enclosing;
}

// Folds text keeping the characters for which keep answers yes.
template <typename Keep>
QString foldKeeping(const QString& text, Keep keep)
{
    char16_t highest = 0;
    for (const QChar c : text)
        highest = std::max(highest, c.unicode());
    if (highest < 0x80) {
        QString out(text.size(), Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(out.data());
        qsizetype n = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
                to[n++] = u;
            else if (u >= 'A' && u <= 'Z')
                to[n++] = char16_t(u + ('a' - 'A'));
            else if (keep(char32_t(u)))
                to[n++] = u;
        }
        out.truncate(n);
        return out;
    }
    QString out;
    const QString compatible = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (const char32_t c : compatible.toUcs4()) {
        if (c == U'\u00DF' || c == U'\u1E9E')
            out += QStringLiteral("ss"); // the one full folding of Latin text that the simple one lacks
        else if (keep(c))
            out += QString::fromUcs4(&c, 1);
    }
    return out.normalized(QString::NormalizationForm_C);
}

} // namespace

QString foldedMatchText(const QString& text) { return foldKeeping(text, keptInKey); }

NameKey nameMatchKey(const QString& name)
{
    QString title = name;
    // Most titles hold no bracket, dash or credit: nothing to take off.
    bool mayHaveSuffix = false;
    for (const QChar c : title) {
        const char16_t u = c.unicode();
        if (u == u'(' || u == u'[' || u == u'-' || u == u'\u2013' || u == u'\u2014') {
            mayHaveSuffix = true;
            break;
        }
    }
    mayHaveSuffix = mayHaveSuffix || title.contains(QLatin1String(" ft"), Qt::CaseInsensitive)
        || title.contains(QLatin1String(" feat"), Qt::CaseInsensitive);
    QString version;
    if (mayHaveSuffix) {
        static const QRegularExpression bracketedCredit(
            QStringLiteral("\\s*[\\(\\[]\\s*(?:feat\\.?|ft\\.?|featuring)\\s[^\\)\\]]*[\\)\\]]"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression credit(QStringLiteral("\\s+(?:feat\\.?|ft\\.?|featuring)\\s.*$"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression bracketed(QStringLiteral("^(.*\\S)\\s*[\\(\\[]([^\\(\\)\\[\\]]*)[\\)\\]]\\s*$"));
        static const QRegularExpression dashed(QStringLiteral("^(.*\\S)\\s+[-\u2013\u2014]\\s+([^-\u2013\u2014]+)$"));
        title.remove(bracketedCredit);
        title.remove(credit);
        for (bool more = true; more;) {
            more = false;
            for (const QRegularExpression* suffix : {&bracketed, &dashed}) {
                const QRegularExpressionMatch m = suffix->match(title);
                if (!m.hasMatch())
                    continue;
                const std::optional<QString> v = suffixVersion(m.captured(2));
                if (!v)
                    continue;
                if (!v->isEmpty())
                    version = *v; // the suffix nearest the title names the version
                title = m.captured(1);
                more = true;
                break;
            }
        }
    }
    QString key = foldedMatchText(title);
    // A title of punctuation alone ("...", "?") keeps its own characters: it is no other such title.
    if (key.isEmpty())
        key = name.toCaseFolded();
    return {key, version};
}

QString artistMatchKey(const QString& artist)
{
    static const QRegularExpression leadingThe(QStringLiteral("^\\s*the\\s+(?=\\S)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression joiner(QStringLiteral("\\s*(?:&|\\+|\\band\\b)\\s*"), QRegularExpression::CaseInsensitiveOption);
    QString text = artist;
    if (text.trimmed().startsWith(QLatin1String("the"), Qt::CaseInsensitive))
        text.remove(leadingThe);
    if (text.contains(u'&') || text.contains(u'+') || text.contains(QLatin1String("and"), Qt::CaseInsensitive))
        text.replace(joiner, QStringLiteral("&"));
    const QString key = foldKeeping(text, [](char32_t c) { return c == U'&' || keptInKey(c); });
    return key.isEmpty() ? artist.toCaseFolded() : key;
}

} // namespace songsieve
