// SPDX-License-Identifier: MIT
// A whole search over a library file that cannot be trusted: the XML reader gives up and the search
// reads the same tracks through iTunes' scripts, finding the same duplicate groups.

#include "reliability/session.h"

#include <QFile>
#include <QUrl>

namespace songsieve::testing {
namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The first track name of a library, replaced by `text` (raw XML).
QByteArray withFirstName(QByteArray xml, const QByteArray& text)
{
    const qsizetype key = xml.indexOf("<key>Name</key>");
    const qsizetype open = xml.indexOf("<string>", key);
    const qsizetype close = xml.indexOf("</string>", open);
    xml.replace(open + 8, close - open - 8, text);
    return xml;
}

QByteArray withDoctype(QByteArray xml, const QByteArray& doctype)
{
    const qsizetype from = xml.indexOf("<!DOCTYPE");
    if (from >= 0)
        xml.remove(from, xml.indexOf('>', from) - from + 1);
    const qsizetype afterDecl = xml.startsWith("<?xml") ? xml.indexOf("?>") + 2 : 0;
    xml.insert(afterDecl, "\n" + doctype + "\n");
    return xml;
}

TEST(SearchFallback, AnUntrustedLibraryFileGivesTheSameGroupsThroughTheScripts)
{
    Session session;
    ASSERT_FALSE(session.demo.libraryFile.isEmpty());
    ASSERT_TRUE(session.search());
    ASSERT_TRUE(session.messages.contains(QStringLiteral("xmlDoneParsing"))) << "the XML reader reads the good file";
    const auto fromXml = session.groups();
    ASSERT_GT(fromXml.size(), 1u);

    // The script reader over the same library, when there is no library file at all. It also reads the
    // tracks that are no file tracks, which the XML reader leaves out: every group of the XML reader is
    // among its groups.
    session.readerUses(session.root.filePath(QStringLiteral("missing.xml")));
    ASSERT_TRUE(session.search());
    ASSERT_FALSE(session.messages.contains(QStringLiteral("xmlDoneParsing")));
    const auto expected = session.groups();
    for (const auto& group : fromXml)
        EXPECT_TRUE(expected.count(group)) << Session::describe({group});

    const QByteArray good = readAll(session.demo.libraryFile);
    const QString secret = session.root.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(writeAll(secret, "SECRET-9d1e"));
    QByteArray laughs = "<!DOCTYPE plist [<!ENTITY l0 \"lollollollol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    QByteArray deep = "<dict>";
    for (int i = 0; i < 10000; ++i)
        deep += "<dict><key>k</key>";

    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"billion laughs", withFirstName(withDoctype(good, laughs), "&l9;")},
        {"an external entity",
         withFirstName(withDoctype(good, "<!DOCTYPE plist [<!ENTITY x SYSTEM \"" + QUrl::fromLocalFile(secret).toEncoded() + "\">]>"),
                       "&x;")},
        {"10,000 nested dicts", withFirstName(good, "</string>" + deep + "<string>")},
        {"invalid UTF-8", withFirstName(good, "\xC3\x28\xFF")},
        {"a NUL byte", withFirstName(good, QByteArray("A\0B", 3))},
        {"cut in half", good.left(good.size() / 2)},
    };
    const QString hostile = session.root.filePath(QStringLiteral("hostile.xml"));
    for (const auto& c : cases) {
        ASSERT_TRUE(writeAll(hostile, c.bytes));
        session.readerUses(hostile);
        ASSERT_TRUE(session.search()) << c.what;
        EXPECT_TRUE(session.messages.contains(QStringLiteral("xmlErrorParsing"))) << c.what;
        EXPECT_EQ(Session::describe(session.groups()), Session::describe(expected)) << c.what;
        EXPECT_TRUE(session.outlets.alerts->sheets.isEmpty()) << c.what;
        for (const QString& line : session.fake.log->lines())
            ASSERT_FALSE(line.contains(QLatin1String("SECRET-9d1e"))) << c.what;
    }
}

} // namespace
} // namespace songsieve::testing
