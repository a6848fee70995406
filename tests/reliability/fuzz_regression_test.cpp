// SPDX-License-Identifier: MIT
// Inputs the fuzz targets found faults with, kept so that the faults stay fixed.

#include "platform/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace songsieve {
namespace {

// A binary property list of one dictionary entry: the key "iTunesRecentDatabases" naming an array of
// one ASCII string, given as its raw bytes.
QByteArray binaryPlistWithString(const QByteArray& text)
{
    QByteArray body = "bplist00";
    std::vector<int> offsets;
    auto add = [&](const QByteArray& object) {
        offsets.push_back(int(body.size()));
        body += object;
    };
    const QByteArray key = "iTunesRecentDatabases";
    add(QByteArray("\xD1\x01\x02", 3));                                  // dict: key 1, value 2
    add(char(0x5F) + QByteArray("\x10", 1) + char(key.size()) + key);   // ASCII string, long length
    add(QByteArray("\xA1\x03", 2));                                      // array: object 3
    add(char(0x50 | text.size()) + text);                                // ASCII string (< 15 bytes)
    const int table = int(body.size());
    for (int o : offsets)
        body += char(o);
    QByteArray trailer(6, '\0');
    trailer += char(1); // offset size
    trailer += char(1); // reference size
    auto be64 = [](quint64 v) {
        QByteArray b(8, '\0');
        for (int i = 7; i >= 0; --i, v >>= 8)
            b[i] = char(v & 0xFF);
        return b;
    };
    trailer += be64(offsets.size()) + be64(0) + be64(quint64(table));
    return body + trailer;
}

TEST(FuzzRegression, APreferencesStringHoldingANulByteIsReadWithoutAborting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("com.apple.iApps.plist"));
    auto xmlPlist = [](const QByteArray& text) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>iTunesRecentDatabases</key>"
               "<array><string>" + text + "</string></array></dict></plist>\n";
    };
    const QByteArray withNul("file:///a\0b.xml", 15);
    const struct {
        const char* what;
        QByteArray file;
        QByteArray text;
    } cases[] = {
        {"a binary plain string", binaryPlistWithString("file:///a.xml"), "file:///a.xml"},
        {"a binary string with a NUL byte", binaryPlistWithString(withNul.left(14)), withNul.left(14)},
        {"an XML plain string", xmlPlist("file:///a.xml"), "file:///a.xml"},
        {"an XML string with a NUL byte", xmlPlist(withNul), withNul},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        const auto prefs = readPropertyListDictionary(path);
        ASSERT_TRUE(prefs.has_value()) << c.what;
        const QVariantList databases = prefs->value(QStringLiteral("iTunesRecentDatabases")).toList();
        ASSERT_EQ(databases.size(), 1) << c.what;
        if (!c.text.contains('\0')) {
            EXPECT_EQ(databases.front().toString(), QString::fromLatin1(c.text));
        }
    }
}

} // namespace
} // namespace songsieve
