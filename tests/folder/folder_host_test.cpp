// SPDX-License-Identifier: MIT
// The music folder's stand-in: the script texts the search and the deletion send, answered from a
// scan of real files; deleting tracks and moving their files to the Trash.
#include "folder/folder_host.h"
#include "platform/hfs_path.h"
#include "platform/script_texts.h"
#include "support/music_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {
namespace {

// The volume name at the start of the colon-separated paths that the delete-file scripts carry.
const QString kBoot = QStringLiteral("Macintosh HD");

// Each test starts with two real files, a fully tagged one in a/ and an untagged one in b/. The
// tracks come in the order of their paths, so the tagged song is item 1 and the other is item 2.
// The tests rely on these positions.
class FolderHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!testing::ffmpegAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        root = dir.filePath(QStringLiteral("music"));
        tagged = make(QStringLiteral("a/Song.mp3"), 2);
        ASSERT_TRUE(testing::writeTags(tagged, {.title = QStringLiteral("Song"), .artist = QStringLiteral("Band"),
                                                .album = QStringLiteral("Album"), .popmRating = 255,
                                                .popmCounter = 4u, .artwork = true}));
        untagged = make(QStringLiteral("b/My Track.flac"), 1);
    }
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    QString make(const QString& relative, int seconds = 1)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(testing::makeAudioFile(path, seconds));
        return path;
    }
    // Every call gives a new host that has already scanned the folder, over the same cache file.
    // Calling it twice in a test therefore acts like two runs of the program.
    std::unique_ptr<FolderHost> host()
    {
        FolderHostOptions options;
        options.folder = root;
        options.cacheFile = dir.filePath(QStringLiteral("cache.sqlite"));
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        auto h = std::make_unique<FolderHost>(options);
        h->scan();
        return h;
    }
    // For scripts that must be answered. A refusal fails the test and yields a missing value, so
    // the remaining checks still run. Where a refusal is expected, the tests call h->run()
    // themselves.
    static ScriptValue run(FolderHost& h, const QString& script)
    {
        auto v = h.run(script);
        EXPECT_TRUE(v) << script.toStdString();
        return v.value_or(ScriptValue::missing());
    }
    static QString deleteFileScript(const QString& path) { return scripts::deleteFile(hfsPathFromPosix(path, kBoot)); }

    QTemporaryDir dir;
    QString root;
    QString tagged;
    QString untagged;
};

