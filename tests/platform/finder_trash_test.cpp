// SPDX-License-Identifier: MIT
// The Finder stand-in moves deleted files to the desktop Trash, never erasing them.
#include "library_builder.h"

#include "platform/hfs_path.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "platform/trash.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Runs the script that deletes a file against a host whose Trash lies in a temporary folder, then
// checks the disk and the host's records. A test makes a file, turns its path into an HFS path on
// the boot volume named here, and passes the script for it to the host. The file should then be
// under files in the Trash, with a matching .trashinfo under info. The last two tests call the
// Trash functions without a host, for the choice of folder and for a move that fails.
const QString kBoot = QStringLiteral("Macintosh HD");

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data folder does not exist yet: the Trash has to be made first.
        trash = dir.filePath(QStringLiteral("data/Trash"));
        HostOptions options;
        options.trashFolder = trash;
        host = std::make_unique<ItunesHost>(options);
    }

    // The file's name is also its content, so a test can recognise the file after it has moved. A
    // failed write is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString makeFile(const QString& folder, const QString& name)
    {
        QDir().mkpath(dir.filePath(folder));
        const QString path = dir.filePath(folder + u'/' + name);
        EXPECT_TRUE(writeFile(path, name.toUtf8()));
        return path;
    }

    // Declared before the host, so the folder is removed only after the host is gone.
    QTemporaryDir dir;
    QString trash;
    std::unique_ptr<ItunesHost> host;
};

TEST_F(FinderTest, ADeletedFileIsInTheTrashWithItsOriginalPath)
{
    // These characters mean something along the way: the colon separates HFS paths, quotes and
    // backslashes need escaping in AppleScript, and spaces and percent signs need encoding in the
    // Path line.
    const QString path = makeFile(QStringLiteral("Music/Ünï \"q\" \\ %"), QStringLiteral("01 Sóng: \"A\".mp3"));
    QFile::setPermissions(path, QFileDevice::ReadOwner); // locked
    ASSERT_TRUE(host->run(scripts::deleteFile(hfsPathFromPosix(path, kBoot))));

    EXPECT_FALSE(QFileInfo::exists(path)) << "moved away";
    const QString inTrash = trash + QStringLiteral("/files/01 Sóng: \"A\".mp3");
    EXPECT_EQ(readFile(inTrash), QStringLiteral("01 Sóng: \"A\".mp3").toUtf8()) << "moved, not erased";
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(inTrash).constData(), &st), 0);
    // The mask drops the file type bits; owner read alone is 0400.
    EXPECT_EQ(st.st_mode & 07777, 0400u) << "moved as it was: moving needs no write permission on the file";

    const QString info = QString::fromUtf8(readFile(trash + QStringLiteral("/info/01 Sóng: \"A\".mp3.trashinfo")));
    const QStringList lines = info.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << qPrintable(info);
    EXPECT_EQ(lines[0], QStringLiteral("[Trash Info]"));
    ASSERT_TRUE(lines[1].startsWith(QStringLiteral("Path=")));
    // The first 5 characters are "Path=". Decoding the rest must give back the original path, not
    // the one in the Trash.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(lines[1].mid(5).toUtf8())), path);
    EXPECT_FALSE(lines[1].contains(u' ')) << "percent-encoded";
    ASSERT_TRUE(lines[2].startsWith(QStringLiteral("DeletionDate=")));
    // "DeletionDate=" is 13 characters long. Only the form of the date is checked, not its value.
    EXPECT_TRUE(QDateTime::fromString(lines[2].mid(13), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid()) << qPrintable(lines[2]);

    const HostRecords r = host->records();
    EXPECT_EQ(r.deletedFiles, QStringList{path});
    EXPECT_EQ(r.trashedAs, QStringList{inTrash});
}

TEST_F(FinderTest, FilesOfTheSameNameGetFreeNames)
{
    const QString first = makeFile(QStringLiteral("one"), QStringLiteral("song.mp3"));
    const QString second = makeFile(QStringLiteral("two"), QStringLiteral("song.mp3"));
    ASSERT_TRUE(host->run(scripts::deleteFile(hfsPathFromPosix(first, kBoot))));
    ASSERT_TRUE(host->run(scripts::deleteFile(hfsPathFromPosix(second, kBoot))));
    const QStringList trashed = host->records().trashedAs;
    ASSERT_EQ(trashed.size(), 2);
    // Both files hold the same text, so only the differing paths and the two info files below show
    // that neither replaced the other.
    EXPECT_NE(trashed[0], trashed[1]);
    EXPECT_EQ(readFile(trashed[0]), "song.mp3");
    EXPECT_EQ(readFile(trashed[1]), "song.mp3");
    EXPECT_EQ(QDir(trash + QStringLiteral("/info")).entryList(QDir::Files).size(), 2);
}

TEST_F(FinderTest, NoFileNoResult)
{
    // A file that is missing yields no result, and the records must not list it as deleted.
    EXPECT_FALSE(host->run(scripts::deleteFile(hfsPathFromPosix(dir.filePath(QStringLiteral("none.mp3")), kBoot))));
    EXPECT_TRUE(host->records().deletedFiles.isEmpty());
}

TEST(TrashFolder, FollowsXdgDataHome)
{
    const struct {
        QString xdgDataHome, home, expected;
    } cases[] = {
        {QStringLiteral("/data"), QStringLiteral("/home/u"), QStringLiteral("/data/Trash")},
        {QString(), QStringLiteral("/home/u"), QStringLiteral("/home/u/.local/share/Trash")},
        {QStringLiteral("relative"), QStringLiteral("/home/u"), QStringLiteral("/home/u/.local/share/Trash")},
    };
    // Both folders are passed in as arguments, so the environment is not touched. A relative data
    // folder is ignored just like an unset one.
    for (const auto& c : cases)
        EXPECT_EQ(homeTrashFolder(c.xdgDataHome, c.home), c.expected) << qPrintable(c.xdgDataHome);
}

TEST(TrashFolder, AFailedMoveLeavesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.mp3"));
    ASSERT_TRUE(writeFile(path, "x"));
    const QString blocker = dir.filePath(QStringLiteral("Trash"));
    ASSERT_TRUE(writeFile(blocker, "a file where the Trash folder should be"));
    QString error;
    // A plain file stands where the folder should be, so the Trash cannot be made. The call must
    // return false, explain why, and leave the source as it was.
    EXPECT_FALSE(moveToTrash(path, blocker, QDateTime::currentDateTime(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), "x");
}

} // namespace
