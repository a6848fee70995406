// SPDX-License-Identifier: MIT
// songsieve-cli on a music folder: real tagged and untagged files searched through the console, the
// folder remembered, and a deletion that moves the marked copy's file to the Trash, and its undo.
#include "cli/cli_run.h"
#include "support/music_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>

namespace songsieve::testing {
namespace {

// The groups of a result, each the set of its files.
std::set<std::set<QString>> locationGroups(const std::vector<CliRow>& rows)
{
    std::map<QString, std::set<QString>> byGid;
    for (const auto& row : rows)
        byGid[row.value(QStringLiteral("gid"))].insert(row.value(QStringLiteral("location")));
    std::set<std::set<QString>> groups;
    for (auto& [gid, files] : byGid)
        groups.insert(files);
    return groups;
}

class FolderCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ffmpegAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        music = home.path() + QStringLiteral("/Music");
        oneMp3 = make(QStringLiteral("Band/One.mp3"), {.title = QStringLiteral("One"), .artist = QStringLiteral("Band")});
        oneFlac = make(QStringLiteral("Rips/01 One.flac"), {.title = QStringLiteral("One"), .artist = QStringLiteral("Band")});
        make(QStringLiteral("Other/One.m4a"), {.title = QStringLiteral("One"), .artist = QStringLiteral("Other Band")});
        // Untagged: named from their file names, without an artist.
        twoOgg = make(QStringLiteral("Unsorted/Two.ogg"));
        twoMp3 = make(QStringLiteral("Downloads/Two.mp3"));
        make(QStringLiteral("Downloads/Three.mp3"));
        // A broken download: named, and the rest is read.
        QFile junk(music + QStringLiteral("/Downloads/Broken.mp3"));
        EXPECT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(2000, '\0'));
    }
    QString make(const QString& relative, const TagEdit& edit = {})
    {
        const QString path = music + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(makeAudioFile(path));
        if (edit.title) {
            EXPECT_TRUE(writeTags(path, edit));
        }
        return path;
    }

    CliHome home;
    QString music;
    QString oneMp3, oneFlac, twoOgg, twoMp3;
};

TEST_F(FolderCliTest, SearchFindsTheCopiesByTheirTagsOrFileNames)
{
    const CliResult r = home.run({"search", "--folder", music});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::set<std::set<QString>> expected = {{oneMp3, oneFlac}, {twoOgg, twoMp3}};
    EXPECT_EQ(locationGroups(parseTsv(r.out)), expected);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Scanned 7 music files in %1 (7 read, 0 from the cache).").arg(music)))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1/Downloads/Broken.mp3 cannot be read: no audio stream can be found in it\n")
                                   .arg(music)))
        << r.err.toStdString();

    // Remembered: the next run searches the folder again, from the cache.
    const CliResult again = home.run({"search"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(locationGroups(parseTsv(again.out)), expected);
    // The file that could not be read is tried again.
    EXPECT_TRUE(again.err.contains(QStringLiteral("(1 read, 6 from the cache)"))) << again.err.toStdString();

    const CliResult wrong = home.run({"search", "--folder", music, "--demo"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("--folder excludes --library and --demo")));
    const CliResult missing = home.run({"search", "--folder", music + QStringLiteral("/nothing")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no music folder at %1/nothing").arg(music))) << missing.err.toStdString();
}

// The question before a music folder's deletion speaks of the folder, not of iTunes; "n" deletes nothing.
TEST_F(FolderCliTest, TheQuestionBeforeADeletionNamesTheFolder)
{
    const struct {
        QStringList extra;
        const char* question;
    } cases[] = {
        {{"--delete-files"}, "Delete these 1 tracks from the music folder and move their files to the Trash? [y/N] "},
        {{}, "Take these 1 tracks off the music folder's list (their files stay, and the next scan lists them again)? [y/N] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        const CliResult declined = home.runOnTerminal(
            QStringList{"delete", "--folder", music, "--rule", QStringLiteral("folder=%1/Band").arg(music)} + c.extra,
            QByteArray("n\n"));
        EXPECT_TRUE(declined.err.contains(QString::fromUtf8(c.question))) << declined.err.toStdString();
        EXPECT_FALSE(declined.err.contains(QStringLiteral("iTunes"))) << declined.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(oneMp3));
    }
}

TEST_F(FolderCliTest, DeleteMovesTheMarkedCopyToTheTrash)
{
    const CliResult deleted = home.run({"delete", "--folder", music, "--yes", "--delete-files", "--rule",
                                        QStringLiteral("folder=%1/Band").arg(music)});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(oneMp3));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/data/Trash/files/One.mp3")));
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files).size(), 1);
    for (const QString& kept : {oneFlac, twoOgg, twoMp3})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // The next scan no longer lists it: the FLAC copy is alone now.
    const CliResult after = home.run({"search", "--folder", music});
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    const std::set<std::set<QString>> expected = {{twoOgg, twoMp3}};
    EXPECT_EQ(locationGroups(parseTsv(after.out)), expected);
    EXPECT_TRUE(after.err.contains(QStringLiteral("Scanned 6 music files"))) << after.err.toStdString();

    // The deletion was recorded: its undo brings the file back from the Trash, and it is found again.
    EXPECT_TRUE(deleted.err.contains(
        QStringLiteral("songsieve-cli undo puts the deleted files back from the Trash into the music folder.")))
        << deleted.err.toStdString();
    const CliResult listed = home.run({"undo", "--list"});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("     1      1  undoable, next  %1\n").arg(music).toUtf8()))
        << listed.out.toStdString();
    const CliResult undone = home.run({"undo", "--folder", music});
    ASSERT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.err, QStringLiteral("1 of 1 files back from the Trash into the music folder %1.\n").arg(music));
    EXPECT_TRUE(QFileInfo::exists(oneMp3));
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files).isEmpty());
    const CliResult back = home.run({"search", "--folder", music});
    EXPECT_EQ(locationGroups(parseTsv(back.out)), (std::set<std::set<QString>>{{oneMp3, oneFlac}, {twoOgg, twoMp3}}));
    EXPECT_EQ(home.run({"undo", "--folder", music}).exitCode, 4);
}

// Tracks deleted from a music folder without their files are still in it: nothing is recorded, and
// nothing is offered to undo.
TEST_F(FolderCliTest, DeletingTracksWithoutTheirFilesLeavesNothingToUndo)
{
    const CliResult deleted = home.run({"delete", "--folder", music, "--yes", "--rule",
                                        QStringLiteral("folder=%1/Band").arg(music)});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(oneMp3));
    EXPECT_FALSE(deleted.err.contains(QStringLiteral("songsieve-cli undo"))) << deleted.err.toStdString();
    const CliResult undone = home.run({"undo", "--folder", music});
    EXPECT_EQ(undone.exitCode, 4) << undone.err.toStdString();
    EXPECT_EQ(undone.err, QStringLiteral("There is no deletion to undo.\n"));
}

} // namespace
} // namespace songsieve::testing
