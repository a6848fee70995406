// SPDX-License-Identifier: MIT
// The demo library the programs write for themselves.
#include "app/demo_library.h"
#include "core/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;

namespace {

// A file that cannot be opened reads as empty bytes, so the failure shows in the caller's
// comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList locations(const QByteArray& xml)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("<key>Location</key><string>file://localhost([^<]*)</string>"));
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        out << pathOfFileUrl(QStringLiteral("file://localhost") + it.next().captured(1).replace(QStringLiteral("&#38;"), QStringLiteral("&")));
    return out;
}

} // namespace

TEST(DemoLibrary, WrittenOnceWithItsTrackFiles)
{
    QTemporaryDir dir;
    QString error;
    const auto demo = ensureDemoLibrary(dir.path(), &error);
    ASSERT_TRUE(demo) << error.toStdString();
    const QByteArray xml = readAll(demo->libraryFile);
    EXPECT_EQ(xml, demoLibraryXml(demo->musicFolder)); // deterministic
    EXPECT_EQ(demoLibraryXml(QStringLiteral("/x")), demoLibraryXml(QStringLiteral("/x")));

    const int tracks = int(xml.count("<key>Track Type</key>"));
    EXPECT_GE(tracks, 200);
    EXPECT_LE(tracks, 600);
    // Counted with its closing tag, so that the value must be exactly URL; one track in the
    // library is of that type.
    EXPECT_EQ(xml.count("<key>Track Type</key><string>URL</string>"), 1);
    EXPECT_TRUE(xml.contains("<string>Mum's \"Best\" Mix</string>"));
    EXPECT_TRUE(xml.contains("<key>Smart Info</key>"));
    for (const char* kind : {".mp3", ".m4a", ".aiff"})
        EXPECT_TRUE(xml.contains(kind)) << kind;

    // The library has to list some files that are not on the disk as well as those that are, so
    // both are counted.
    int present = 0, missing = 0;
    for (const QString& path : locations(xml)) {
        ASSERT_TRUE(path.startsWith(demo->musicFolder)) << path.toStdString();
        const QFileInfo info(path);
        if (info.exists()) {
            ++present;
            // Six seconds of 8-bit audio at 8 kHz after a 44-byte WAV header.
            EXPECT_EQ(info.size(), 44 + 6 * 8000);
            QFile track(path);
            ASSERT_TRUE(track.open(QIODevice::ReadOnly));
            // Bytes 0 to 3 hold RIFF and 4 to 7 a size, which is skipped; the eight from offset 8
            // are checked together.
            const QByteArray head = track.read(44);
            EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 8) == "WAVEfmt ") << path.toStdString();
        } else {
            ++missing;
        }
    }
    EXPECT_GT(present, 150);
    EXPECT_GE(missing, 5);

    // Whole: left as it is, also after the program changed it (a deletion rewrites it).
    QFile f(demo->libraryFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The added 2 makes the text differ from what demoLibraryXml gives, so the last comparison can
    // tell a file left alone from one written again.
    QByteArray changed = xml;
    changed.replace("Harbour Radio", "Harbour Radio 2");
    f.write(changed);
    // Closed before the next call, or the bytes could still sit in the QFile's buffer.
    f.close();
    ASSERT_TRUE(ensureDemoLibrary(dir.path()));
    EXPECT_EQ(readAll(demo->libraryFile), changed);
}

TEST(DemoLibrary, RewrittenWhenMissingOrDamaged)
{
    struct Case {
        const char* what;
        std::function<void(const QString& file)> damage;
    };
    const Case cases[] = {
        {"removed", [](const QString& file) { QFile::remove(file); }},
        {"cut short", [](const QString& file) {
             // Read before the file is opened again, as WriteOnly empties it. The first third is
             // kept, which loses the end of the document.
             const QByteArray all = readAll(file);
             QFile f(file);
             f.open(QIODevice::WriteOnly);
             f.write(all.left(all.size() / 3));
         }},
        {"not a library", [](const QString& file) {
             // Well-formed XML, but with no library in it: parsing alone must not pass for whole.
             QFile f(file);
             f.open(QIODevice::WriteOnly);
             f.write("<plist><dict></dict></plist>");
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        QTemporaryDir dir;
        const auto demo = ensureDemoLibrary(dir.path());
        ASSERT_TRUE(demo);
        tc.damage(demo->libraryFile);
        ASSERT_TRUE(ensureDemoLibrary(dir.path()));
        EXPECT_EQ(readAll(demo->libraryFile), demoLibraryXml(demo->musicFolder));
    }
}

TEST(DemoLibrary, UnwritableFolderIsAnError)
{
    QTemporaryDir dir;
    // A plain file stands where the folder should be, so nothing can be created beneath it,
    // whatever rights the user running the test has.
    const QString blocker = dir.path() + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_FALSE(ensureDemoLibrary(blocker, &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty path is refused too. Only the result is checked, since error still holds the text
    // of the call before.
    EXPECT_FALSE(ensureDemoLibrary(QString(), &error));
}
