// SPDX-License-Identifier: MIT
// The quick decoding of plain file URLs gives exactly what a strict QUrl parse gives, and never
// accepts a text that QUrl refuses; file names are bytes, and bytes that are no UTF-8 come through.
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

// The bytes a strict QUrl parse finds in the path: its encoded form, percent-decoded.
std::optional<QByteArray> strictPathBytes(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1());
}

// A QString of UTF-16 units, for the lone surrogates that a u"" literal cannot hold.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t c : list)
        s += QChar(c);
    return s;
}

// Where the quick decoding answers, its answer must be QUrl's: the same bytes, and the very text QUrl
// decodes when those bytes are UTF-8.
void expectSameAsQUrl(const QString& url)
{
    const auto quick = plainFileUrlPath(url);
    if (!quick)
        return;
    const auto strict = strictPath(url);
    ASSERT_TRUE(strict) << "accepted what QUrl refuses: " << qPrintable(url);
    EXPECT_EQ(fileNameBytes(*quick), *strictPathBytes(url)) << qPrintable(url);
    if (!strict->contains(QChar(QChar::ReplacementCharacter))) {
        EXPECT_EQ(*quick, *strict) << qPrintable(url);
    }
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
        u"file://localhost/a\\b", u"file://localhost/a\"b",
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
        QStringLiteral("%E9"), QStringLiteral("%FF"), QStringLiteral("%80"), QStringLiteral("%ED%A0%80"),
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

// Bytes that are no UTF-8 are held as U+DC80 + (byte - 0x80), each on its own; everything else is UTF-8.
TEST(FileNameBytes, BytesThatAreNoUtf8AreHeldOneByOneAndComeBack)
{
    const struct {
        const char* what;
        QByteArray bytes;
        QString held;
    } cases[] = {
        {"ASCII", "caf.mp3", QStringLiteral("caf.mp3")},
        {"UTF-8", "caf\xC3\xA9.mp3", QStringLiteral("café.mp3")},
        {"Latin-1 byte", "caf\xE9.mp3", units({u'c', u'a', u'f', 0xDCE9, u'.', u'm', u'p', u'3'})},
        {"lone lead byte at the end", "a\xC3", units({u'a', 0xDCC3})},
        {"cut sequence, then ASCII", "\xE2\x82x", units({0xDCE2, 0xDC82, u'x'})},
        {"lone continuation bytes", "\x80\xBF", units({0xDC80, 0xDCBF})},
        {"overlong slash", "\xC0\xAF", units({0xDCC0, 0xDCAF})},
        {"overlong three bytes", "\xE0\x80\xAF", units({0xDCE0, 0xDC80, 0xDCAF})},
        {"encoded surrogate", "\xED\xA0\x80", units({0xDCED, 0xDCA0, 0xDC80})},
        {"past U+10FFFF", "\xF4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"0xFF and 0xFE", "\xFF\xFE", units({0xDCFF, 0xDCFE})},
        {"four bytes", "\xF0\x9F\x8E\xB5", units({0xD83C, 0xDFB5})},
        // U+10080: a pair whose second half lies where the held bytes lie; it stays a character.
        {"U+10080", "\xF0\x90\x82\x80", units({0xD800, 0xDC80})},
        {"U+10080 after a held byte", "\xE9\xF0\x90\x82\x80", units({0xDCE9, 0xD800, 0xDC80})},
        {"valid and invalid mixed", "\xC3\xA9\xE9\xC3\xA9", units({0xE9, 0xDCE9, 0xE9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileNameFromBytes(c.bytes), c.held);
        EXPECT_EQ(fileNameBytes(c.held), c.bytes);
    }
}

TEST(FileNameBytes, EveryByteStringComesBack)
{
    std::mt19937 random(7);
    const char interesting[] = {'a', '/', '\0', char(0x7F), char(0x80), char(0xBF), char(0xC0), char(0xC2), char(0xC3),
                                char(0xA9), char(0xE0), char(0xE2), char(0xED), char(0xA0), char(0xEF), char(0xF0),
                                char(0x90), char(0x9F), char(0xF4), char(0xF5), char(0xFF)};
    for (int n = 0; n < 20000; ++n) {
        QByteArray bytes;
        const int length = int(random() % 10);
        for (int i = 0; i < length; ++i)
            bytes += n % 2 ? char(random() % 256) : interesting[random() % sizeof interesting];
        const QString held = fileNameFromBytes(bytes);
        ASSERT_EQ(fileNameBytes(held), bytes) << bytes.toHex().toStdString();
        if (QUtf8StringView(bytes).isValidUtf8()) {
            ASSERT_EQ(held, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
        }
    }
}

TEST(FileNameBytes, HeldBytesShowAsReplacementCharacters)
{
    EXPECT_EQ(displayFileName(units({u'/', u'c', 0xDCE9, u'x'})), QString::fromUtf16(u"/c\uFFFDx"));
    EXPECT_EQ(displayFileName(units({0xD800, 0xDC80})), units({0xD800, 0xDC80})); // U+10080 stays
    EXPECT_EQ(displayFileName(QStringLiteral("/Música/a.mp3")), QStringLiteral("/Música/a.mp3"));
}

// The path a track's location names: what both readers and the iTunes stand-in take from it.
TEST(LocationPath, StrictThenTolerantAndAlwaysTheBytes)
{
    const struct {
        const char16_t* location;
        std::optional<QString> path;
    } cases[] = {
        {u"file://localhost/Music/A%20B/01%20Song.m4a", QStringLiteral("/Music/A B/01 Song.m4a")},
        {u"file://localhost/M%C3%BAsica/caf%C3%A9.mp3", QStringLiteral("/Música/café.mp3")},
        {u"file://localhost/music/caf%E9.mp3", units({u'/', u'm', u'u', u's', u'i', u'c', u'/', u'c', u'a', u'f', 0xDCE9,
                                                        u'.', u'm', u'p', u'3'})},
        {u"file://localhost/music/caf%e9", units({u'/', u'm', u'u', u's', u'i', u'c', u'/', u'c', u'a', u'f', 0xDCE9})},
        // Refused by the strict parse, read by the tolerant one.
        {u"file://localhost/music/with space.mp3", QStringLiteral("/music/with space.mp3")},
        {u"file:///music/caf\u00e9 live.mp3", QStringLiteral("/music/café live.mp3")},
        {u"file://localhost/a b%E9", units({u'/', u'a', u' ', u'b', 0xDCE9})},
        {u"file://localhost/a|b{c}^d", QStringLiteral("/a|b{c}^d")},
        {u"file://localhost/100%", QStringLiteral("/100%")},
        {u"file://localhost/a%2Fb", QStringLiteral("/a/b")},
        {u"file://server/share/a.mp3", QStringLiteral("/share/a.mp3")},
        // No URL even to the tolerant parse.
        {u"file://local host/a.mp3", std::nullopt},
        {u"file://[bad/a.mp3", std::nullopt},
        {u"file://localhost:abc/a.mp3", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString location = QString::fromUtf16(c.location);
        EXPECT_EQ(pathOfLocation(location), c.path) << qPrintable(location);
    }
}

} // namespace