TEST_F(FolderHostTest, AnswersTheSearchScriptsFromTheFiles)
{
    auto h = host();
    EXPECT_EQ(run(*h, scripts::version()).stringValue(), QStringLiteral("9.2.1"));
    const ScriptValue first = run(*h, scripts::firstUserPlaylistNames());
    ASSERT_EQ(first.numberOfItems(), 1);
    EXPECT_EQ(first.item(1).stringValue(), QStringLiteral("Music"));
    EXPECT_EQ(run(*h, scripts::nonSmartUserPlaylistNames()).numberOfItems(), 0);
    // The playlist is called "Music", so this lookup ignores case. An unknown name is answered
    // with "-1" and is not a failure.
    EXPECT_EQ(run(*h, scripts::playlistIndex(QStringLiteral("music"))).stringValue(), QStringLiteral("1"));
    EXPECT_EQ(run(*h, scripts::playlistIndex(QStringLiteral("Other"))).stringValue(), QStringLiteral("-1"));
    EXPECT_EQ(run(*h, scripts::tracksCount()).stringValue(), QStringLiteral("2"));
    EXPECT_EQ(run(*h, scripts::playlistTrackCount(1)).stringValue(), QStringLiteral("2"));
    // The folder is the one playlist, so index 2 is refused. So is a chunk that reaches past the
    // end, tracks 1 to 3 of 2, instead of being cut short, and so is a script the host does not
    // know.
    EXPECT_FALSE(h->run(scripts::playlistTrackCount(2)));
    EXPECT_FALSE(h->run(scripts::trackChunk(1, 1, 3)));
    EXPECT_FALSE(h->run(QStringLiteral("tell application \"iTunes\" to quit")));

    // The rows come inside an outer list, hence item(1). Items are counted from 1, both for the
    // rows and for the twelve fields of a row.
    const ScriptValue chunk = run(*h, scripts::trackChunk(1, 1, 2)).item(1);
    ASSERT_EQ(chunk.numberOfItems(), 2);
    const ScriptValue& song = chunk.item(1);
    ASSERT_EQ(song.numberOfItems(), 12);
    EXPECT_EQ(song.item(1).stringValue(), QStringLiteral("Song"));
    EXPECT_EQ(song.item(2).stringValue(), QStringLiteral("Band"));
    EXPECT_EQ(song.item(3).stringValue(), QStringLiteral("Album"));
    EXPECT_EQ(song.item(4).stringValue(), QStringLiteral("0:02"));
    EXPECT_GT(song.item(5).int32Value(), 0);
    EXPECT_EQ(song.item(6).stringValue(), QString::number(QFileInfo(tagged).size()));
    // Date added: the file's birth time where the file system keeps one, else its modification time.
    const QFileInfo info(tagged);
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    // Compared in whole seconds, because a file time can carry fractions that the script date does
    // not keep.
    EXPECT_EQ(decodeScriptDate(song.item(7).bytes()).toSecsSinceEpoch(), born.toSecsSinceEpoch());
    // The popularimeter byte 255 written in SetUp, turned into the scale of 0 to 100.
    EXPECT_EQ(song.item(8).int32Value(), 100);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(song.item(9).stringValue()).hasMatch());
    EXPECT_EQ(song.item(10).stringValue(), QStringLiteral("4"));
    EXPECT_EQ(song.item(11).stringValue(), tagged);
    EXPECT_EQ(song.item(12).numberOfItems(), 1);

    const ScriptValue& plain = chunk.item(2);
    // With no title tag, the name is the file's name without its extension. The missing artist
    // stays empty.
    EXPECT_EQ(plain.item(1).stringValue(), QStringLiteral("My Track"));
    EXPECT_EQ(plain.item(2).stringValue(), QString());
    EXPECT_EQ(plain.item(4).stringValue(), QStringLiteral("0:01"));
    EXPECT_EQ(plain.item(8).int32Value(), 0);
    EXPECT_EQ(plain.item(10).stringValue(), QStringLiteral("0"));
    EXPECT_EQ(plain.item(12).numberOfItems(), 0);

    // The ID is sent in lower case although the host gives it in upper case, so the lookup must
    // not depend on case.
    EXPECT_EQ(run(*h, scripts::locationByPersistentId(plain.item(9).stringValue().toLower())).stringValue(), untagged);
    EXPECT_FALSE(h->run(scripts::locationByPersistentId(QStringLiteral("0000000000000000"))));
}

TEST_F(FolderHostTest, PersistentIdsStayWhileTheFileStaysWhereItIs)
{
    // The IDs in track order. Each host passed in below is a temporary that lives until the end of
    // its statement, so one run has ended before the next begins.
    auto pidsOf = [&](FolderHost& h) {
        QStringList pids;
        const ScriptValue chunk = run(h, scripts::trackChunk(1, 1, h.trackCount())).item(1);
        for (int i = 1; i <= chunk.numberOfItems(); ++i)
            pids << chunk.item(i).item(9).stringValue();
        return pids;
    };
    const QStringList before = pidsOf(*host());
    EXPECT_NE(before[0], before[1]);
    EXPECT_EQ(pidsOf(*host()), before);
    // Moved to another name: another track.
    ASSERT_TRUE(QFile::rename(untagged, root + QStringLiteral("/b/Renamed.flac")));
    const QStringList after = pidsOf(*host());
    // The new name still sorts after a/Song.mp3, so the positions before and after can be compared
    // one to one.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
}

