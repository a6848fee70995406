// SPDX-License-Identifier: MIT
// File names are bytes: a file whose name is no UTF-8 ("caf\351.mp3", as a Latin-1 system wrote it) is
// found, answered by the stand-in, handed through HFS paths and the script texts, and moved to the Trash
// by those very bytes; a file named with the UTF-8 of U+FFFD beside it is another file and stays.
#include "library_builder.h"

#include "platform/hfs_path.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "platform/system_services.h"
#include "platform/trash.h"
#include "support/byte_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

const QString kBoot = QStringLiteral("Macintosh HD");
const QString kLatinPid = QStringLiteral("BBBB0000BBBB0001");
const QString kSpacePid = QStringLiteral("BBBB0000BBBB0002");

// The temporary folders' paths are ASCII, so their bytes are their characters.
QByteArray ascii(const QString& text) { return text.toLatin1(); }

bool bytesNamedExists(const QByteArray& name)
{
    struct stat st;
    return ::lstat(name.constData(), &st) == 0;
}

// Removes every file of a folder by its name's bytes (QDir cannot name those that are no UTF-8).
void removeFilesIn(const QByteArray& folder)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ::unlink((folder + '/' + e->d_name).constData());
    ::closedir(d);
}

class ByteNamesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* sub : {"/m", "/Trash/files", "/Trash/info"})
            removeFilesIn(ascii(dir.path()) + sub);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("m"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeBytesNamed(ascii(folder) + "/caf\xE9.mp3", "latin-1 name"));
        ASSERT_TRUE(writeBytesNamed(ascii(folder) + "/caf\xEF\xBF\xBD.mp3", "the UTF-8 of U+FFFD"));
        ASSERT_TRUE(writeBytesNamed(ascii(folder) + "/a b.mp3", "space"));
        latin = folder + QStringLiteral("/caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".mp3");
        replacement = folder + QStringLiteral("/caf\uFFFD.mp3");
    }

    std::unique_ptr<ItunesHost> makeHost()
    {
        const std::vector<LibraryTrack> tracks = {
            {1, kLatinPid,
             {{QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
              {QStringLiteral("Location"), stringElement(QStringLiteral("file://") + folder + QStringLiteral("/caf%E9.mp3"))}}},
            // A space as it is: no valid URL to a strict parse, but iTunes knows the file.
            {2, kSpacePid,
             {{QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
              {QStringLiteral("Location"), stringElement(QStringLiteral("file://localhost") + folder + QStringLiteral("/a b.mp3"))}}},
        };
        const QString libraryPath = dir.filePath(QStringLiteral("Library.xml"));
        EXPECT_TRUE(writeFile(libraryPath, libraryXml(tracks, {{QStringLiteral("Library"), true, false, {1, 2}}})));
        HostOptions options;
        options.libraryFile = libraryPath;
        options.rewriteDelayMs = 0;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        return std::make_unique<ItunesHost>(options);
    }

    QTemporaryDir dir;
    QString folder;
    QString latin;       // the path of "caf\351.mp3", its byte held as U+DCE9
    QString replacement; // the path of the other file, "caf\uFFFD.mp3"
};

TEST_F(ByteNamesTest, TheFileSystemIsAskedWithTheExactBytes)
{
    SystemFileSystem files;
    EXPECT_TRUE(files.exists(latin));
    EXPECT_FALSE(files.exists(folder + QStringLiteral("/caf") + QChar(char16_t(0xDCE8)) + QStringLiteral(".mp3")));
    EXPECT_EQ(files.existsEach({latin, replacement, folder + QStringLiteral("/none")}), (std::vector<std::uint8_t>{1, 1, 0}));
    const auto attributes = files.attributes(latin);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, qint64(sizeof "latin-1 name" - 1)); // this file's size, not the other's
    EXPECT_EQ(fileUrlOfPath(latin), QStringLiteral("file://") + folder + QStringLiteral("/caf%E9.mp3"));
    EXPECT_EQ(fileUrlOfPath(QStringLiteral("/a b/\u00e9")), QStringLiteral("file:///a%20b/%C3%A9"));
}

TEST_F(ByteNamesTest, HfsPathsKeepTheBytes)
{
    const QString hfs = hfsPathFromPosix(latin, kBoot);
    EXPECT_EQ(hfs, kBoot + QString(folder).replace(u'/', u':') + QStringLiteral(":caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".mp3"));
    EXPECT_EQ(posixPathFromHfs(hfs, kBoot), latin);
    const QString onVolume = QStringLiteral("/Volumes/caf") + QChar(char16_t(0xDCE9)) + QStringLiteral("/x");
    EXPECT_EQ(posixPathFromHfs(hfsPathFromPosix(onVolume, kBoot), kBoot), onVolume);
}

TEST_F(ByteNamesTest, TheStandInAnswersTheFilesPath)
{
    auto host = makeHost();
    ASSERT_TRUE(host->libraryLoaded());
    const QString spacePath = folder + QStringLiteral("/a b.mp3");
    EXPECT_EQ(describe(*host->run(scripts::locationByPersistentId(kLatinPid))), QStringLiteral("{\"") + latin + QStringLiteral("\"}"));
    EXPECT_EQ(describe(*host->run(scripts::locationByPersistentId(kSpacePid))), QStringLiteral("{\"") + spacePath + QStringLiteral("\"}"));
    const auto chunk = host->run(scripts::trackChunk(1, 1, 2));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->item(1).item(1).item(11).stringValue(), latin);
    EXPECT_EQ(chunk->item(1).item(2).item(11).stringValue(), spacePath);
}

TEST_F(ByteNamesTest, TheFinderTrashesTheFileOfThoseBytes)
{
    auto host = makeHost();
    // As the deletion does it: the track first, then its file, which no track names any more.
    ASSERT_TRUE(host->run(scripts::deleteTrack(kLatinPid)));
    ASSERT_TRUE(host->run(scripts::deleteFile(hfsPathFromPosix(latin, kBoot))));
    EXPECT_FALSE(bytesNamedExists(ascii(folder) + "/caf\xE9.mp3"));
    EXPECT_EQ(readBytesNamed(ascii(folder) + "/caf\xEF\xBF\xBD.mp3"), "the UTF-8 of U+FFFD") << "another file";
    const QByteArray trash = ascii(dir.filePath(QStringLiteral("Trash")));
    EXPECT_EQ(readBytesNamed(trash + "/files/caf\xE9.mp3"), "latin-1 name");
    const QByteArray info = readBytesNamed(trash + "/info/caf\xE9.mp3.trashinfo");
    EXPECT_TRUE(info.contains("\nPath=" + ascii(folder) + "/caf%E9.mp3\n")) << info.toStdString();
    EXPECT_EQ(host->records().deletedFiles, QStringList{latin});

    // The second time, the name in the Trash is taken: the next free one, still in bytes.
    ASSERT_TRUE(writeBytesNamed(ascii(folder) + "/caf\xE9.mp3", "again"));
    ASSERT_TRUE(host->run(scripts::deleteFile(hfsPathFromPosix(latin, kBoot))));
    EXPECT_EQ(readBytesNamed(trash + "/files/caf\xE9.2.mp3"), "again");
    EXPECT_TRUE(bytesNamedExists(trash + "/info/caf\xE9.2.mp3.trashinfo"));
}

} // namespace
