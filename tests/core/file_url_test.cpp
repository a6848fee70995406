// The quick decoding of plain file URLs gives exactly what a strict QUrl parse gives, and never
// accepts a text that QUrl refuses.
#include "core/conversions.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <random>

using namespace songsieve;

namespace {

std::optional<QString> strictPath(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.path(QUrl::FullyDecoded);
}

// Where the quick decoding answers, its answer must be QUrl's.
void expectSameAsQUrl(const QString& url)
{
    const auto quick = plainFileUrlPath(url);
    if (!quick)
        return;
    const auto strict = strictPath(url);
    ASSERT_TRUE(strict) << "accepted what QUrl refuses: " << qPrintable(url);
    EXPECT_EQ(*quick, *strict) << qPrintable(url);
}

TEST(PlainFileUrl, LibraryLocationsTakeTheQuickWayAndDecodeAsQUrlDoes)
{
    const struct {
        const char16_t* url;
        const char16_t* path;
    } cases[] = {
        {u"file://localhost/Users/me/Music/a.mp3", u"/Users/me/Music/a.mp3"},
        {u"file:///Users/me/Music/a.mp3", u"/Users/me/Music/a.mp3"},
        {u"file://localhost/Music/A%20B/01%20Song.m4a", u"/Music/A B/01 Song.m4a"},
        {u"file://localhost/M%C3%BAsica/Bj%C3%B6rk/%E3%81%82.mp3", u"/Música/Björk/あ.mp3"},
        {u"file://localhost/emoji/%F0%9F%8E%B5.mp3", u"/emoji/🎵.mp3"},
        {u"file://localhost/a%25b/100%25.mp3", u"/a%b/100%.mp3"},
        {u"file://localhost/q%3Fh%23/x%5Bz%5D.mp3", u"/q?h#/x[z].mp3"},
        {u"file://localhost/AC%2FDC/x.mp3", nullptr}, // whatever QUrl makes of it
        {u"file://localhost/it's%20(live)%20&%20more!/x+y=z;$,*@:~.mp3", u"/it's (live) & more!/x+y=z;$,*@:~.mp3"},
        {u"file://localhost/a/./b/../c.mp3", u"/a/./b/../c.mp3"},
        {u"file://localhost/%22q%22%20%5C%20%60%7B%7D%7C%5E%3C%3E", u"/\"q\" \\ `{}|^<>"},
        {u"file://localhost/lower%c3%a9", u"/loweré"},
        {u"file://localhost/", u"/"},
        {u"file:////double/slash", u"//double/slash"},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromUtf16(c.url);
        const auto quick = plainFileUrlPath(url);
        ASSERT_TRUE(quick) << "not taken the quick way: " << qPrintable(url);
        const auto strict = strictPath(url);
        ASSERT_TRUE(strict) << qPrintable(url);
        EXPECT_EQ(*quick, *strict) << qPrintable(url);
        if (c.path) {
            EXPECT_EQ(*quick, QString::fromUtf16(c.path)) << qPrintable(url);
        }
    }
}

TEST(PlainFileUrl, AnythingUnusualIsLeftToQUrl)
{
    const char16_t* unusual[] = {
        u"", u"file:", u"file://", u"file://localhost", u"FILE://localhost/a", u"File:///a",
        u"file://server/share/a.mp3", u"file://LOCALHOST/a", u"file://user@localhost/a", u"file://localhost:80/a",
        u"http://localhost/a", u"/Users/me/a.mp3", u"file:/a", u"file:a",
        u"file://localhost/a b.mp3",       // a space as it is
        u"file://localhost/caf\u00e9.mp3", // a character that is no URL character
        u"file://localhost/a?query", u"file://localhost/a#fragment", u"file://localhost/[x]",
        u"file://localhost/a%", u"file://localhost/a%2", u"file://localhost/a%zz", u"file://localhost/a%g0",
        u"file://localhost/nul%00", u"file://localhost/tab%09", u"file://localhost/del%7F",
        u"file://localhost/bad%C3", u"file://localhost/bad%FF%FE", u"file://localhost/over%C0%AF",
        u"file://localhost/surrogate%ED%A0%80", u"file://localhost/a\\b", u"file://localhost/a\"b",
    };
    for (const char16_t* text : unusual) {
        const QString url = QString::fromUtf16(text);
        EXPECT_FALSE(plainFileUrlPath(url)) << qPrintable(url);
        // And the public function still answers as QUrl does.
        EXPECT_EQ(pathOfFileUrl(url), strictPath(url).value_or(QString())) << qPrintable(url);
    }
}

TEST(PlainFileUrl, RandomTextsNeverDisagreeWithQUrl)
{
    // Paths built from the characters and escapes that matter, after both prefixes.
    const QStringList pieces = {
        QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("0"), QStringLiteral("/"), QStringLiteral("."),
        QStringLiteral(".."), QStringLiteral("%20"), QStringLiteral("%25"), QStringLiteral("%2F"), QStringLiteral("%2f"),
        QStringLiteral("%3F"), QStringLiteral("%23"), QStringLiteral("%C3%A9"), QStringLiteral("%C3"), QStringLiteral("%A9"),
        QStringLiteral("%E2%82%AC"), QStringLiteral("%F0%9F%8E%B5"), QStringLiteral("%7E"), QStringLiteral("%41"),
        QStringLiteral("%"), QStringLiteral("%4"), QStringLiteral("~"), QStringLiteral("!"), QStringLiteral("'"),
        QStringLiteral("("), QStringLiteral("&"), QStringLiteral("="), QStringLiteral(":"), QStringLiteral("@"),
        QStringLiteral(";"), QStringLiteral("+"), QStringLiteral(","), QStringLiteral("*"), QStringLiteral("$"),
        QStringLiteral(" "), QStringLiteral("?"), QStringLiteral("#"), QStringLiteral("é"), QStringLiteral("%01"),
    };
    const QString prefixes[] = {QStringLiteral("file://localhost/"), QStringLiteral("file:///")};
    std::mt19937 random(20240607);
    int quick = 0;
    for (int n = 0; n < 20000; ++n) {
        QString url = prefixes[n % 2];
        const int count = int(random() % 8);
        for (int i = 0; i < count; ++i)
            url += pieces[qsizetype(random() % pieces.size())];
        expectSameAsQUrl(url);
        if (plainFileUrlPath(url))
            ++quick;
    }
    EXPECT_GT(quick, 5000) << "the quick way should serve most of these";
}

} // namespace