TEST_F(FolderHostTest, DeletingATrackThenItsFileMovesTheFileToTheTrash)
{
    auto h = host();
    const ScriptValue chunk = run(*h, scripts::trackChunk(1, 1, 2)).item(1);
    const QString songPid = chunk.item(1).item(9).stringValue();

    // A file whose track is still there stays where it is.
    EXPECT_FALSE(h->run(deleteFileScript(tagged)));
    EXPECT_TRUE(QFileInfo::exists(tagged));

    // Mute, delete track, delete file, unmute: the track has to go before its file, as the refusal
    // above shows.
    run(*h, scripts::mute());
    run(*h, scripts::deleteTrack(songPid));
    EXPECT_FALSE(h->run(scripts::deleteTrack(songPid))); // gone already
    EXPECT_EQ(run(*h, scripts::tracksCount()).stringValue(), QStringLiteral("1"));
    // The three item(1) calls pick the list of rows, the first row and its title. The track left
    // has moved up from position 2 to 1, so positions from an earlier chunk no longer hold after a
    // delete.
    EXPECT_EQ(run(*h, scripts::trackChunk(1, 1, 1)).item(1).item(1).item(1).stringValue(), QStringLiteral("My Track"));
    EXPECT_TRUE(QFileInfo::exists(tagged)); // the track only, so far
    run(*h, deleteFileScript(tagged));
    run(*h, scripts::unmute());
    EXPECT_FALSE(QFileInfo::exists(tagged));
    // The Trash keeps the file under files/ and its record under info/, with the same name plus
    // .trashinfo.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Trash/files/Song.mp3"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Trash/info/Song.mp3.trashinfo"))));
    // The second delete of the same track and the early attempt on the file were refused, and
    // neither is in the records.
    EXPECT_EQ(h->records().deletedTracks, QStringList{songPid});
    EXPECT_EQ(h->records().deletedFiles, QStringList{tagged});

    // The next scan finds the one file left.
    auto again = host();
    EXPECT_EQ(again->trackCount(), 1);
    EXPECT_EQ(run(*again, scripts::trackChunk(1, 1, 1)).item(1).item(1).item(11).stringValue(), untagged);
}

TEST_F(FolderHostTest, AFileAnotherTrackStillNamesStays)
{
    // The same file under two names (a hard link): two tracks of one file.
    const QString link = root + QStringLiteral("/c/Song again.mp3");
    QDir().mkpath(root + QStringLiteral("/c"));
    // Two names for the same data on disk. The paths differ, so the host can only notice the
    // shared file by asking the file system.
    ASSERT_EQ(::link(QFile::encodeName(tagged).constData(), QFile::encodeName(link).constData()), 0);
    auto h = host();
    ASSERT_EQ(h->trackCount(), 3);
    const ScriptValue chunk = run(*h, scripts::trackChunk(1, 1, 3)).item(1);
    EXPECT_EQ(chunk.item(1).item(11).stringValue(), tagged);
    // Items 1 and 3 are the two names, in a/ and c/, with the untagged track between them. The IDs
    // must differ although the content is the same.
    EXPECT_NE(chunk.item(1).item(9).stringValue(), chunk.item(3).item(9).stringValue());
    run(*h, scripts::deleteTrack(chunk.item(1).item(9).stringValue()));
    EXPECT_FALSE(h->run(deleteFileScript(tagged)));
    EXPECT_TRUE(QFileInfo::exists(tagged));
    // Once neither track is left, the file goes.
    run(*h, scripts::deleteTrack(chunk.item(3).item(9).stringValue()));
    // `chunk` still holds the rows read before the deletes, so its third row gave the right ID
    // even though that track had moved up by then.
    run(*h, deleteFileScript(tagged));
    EXPECT_FALSE(QFileInfo::exists(tagged));
    // Only the name given in the script is moved to the Trash. The other name stays, though its
    // track is gone as well.
    EXPECT_TRUE(QFileInfo::exists(link));
}

TEST_F(FolderHostTest, ACancelledRescanKeepsTheTracksOfTheLastScan)
{
    auto h = host();
    make(QStringLiteral("c/new.ogg"));
    // Already set when the scan starts, so the result does not depend on timing.
    const std::atomic<bool> cancel{true};
    const ScanResult r = h->scan({}, &cancel);
    EXPECT_TRUE(r.cancelled);
    // Still 2 although a third file exists. A cancelled scan must not replace the list with a
    // partial one, and the full scan that follows finds all 3.
    EXPECT_EQ(h->trackCount(), 2);
    EXPECT_FALSE(h->scan().cancelled);
    EXPECT_EQ(h->trackCount(), 3);
}

} // namespace
} // namespace songsieve
