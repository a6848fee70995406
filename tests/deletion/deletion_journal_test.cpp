// SPDX-License-Identifier: MIT
// The deletion journal, the undo of a deletion (tracks back into the library file, files back from
// the Trash) and the library backups, on temporary folders.
#include "deletion/deletion_journal.h"
#include "deletion/deletion_undo.h"
#include "deletion/library_backups.h"
#include "deletion/plist_equal.h"
#include "platform/library_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace songsieve {
namespace {

// A file that can't be opened reads as empty bytes, the same as an empty file. Tests that need to
// tell the two apart therefore also ask QFileInfo::exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Makes the parent folders first, so a test can name a path in a folder that does not exist yet. A
// failed ASSERT_TRUE here ends only this helper, not the test that called it. The bytes are on
// disk when the helper returns, because the QFile closes as it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Adds the bytes exactly as given, with no line break before or after. The journal tests depend on
// that to leave a last line that was cut short.
void appendFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

// Uses lstat, so a symbolic link reports itself and not its target. The mask 07777 drops the file
// type bits and keeps the permissions with setuid, setgid and sticky, so the result compares
// directly with 0700 or 0600. The -1 for a path that can't be read equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A clock that moves on one second at each reading.
struct SteppingClock {
    // A fixed start in UTC keeps the expected time texts the same on machines in different time
    // zones.
    QDateTime next = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    QDateTime operator()()
    {
        // The value from before the step is returned, so the first reading is 12:00:00, the second
        // 12:00:01 and the fourth 12:00:03. Tests work out their expected times by counting
        // readings.
        const QDateTime now = next;
        next = next.addSecs(1);
        return now;
    }
};

// /Music/café ÿ.mp3 with é and ÿ as single Latin-1 bytes, as the program carries them.
const QString kNonUtf8Path = QStringLiteral("/Music/caf") + QChar(0xDCE9) + QStringLiteral(" ") + QChar(0xDCFF)
    + QStringLiteral(".mp3");

// The trash paths stay empty here, since recordFileTrashed supplies them later. One placement has
// a playlist persistent ID and the other has an empty one, so both forms go through the journal.
TrackJournalEntry sampleEntry()
{
    TrackJournalEntry entry;
    entry.persistentId = QStringLiteral("AAAA000000000002");
    // Line breaks, double quotes, a character reference and a two-byte UTF-8 letter all stand in
    // the bytes. The journal holds one record per line, so these must be encoded on writing and
    // come back unchanged on reading.
    entry.entryBytes = "<key>11</key>\n<dict>\n<key>Name</key><string>Caf\xC3\xA9 &#38; \"Two\"</string>\n</dict>";
    entry.filePath = kNonUtf8Path;
    entry.playlists.push_back(PlaylistPlacement{QStringLiteral("BBBB000000000001"), QStringLiteral("Library"), 0, 1,
                                                "<dict><key>Track ID</key><integer>11</integer></dict>"});
    entry.playlists.push_back(PlaylistPlacement{QString(), QStringLiteral("Mix"), 1, 2,
                                                "<dict><key>Track ID</key><integer>11</integer></dict>"});
    return entry;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty temporary
// folder and the clock back at 12:00:00. The clock is handed on with std::ref, so several journals
// or backup objects in one test draw from the same run of seconds instead of each starting anew.
class DeletionJournalTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // The folder is only named here, not made. The code under test has to create it, which is why
    // its mode can be checked afterwards.
    QString stateFolder() const { return temp.path() + QStringLiteral("/state/songsieve"); }
    SteppingClock clock;
};

TEST_F(DeletionJournalTest, FolderFollowsTheStateHomeRules)
{
    struct Case {
        const char* xdgStateHome;
        const char* home;
        const char* folder;
    };
    // An absolute state home is taken, and a slash at its end does not double up in the result. An
    // empty or a relative one is passed over, and the folder then falls under .local/state in the
    // home folder.
    const Case cases[] = {
        {"/var/state", "/home/ann", "/var/state/songsieve"},
        {"/var/state/", "/home/ann", "/var/state/songsieve"},
        {"", "/home/ann", "/home/ann/.local/state/songsieve"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/songsieve"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeletionJournal::folderFor(QString::fromUtf8(c.xdgStateHome), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.folder))
            << c.xdgStateHome;
    }
}

TEST_F(DeletionJournalTest, RoundTripKeepsEveryByteAndSkipsATornLastLine)
{
    DeletionId id;
    {
        // The inner scope ends this journal before the file is examined, so the checks below see
        // what reached the disk and nothing held in memory.
        DeletionJournal journal(stateFolder(), std::ref(clock));
        // This is the clock's first reading, 12:00:00. Recording the track takes the second,
        // 12:00:01, and that one is expected both in the track line and as the summary's time.
        id = journal.beginDeletion(QStringLiteral("/Music/iTunes Music Library.xml"));
        journal.record(id, sampleEntry());
        // Kept in memory until the flush: nothing on disk yet.
        EXPECT_TRUE(readAll(journal.journalFile()).isEmpty());
        QString error;
        ASSERT_TRUE(journal.flush(&error)) << error.toStdString();
        // Must come after the flush, so that the track's own line is already on disk when the line
        // about its file is added. The call is expected to succeed although the test creates no
        // file at the trashed path.
        ASSERT_TRUE(journal.recordFileTrashed(id, QStringLiteral("AAAA000000000002"), kNonUtf8Path,
                                              QStringLiteral("/Trash/files/caf") + QChar(0xDCE9) + QStringLiteral(".mp3"),
                                              QStringLiteral("/Trash/info/x.trashinfo")));
        // Takes the bytes of the rewritten library, while the summary gives back a digest of them.
        // An undo can compare that digest with the library it finds and so learn whether the file
        // changed after the deletion.
        ASSERT_TRUE(journal.recordLibraryWritten(id, "the library as rewritten"));
        ASSERT_TRUE(journal.finish(id));
    }
    const QString file = stateFolder() + QStringLiteral("/deletions.jsonl");
    EXPECT_EQ(modeOf(stateFolder()), 0700);
    EXPECT_EQ(modeOf(file), 0600);

    const QList<QByteArray> lines = readAll(file).split('\n');
    ASSERT_EQ(lines.size(), 5); // four lines and the empty rest after the last line break
    EXPECT_TRUE(lines[0].startsWith("{")) << lines[0].constData();
    EXPECT_TRUE(lines[0].contains("\"v\":1"));
    EXPECT_TRUE(lines[0].contains("\"kind\":\"track\""));
    // The clock's second reading: the first named the deletion.
    EXPECT_TRUE(lines[0].contains("\"time\":\"2026-03-01T12:00:01.000Z\""));
    EXPECT_TRUE(lines[0].contains("\"fileBytes\":\"L011c2ljL2NhZukg/y5tcDM=\""));
    // The readable path can't hold the bytes E9 and FF, as neither is valid UTF-8 here, so both
    // appear as the replacement character EF BF BD. This field alone could not lead back to the
    // file; the exact path is kept beside it in fileBytes.
    EXPECT_TRUE(lines[0].contains("\"file\":\"/Music/caf\xEF\xBF\xBD \xEF\xBF\xBD.mp3\""));
    EXPECT_TRUE(lines[0].contains("\"library\":\"/Music/iTunes Music Library.xml\""));

    // The program was stopped while writing a further line.
    appendFile(file, "{\"v\":1,\"deletion\":\"20260301T130000Z-1\",\"kind\":\"tra");

    DeletionJournal reader(stateFolder(), std::ref(clock));
    const std::vector<DeletionSummary> all = reader.deletions();
    // Asked only after deletions(), since the count belongs to a reading of the file. The torn
    // line names a deletion of its own, yet it adds one ignored line and no summary.
    EXPECT_EQ(reader.ignoredLines(), 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, id);
    EXPECT_EQ(all[0].libraryFile, QStringLiteral("/Music/iTunes Music Library.xml"));
    EXPECT_EQ(all[0].time, QDateTime(QDate(2026, 3, 1), QTime(12, 0, 1), QTimeZone::utc()));
    EXPECT_EQ(all[0].trackCount, 1);
    EXPECT_EQ(all[0].filesTrashed, 1);
    // Set by the finish line, the last of the four. A deletion that was stopped before finish
    // would have its track lines but not this mark.
    EXPECT_TRUE(all[0].finished);
    EXPECT_FALSE(all[0].undone);
    EXPECT_EQ(all[0].libraryDigest.toHex(), QByteArray("0c037fe1ebd8242a9841d1aebbc64366ddf83fe925e67eefc1a059bcfc82f97c"));

    // The entry is put together from two lines: the track line gives the ID, bytes, path and
    // placements, and the later file line gives the two trash paths that sampleEntry left empty.
    const std::vector<TrackJournalEntry> back = reader.entries(id);
    ASSERT_EQ(back.size(), 1u);
    const TrackJournalEntry want = sampleEntry();
    EXPECT_EQ(back[0].persistentId, want.persistentId);
    EXPECT_EQ(back[0].entryBytes, want.entryBytes);
    EXPECT_EQ(back[0].filePath, kNonUtf8Path);
    EXPECT_EQ(back[0].trashedPath, QStringLiteral("/Trash/files/caf") + QChar(0xDCE9) + QStringLiteral(".mp3"));
    EXPECT_EQ(back[0].infoPath, QStringLiteral("/Trash/info/x.trashinfo"));
    ASSERT_EQ(back[0].playlists.size(), 2u);
    // Order counts here: the placements must come back in the order they were recorded, including
    // the one whose persistent ID is empty.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[0].playlists[i].playlistPersistentId, want.playlists[i].playlistPersistentId);
        EXPECT_EQ(back[0].playlists[i].playlistName, want.playlists[i].playlistName);
        EXPECT_EQ(back[0].playlists[i].playlistIndex, want.playlists[i].playlistIndex);
        EXPECT_EQ(back[0].playlists[i].position, want.playlists[i].position);
        EXPECT_EQ(back[0].playlists[i].itemBytes, want.playlists[i].itemBytes);
    }

    // A deletion written after the torn line is read whole: the torn line does not swallow it.
    {
        // The file now ends in the middle of a line. A new record has to begin on a line of its
        // own, or its text would run on from the torn one and neither could be parsed.
        DeletionJournal journal(stateFolder(), std::ref(clock));
        const DeletionId second = journal.beginDeletion(QStringLiteral("/Music/iTunes Music Library.xml"));
        journal.record(second, sampleEntry());
        // There is no flush before this finish. The track count of 1 checked below shows that
        // finish also writes the records still held in memory.
        ASSERT_TRUE(journal.finish(second));
    }
    const std::vector<DeletionSummary> both = reader.deletions();
    // The same reader goes through the file a second time, and the torn line is still in it. The
    // count stays at 1 and does not add up over readings.
    EXPECT_EQ(reader.ignoredLines(), 1);
    ASSERT_EQ(both.size(), 2u);
    // Index 0 is the deletion written last, as the list runs from newest to oldest.
    EXPECT_EQ(both[0].trackCount, 1);
    EXPECT_TRUE(both[0].finished);
}

TEST_F(DeletionJournalTest, NewestFirstAndAnUndoneDeletionIsNotOfferedAgain)
{
    DeletionJournal journal(stateFolder(), std::ref(clock));
    std::vector<DeletionId> ids;
    // The first and third deletions share a library and the second has another, so the filter by
    // library below has something to pass over.
    for (const char* library : {"/a/Library.xml", "/b/Library.xml", "/a/Library.xml"}) {
        const DeletionId id = journal.beginDeletion(QString::fromUtf8(library));
        journal.record(id, sampleEntry());
        ASSERT_TRUE(journal.finish(id));
        ids.push_back(id);
    }
    std::vector<DeletionId> listed;
    for (const DeletionSummary& d : journal.deletions())
        listed.push_back(d.id);
    EXPECT_EQ(listed, (std::vector<DeletionId>{ids[2], ids[1], ids[0]}));

    ASSERT_EQ(journal.lastUndoable()->id, ids[2]);
    ASSERT_TRUE(journal.markUndone(ids[2]));
    // An undone deletion stays in the list at its old place and only carries the mark. What
    // changes is which one lastUndoable offers.
    EXPECT_TRUE(journal.deletions()[0].undone);
    EXPECT_EQ(journal.lastUndoable()->id, ids[1]);
    // With the library given, ids[2] is passed over as undone and ids[1] as belonging to /b, which
    // leaves ids[0], the oldest of the three.
    EXPECT_EQ(journal.lastUndoable(QStringLiteral("/a/Library.xml"))->id, ids[0]);
    QString error;
    // Marking the same deletion twice is an error with a message, not a silent success, so a
    // caller can tell that the undo was already made.
    EXPECT_FALSE(journal.markUndone(ids[2], &error));
    EXPECT_FALSE(error.isEmpty());

    // Read afresh, as the next run does.
    DeletionJournal later(stateFolder());
    // This journal shares no memory with the one above, so the undone mark on ids[2] must have
    // come from the file.
    EXPECT_EQ(later.lastUndoable()->id, ids[1]);
    ASSERT_TRUE(later.markUndone(ids[1]));
    ASSERT_TRUE(later.markUndone(ids[0]));
    // With the three marked undone, the answer is an empty optional, which callers have to test
    // before using it.
    EXPECT_FALSE(later.lastUndoable().has_value());
}

// A merge's line is on disk as soon as it is recorded, reads back with a value the kept copy did
// not have told from an empty one, and leaves its deletion to be undone.
TEST_F(DeletionJournalTest, AMergeLineReadsBackAndLeavesTheDeletionUndoable)
{
    DeletionJournal journal(stateFolder(), std::ref(clock));
    const DeletionId id = journal.beginDeletion(QStringLiteral("/a/Library.xml"));
    journal.record(id, sampleEntry());
    ASSERT_TRUE(journal.flush());
    // The rating is deliberately left unset. It has to come back as nullopt further down, not as
    // an empty byte string, because the two mean different things in this record.
    MergeJournalEntry merge;
    merge.removedPid = QStringLiteral("AAAA000000000002");
    merge.keptPid = QStringLiteral("AAAA000000000001");
    merge.playCount = QByteArray("7");
    merge.dateAdded = QByteArray("2011-04-02T10:00:00Z");
    merge.leftPlayCount = 10;
    merge.playsTaken = 3;
    merge.leftRatingStars = 4;
    merge.leftDateAdded = QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58), QTimeZone::utc());
    // Both items name the same playlist, and their positions fall from 4 to 2. Reading back must
    // neither join the two nor sort them.
    merge.items = {{QStringLiteral("Caf\u00e9 \"Mix\""), 4}, {QStringLiteral("Caf\u00e9 \"Mix\""), 2}};
    ASSERT_TRUE(journal.recordMerge(id, merge));
    // Another program reads it before this one writes anything more.
    const std::vector<MergeJournalEntry> read = DeletionJournal(stateFolder()).merges(id);
    ASSERT_EQ(read.size(), 1u);
    const MergeJournalEntry& m = read[0];
    EXPECT_EQ(m.removedPid, QStringLiteral("AAAA000000000002"));
    EXPECT_EQ(m.keptPid, QStringLiteral("AAAA000000000001"));
    EXPECT_EQ(m.playCount, std::optional<QByteArray>("7"));
    EXPECT_EQ(m.rating, std::nullopt);
    EXPECT_EQ(m.dateAdded, std::optional<QByteArray>("2011-04-02T10:00:00Z"));
    EXPECT_EQ(m.leftPlayCount, 10);
    EXPECT_EQ(m.playsTaken, 3);
    EXPECT_EQ(m.leftRatingStars, 4);
    EXPECT_EQ(m.leftDateAdded, QDateTime(QDate(2009, 12, 31), QTime(23, 59, 58), QTimeZone::utc()));
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].playlist, QStringLiteral("Caf\u00e9 \"Mix\""));
    EXPECT_EQ(m.items[0].position, 4);
    EXPECT_EQ(m.items[1].position, 2);

    ASSERT_TRUE(journal.finish(id));
    // The merge line belongs to the same deletion but is no track line: the count stays at 1, the
    // entries stay at one, and the deletion is still offered for undo.
    const std::optional<DeletionSummary> last = DeletionJournal(stateFolder()).lastUndoable();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->id, id);
    EXPECT_EQ(last->trackCount, 1);
    EXPECT_FALSE(last->undone);
    EXPECT_EQ(DeletionJournal(stateFolder()).entries(id).size(), 1u);
}

TEST_F(DeletionJournalTest, FlushFailsWhenTheJournalCannotBeWritten)
{
    // A regular file stands at the path of the state folder, so the folder can't be created there.
    writeFile(temp.path() + QStringLiteral("/blocked"), "a file where the folder should be");
    DeletionJournal journal(temp.path() + QStringLiteral("/blocked"));
    const DeletionId id = journal.beginDeletion(QStringLiteral("/Music/Library.xml"));
    journal.record(id, sampleEntry());
    QString error;
    // Beginning a deletion and recording a track bring up no error, because nothing has been
    // written yet. The flush is the first step that shows whether the journal can be kept, so its
    // result has to be checked before files are touched.
    EXPECT_FALSE(journal.flush(&error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Files back from the Trash.

class RestoreFilesTest : public DeletionJournalTest {
protected:
    // Music and Trash both lie in the temporary folder and so on one file system. The case of two
    // file systems has a test of its own further down.
    QString music() const { return temp.path() + QStringLiteral("/Music"); }
    QString trash() const { return temp.path() + QStringLiteral("/Trash"); }

    // A file that went to the Trash as the Trash keeps it.
    TrackJournalEntry trashed(const QString& name, const QByteArray& content)
    {
        writeFile(trash() + QStringLiteral("/files/") + name, content);
        writeFile(trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"), "[Trash Info]\n");
        // The original folder must exist, because a restore refuses when it is gone. The file
        // itself is not made there, so the way back is free unless a test puts something in it.
        QDir().mkpath(music());
        TrackJournalEntry entry;
        // Only a distinct ID per file is needed here; the restore tests do not look anything up by
        // it.
        entry.persistentId = name.toUpper();
        entry.filePath = music() + QLatin1Char('/') + name;
        entry.trashedPath = trash() + QStringLiteral("/files/") + name;
        // The info file written above holds nothing but its heading and no original path. Where a
        // file goes back to therefore comes from the entry alone.
        entry.infoPath = trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        return entry;
    }
};

TEST_F(RestoreFilesTest, RestoresOrRefusesFileByFile)
{
    const TrackJournalEntry back = trashed(QStringLiteral("back.mp3"), "back");
    const TrackJournalEntry taken = trashed(QStringLiteral("taken.mp3"), "old");
    // Puts a file at the original path while the old one is still in the Trash. The restore has to
    // choose between overwriting and refusing, and refusing is expected.
    writeFile(taken.filePath, "the new file at that place");
    const TrackJournalEntry gone = trashed(QStringLiteral("gone.mp3"), "gone");
    // Only the content goes; the info file stays behind, as when the Trash was emptied in part.
    QFile::remove(gone.trashedPath);
    TrackJournalEntry homeless = trashed(QStringLiteral("homeless.mp3"), "homeless");
    // The parent folder of this path was never made, which stands for a folder removed since the
    // deletion.
    homeless.filePath = temp.path() + QStringLiteral("/Removed Folder/homeless.mp3");
    TrackJournalEntry noFile;
    noFile.persistentId = QStringLiteral("NOFILE");

    // Results keep the order of the input with noFile left out: 0 is back, 1 is taken, 2 is gone
    // and 3 is homeless. The refusals in between do not stop the files after them.
    const std::vector<FileRestoreResult> results = restoreTrashedFiles({back, taken, noFile, gone, homeless});
    ASSERT_EQ(results.size(), 4u); // the track without a trashed file is left out

    EXPECT_TRUE(results[0].restored) << results[0].reason.toStdString();
    EXPECT_EQ(readAll(back.filePath), QByteArray("back"));
    EXPECT_FALSE(QFileInfo::exists(back.trashedPath));
    EXPECT_FALSE(QFileInfo::exists(back.infoPath));

    EXPECT_FALSE(results[1].restored);
    EXPECT_EQ(results[1].reason, QStringLiteral("something is already at its original path"));
    // A refusal must change nothing: the new file keeps its content, and the old one stays in the
    // Trash together with its info file, so that a later attempt is still possible.
    EXPECT_EQ(readAll(taken.filePath), QByteArray("the new file at that place"));
    EXPECT_EQ(readAll(taken.trashedPath), QByteArray("old"));
    EXPECT_TRUE(QFileInfo::exists(taken.infoPath));

    EXPECT_FALSE(results[2].restored);
    EXPECT_EQ(results[2].reason, QStringLiteral("it is no longer in the Trash"));

    EXPECT_FALSE(results[3].restored);
    EXPECT_TRUE(results[3].reason.startsWith(QStringLiteral("its folder is gone"))) << results[3].reason.toStdString();
    // The restore may not make the missing folder again on its own. Otherwise a folder someone
    // removed would reappear with a single file in it.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/Removed Folder")));
    EXPECT_EQ(readAll(homeless.trashedPath), QByteArray("homeless"));
}

TEST_F(RestoreFilesTest, ADanglingLinkAtTheOriginalPathAlsoRefuses)
{
    const TrackJournalEntry entry = trashed(QStringLiteral("song.mp3"), "song");
    // The target does not exist, so a check that follows links would call the path free. A rename
    // onto it would then replace the link, so the link itself has to count as something in the
    // way.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(entry.filePath).constData()), 0);
    const std::vector<FileRestoreResult> results = restoreTrashedFiles({entry});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].restored);
    EXPECT_EQ(readAll(entry.trashedPath), QByteArray("song"));
}

TEST_F(RestoreFilesTest, AnotherFileUnderTheTrashedNameIsNotTakenBack)
{
    // Through the journal, which notes which file went to the Trash.
    const TrackJournalEntry entry = trashed(QStringLiteral("song.mp3"), "song");
    DeletionJournal journal(stateFolder());
    const DeletionId id = journal.beginDeletion(temp.path() + QStringLiteral("/Library.xml"));
    TrackJournalEntry recorded = entry;
    // The trash paths are emptied in the recorded copy, so they can come back only through the
    // line that recordFileTrashed writes.
    recorded.trashedPath.clear();
    recorded.infoPath.clear();
    journal.record(id, recorded);
    ASSERT_TRUE(journal.flush());
    // Called while the right file is still at its trashed path, because this is the moment at
    // which the journal can note which file that is. The swap further down has to come afterwards.
    ASSERT_TRUE(journal.recordFileTrashed(id, entry.persistentId, entry.filePath, entry.trashedPath, entry.infoPath));
    ASSERT_TRUE(journal.finish(id));

    // The file left the Trash (moved away, so that its inode stays in use) and another file came to
    // have its name.
    ASSERT_EQ(::rename(QFile::encodeName(entry.trashedPath).constData(),
                       QFile::encodeName(temp.path() + QStringLiteral("/elsewhere.mp3")).constData()),
              0);
    // Written under another name and then renamed into place, so the trashed path ends up with a
    // different inode although its spelling is the same.
    writeFile(trash() + QStringLiteral("/files/other"), "another song");
    ASSERT_EQ(::rename(QFile::encodeName(trash() + QStringLiteral("/files/other")).constData(),
                       QFile::encodeName(entry.trashedPath).constData()),
              0);

    const std::vector<TrackJournalEntry> entries = journal.entries(id);
    ASSERT_EQ(entries.size(), 1u);
    // Makes sure that the path on record still matches the file now in the Trash. The refusal
    // below is then due to the identity of the file and not to a wrong name.
    ASSERT_EQ(entries[0].trashedPath, entry.trashedPath);
    const std::vector<FileRestoreResult> results = restoreTrashedFiles(entries);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].restored);
    EXPECT_EQ(results[0].reason, QStringLiteral("the file of that name in the Trash is another file"));
    EXPECT_FALSE(QFileInfo::exists(entry.filePath));
}

TEST_F(RestoreFilesTest, ANonUtf8NameComesBack)
{
    // The expected name is spelled with the single byte E9, while the entry spells the same byte
    // as the character DCE9. The restore has to turn the second into the first when it creates the
    // file.
    const QByteArray name = "caf\xE9.mp3";
    const QString trashedBytesPath = trash() + QStringLiteral("/files/x");
    writeFile(trashedBytesPath, "latin-1 named");
    QDir().mkpath(music());
    TrackJournalEntry entry;
    entry.persistentId = QStringLiteral("P");
    entry.filePath = music() + QStringLiteral("/caf") + QChar(0xDCE9) + QStringLiteral(".mp3");
    // The file lies in the Trash under a plain name and has no info path, so the test turns only
    // on how the original name is written.
    entry.trashedPath = trashedBytesPath;
    const std::vector<FileRestoreResult> results = restoreTrashedFiles({entry});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].restored) << results[0].reason.toStdString();
    const QByteArray restored = QFile::encodeName(music()) + "/" + name;
    // Looks for the exact bytes through lstat instead of going through a QString, which could hide
    // a wrong conversion if both directions had the same mistake.
    struct stat st {};
    EXPECT_EQ(::lstat(restored.constData(), &st), 0);
    ::unlink(restored.constData()); // a name the temporary folder's clean-up cannot spell
}

TEST_F(RestoreFilesTest, AFileInTheTrashOfAnotherFileSystemIsCopiedBackWithItsModeAndTimes)
{
    // /dev/shm is a tmpfs where the machine has one: another file system than the temporary folder.
    QTemporaryDir other(QStringLiteral("/dev/shm/songsieve-test-XXXXXX"));
    struct stat here {};
    struct stat there {};
    // The order of the conditions matters: the device numbers are compared only after both stat
    // calls have filled their structures. Equal numbers mean one file system, where the test would
    // say nothing about copying, so it is skipped.
    if (!other.isValid() || ::stat(QFile::encodeName(temp.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to hold a Trash";
    QDir().mkpath(music());
    const QString trashed = other.path() + QStringLiteral("/files/song.mp3");
    writeFile(trashed, "from another disk");
    ASSERT_EQ(::chmod(QFile::encodeName(trashed).constData(), 0640), 0);
    // The first value is the access time and the second the modification time, in seconds since
    // 1970. Both lie many years back, so a copy that merely got the current time can't pass for
    // one that kept its own.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    // Set after the content was written, since writing would move the modification time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(trashed).constData(), times, 0), 0);
    const QString link = other.path() + QStringLiteral("/files/link.mp3");
    // The link's text is relative. Copied as it is, it points to the song.mp3 beside it wherever
    // it lies, so after the restore it leads to the one in the music folder.
    ASSERT_EQ(::symlink("song.mp3", QFile::encodeName(link).constData()), 0);

    TrackJournalEntry file;
    file.persistentId = QStringLiteral("F");
    file.filePath = music() + QStringLiteral("/song.mp3");
    file.trashedPath = trashed;
    TrackJournalEntry linked;
    linked.persistentId = QStringLiteral("L");
    linked.filePath = music() + QStringLiteral("/link.mp3");
    linked.trashedPath = link;
    const std::vector<FileRestoreResult> results = restoreTrashedFiles({file, linked});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].restored) << results[0].reason.toStdString();
    EXPECT_TRUE(results[1].restored) << results[1].reason.toStdString();
    EXPECT_EQ(readAll(file.filePath), QByteArray("from another disk"));
    EXPECT_EQ(modeOf(file.filePath), 0640);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file.filePath).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    // Reuses the structure with lstat, as a following stat would describe the song and hide
    // whether the link had become a copy of it.
    ASSERT_EQ(::lstat(QFile::encodeName(linked.filePath).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link as itself
    EXPECT_EQ(QFile::symLinkTarget(linked.filePath), music() + QStringLiteral("/song.mp3"));
    EXPECT_FALSE(QFileInfo::exists(trashed));
    // Asks about the link itself. QFileInfo::exists follows links, and with song.mp3 gone from the
    // Trash it would say no even if the link had been left there.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // Nothing else is left beside them.
    EXPECT_EQ(QDir(music()).entryList(QDir::Files | QDir::System | QDir::Hidden), (QStringList{"link.mp3", "song.mp3"}));
}

// ---------------------------------------------------------------------------------------------
// Tracks back into the library file.

// Three tracks; "Library" holds 10, 11, 12; "Mix" (no persistent ID) 12, 10, 11; "Solo" only 11.
const QByteArray kLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Major Version</key><integer>1</integer>
  <key>Tracks</key>
  <dict>
    <key>10</key>
    <dict>
      <key>Track ID</key><integer>10</integer>
      <key>Name</key><string>One</string>
      <key>Persistent ID</key><string>AAAA000000000001</string>
    </dict>
    <key>11</key>
    <dict>
      <key>Track ID</key><integer>11</integer>
      <key>Name</key><string>Two &#38; a half</string>
      <key>Persistent ID</key><string>AAAA000000000002</string>
    </dict>
    <key>12</key>
    <dict>
      <key>Track ID</key><integer>12</integer>
      <key>Name</key><string>Three</string>
      <key>Persistent ID</key><string>AAAA000000000003</string>
    </dict>
  </dict>
  <key>Playlists</key>
  <array>
    <dict>
      <key>Name</key><string>Library</string>
      <key>Playlist Persistent ID</key><string>BBBB000000000001</string>
      <key>Playlist Items</key>
      <array>
        <dict>
          <key>Track ID</key><integer>10</integer>
        </dict>
        <dict>
          <key>Track ID</key><integer>11</integer>
        </dict>
        <dict>
          <key>Track ID</key><integer>12</integer>
        </dict>
      </array>
    </dict>
    <dict>
      <key>Name</key><string>Mix</string>
      <key>Playlist Items</key>
      <array>
        <dict>
          <key>Track ID</key><integer>12</integer>
        </dict>
        <dict>
          <key>Track ID</key><integer>10</integer>
        </dict>
        <dict>
          <key>Track ID</key><integer>11</integer>
        </dict>
      </array>
    </dict>
    <dict>
      <key>Name</key><string>Solo</string>
      <key>Playlist Persistent ID</key><string>BBBB000000000003</string>
      <key>Playlist Items</key>
      <array>
        <dict>
          <key>Track ID</key><integer>11</integer>
        </dict>
      </array>
    </dict>
  </array>
</dict>
</plist>
)";

// The same with tracks 11 and 12 taken out: their entries and items cut with the line break and
// indentation in front of each.
const QByteArray kLibraryWithout11And12 = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Major Version</key><integer>1</integer>
  <key>Tracks</key>
  <dict>
    <key>10</key>
    <dict>
      <key>Track ID</key><integer>10</integer>
      <key>Name</key><string>One</string>
      <key>Persistent ID</key><string>AAAA000000000001</string>
    </dict>
  </dict>
  <key>Playlists</key>
  <array>
    <dict>
      <key>Name</key><string>Library</string>
      <key>Playlist Persistent ID</key><string>BBBB000000000001</string>
      <key>Playlist Items</key>
      <array>
        <dict>
          <key>Track ID</key><integer>10</integer>
        </dict>
      </array>
    </dict>
    <dict>
      <key>Name</key><string>Mix</string>
      <key>Playlist Items</key>
      <array>
        <dict>
          <key>Track ID</key><integer>10</integer>
        </dict>
      </array>
    </dict>
    <dict>
      <key>Name</key><string>Solo</string>
      <key>Playlist Persistent ID</key><string>BBBB000000000003</string>
      <key>Playlist Items</key>
      <array>
      </array>
    </dict>
  </array>
</dict>
</plist>
)";

// Builds an entry laid out as in kLibrary, starting at the key with no indentation in front.
// Putting it back has to supply the line break and the spaces before it. The name is XML text
// already, so an ampersand is passed as a reference.
QByteArray trackEntry(int key, const char* name, const char* pid)
{
    return QStringLiteral("<key>%1</key>\n    <dict>\n      <key>Track ID</key><integer>%1</integer>\n"
                          "      <key>Name</key><string>%2</string>\n"
                          "      <key>Persistent ID</key><string>%3</string>\n    </dict>")
        .arg(key)
        .arg(QString::fromUtf8(name), QString::fromUtf8(pid))
        .toUtf8();
}

// As with trackEntry, the text begins at the tag without the indentation before it, while the
// lines inside carry the depth they have in kLibrary.
QByteArray item(int key)
{
    return QStringLiteral("<dict>\n          <key>Track ID</key><integer>%1</integer>\n        </dict>").arg(key).toUtf8();
}

// Positions count from 0 in the library before the deletion, with both tracks still in place. In
// Mix, 12 was at 0 and 11 at 2. Going by rising position, the remaining 10 becomes 12, 10 and then
// 12, 10, 11.
std::vector<TrackJournalEntry> deleted11And12()
{
    TrackJournalEntry t11;
    t11.persistentId = QStringLiteral("AAAA000000000002");
    t11.entryBytes = trackEntry(11, "Two &#38; a half", "AAAA000000000002");
    t11.playlists = {
        {QStringLiteral("BBBB000000000001"), QStringLiteral("Library"), 0, 1, item(11)},
        {QString(), QStringLiteral("Mix"), 1, 2, item(11)},
        {QStringLiteral("BBBB000000000003"), QStringLiteral("Solo"), 2, 0, item(11)},
    };
    TrackJournalEntry t12;
    t12.persistentId = QStringLiteral("AAAA000000000003");
    t12.entryBytes = trackEntry(12, "Three", "AAAA000000000003");
    t12.playlists = {
        {QStringLiteral("BBBB000000000001"), QStringLiteral("Library"), 0, 2, item(12)},
        {QString(), QStringLiteral("Mix"), 1, 0, item(12)},
    };
    return {t11, t12};
}

TEST(ReinsertTracksTest, PutsTracksAndItemsBackByteForByte)
{
    QString error;
    ReinsertReport report;
    const std::optional<QByteArray> result = reinsertTracks(kLibraryWithout11And12, deleted11And12(), &error, &report);
    ASSERT_TRUE(result) << error.toStdString();
    // Whole files are compared, so indentation and line breaks must match too. The tracks can come
    // back exactly here because they were the last two of their section, which is where returned
    // entries are put.
    EXPECT_EQ(result->toStdString(), kLibrary.toStdString());
    EXPECT_EQ(report.tracksRestored, 2);
    // Three placements of track 11 and two of track 12.
    EXPECT_EQ(report.itemsRestored, 5);
    EXPECT_TRUE(report.skippedItems.isEmpty());
    // No digest was passed in, so this rests on what the reinsertion sees itself: the playlists
    // are there and the positions fit.
    EXPECT_FALSE(report.mergedWithChanges);
    EXPECT_EQ(report.summary(), QString());
}

TEST(ReinsertTracksTest, APlaylistGoneIsReportedAndTheRestRestored)
{
    QByteArray current = kLibraryWithout11And12;
    const QByteArray solo = "\n    <dict>\n      <key>Name</key><string>Solo</string>";
    const qsizetype from = current.indexOf(solo);
    // Finds the end of the playlist as the first closing dict after its array, then steps over the
    // 7 characters of that tag. Since the cut starts at the line break before the playlist, no
    // blank line stays behind.
    const qsizetype to = current.indexOf("</dict>", current.indexOf("</array>", from)) + 7;
    ASSERT_GT(from, 0);
    current.remove(from, to - from);

    QString error;
    ReinsertReport report;
    const std::optional<QByteArray> result = reinsertTracks(current, deleted11And12(), &error, &report);
    ASSERT_TRUE(result) << error.toStdString();
    // Written out: the original without the Solo playlist.
    QByteArray original = kLibrary;
    const qsizetype soloFrom = original.indexOf(solo);
    // The same cut on the untouched library gives the expected result: tracks 11 and 12 are back
    // in Library and Mix, and there is no Solo.
    const qsizetype soloTo = original.indexOf("</dict>", original.indexOf("</array>", soloFrom)) + 7;
    original.remove(soloFrom, soloTo - soloFrom);
    EXPECT_EQ(result->toStdString(), original.toStdString());
    // Of the five placements only the one in Solo has nowhere to go. It is reported with the
    // playlist's name and the track's ID, and the other four are still restored.
    ASSERT_EQ(report.skippedItems.size(), 1);
    EXPECT_TRUE(report.skippedItems[0].contains(QStringLiteral("Solo")));
    EXPECT_TRUE(report.skippedItems[0].contains(QStringLiteral("AAAA000000000002")));
    EXPECT_EQ(report.itemsRestored, 4);
    // No digest is given here; the missing playlist alone is enough to show that the library
    // changed.
    EXPECT_TRUE(report.mergedWithChanges);
    EXPECT_EQ(report.summary(), QStringLiteral("merged with changes made since"));
}

TEST(ReinsertTracksTest, MergesWithAnOutsideChangeAndSaysSo)
{
    const QByteArray afterDeletion = kLibraryWithout11And12;
    // The digest of the library exactly as the deletion left it. An equal digest means that
    // nothing changed since then, a different one that something did.
    const QByteArray digest = QCryptographicHash::hash(afterDeletion, QCryptographicHash::Sha256);
    QString error;
    ReinsertReport report;
    const std::optional<QByteArray> unchanged = reinsertTracks(afterDeletion, deleted11And12(), &error, &report, digest);
    ASSERT_TRUE(unchanged) << error.toStdString();
    EXPECT_FALSE(report.mergedWithChanges);

    // After the deletion another track came in: known by the file's digest.
    QByteArray added = afterDeletion;
    const QByteArray track10End = "AAAA000000000001</string>\n    </dict>";
    // Puts track 20 directly behind track 10 without touching a playlist. The recorded positions
    // still fit, so without the digest this change would go unseen.
    added.insert(added.indexOf(track10End) + track10End.size(), "\n    " + trackEntry(20, "New", "CCCC000000000001"));
    const std::optional<QByteArray> merged = reinsertTracks(added, deleted11And12(), &error, &report, digest);
    ASSERT_TRUE(merged) << error.toStdString();
    EXPECT_TRUE(report.mergedWithChanges);
    EXPECT_EQ(report.summary(), QStringLiteral("merged with changes made since"));
    // Returned entries go to the end of the track section as it is now, so 11 follows the new
    // track 20 and not its old neighbour 10.
    EXPECT_TRUE(merged->contains("\n    " + trackEntry(20, "New", "CCCC000000000001") + "\n    "
                                 + trackEntry(11, "Two &#38; a half", "AAAA000000000002")));

    // Mix lost its last item meanwhile, and no digest is known: seen from 11's position, now past
    // the end of the array. 12 goes first and 11 after it.
    QByteArray emptied = afterDeletion;
    const QByteArray mixItems = "<string>Mix</string>\n      <key>Playlist Items</key>\n      <array>\n        " + item(10);
    const qsizetype mixAt = emptied.indexOf(mixItems);
    ASSERT_GT(mixAt, 0);
    // Takes item 10 out together with its indentation but leaves the line of the closing array
    // tag, so Mix is an empty array in the same layout as before.
    emptied.replace(mixAt, mixItems.size(), "<string>Mix</string>\n      <key>Playlist Items</key>\n      <array>");
    const std::optional<QByteArray> clamped = reinsertTracks(emptied, deleted11And12(), &error, &report);
    ASSERT_TRUE(clamped) << error.toStdString();
    EXPECT_TRUE(report.mergedWithChanges);
    // Item 12 goes to position 0. The array then has one item, so 11, recorded at position 2, is
    // brought down to 1 and becomes the last.
    const QByteArray mix = "<string>Mix</string>\n      <key>Playlist Items</key>\n      <array>\n        " + item(12)
        + "\n        " + item(11) + "\n      </array>";
    EXPECT_TRUE(clamped->contains(mix)) << clamped->constData();
}

TEST(ReinsertTracksTest, Refusals)
{
    QByteArray idBack = kLibraryWithout11And12;
    // Persistent IDs are compared without regard to letter case, so the lower-case form counts as
    // track 12 being back. The message names the ID in the upper case the journal has.
    idBack.replace("AAAA000000000001", "aaaa000000000003"); // track 12's ID, in other letter case
    QByteArray keyBack = kLibraryWithout11And12;
    // Only the key in front of the entry changes, not the Track ID inside it, and the persistent
    // ID stays that of track 10. So this meets the check on keys and not the one on IDs.
    keyBack.replace("<key>10</key>", "<key>12</key>");
    QByteArray broken = kLibraryWithout11And12;
    broken.replace("<string>One</string>", "<string>One</strin>");
    const QByteArray noTracks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "  <key>Major Version</key><integer>1</integer>\n</dict>\n</plist>\n";
    std::vector<TrackJournalEntry> damaged = deleted11And12();
    // The closing dict tag is missing from this item. The current library is sound, so the trouble
    // shows only when the result is examined, and the whole reinsertion is then given up.
    damaged[1].playlists[0].itemBytes = "<dict><key>Track ID</key><integer>12</integer>";

    struct Case {
        const char* name;
        QByteArray file;
        std::vector<TrackJournalEntry> entries;
        QString error;
    };
    const Case cases[] = {
        {"id back", idBack, deleted11And12(),
         QStringLiteral("The library changed since the deletion: these persistent IDs are in it again: AAAA000000000003")},
        {"key back", keyBack, deleted11And12(),
         QStringLiteral("The library changed since the deletion: these track keys are in use again: 12")},
        {"not well-formed", broken, deleted11And12(), QStringLiteral("The library file is not well-formed XML")},
        {"no track section", noTracks, deleted11And12(), QStringLiteral("The library file has no track section")},
        {"damaged item", kLibraryWithout11And12, damaged,
         QStringLiteral("Putting the tracks back would not give well-formed XML; the library file is left as it is")},
    };
    for (const Case& c : cases) {
        QString error;
        // No report is passed here, so that argument may be left out. A refusal gives an empty
        // optional and a message, never a partly restored library.
        EXPECT_FALSE(reinsertTracks(c.file, c.entries, &error).has_value()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(ReinsertTracksTest, TheFixtureComesBackEqualAsAPropertyList)
{
    const QByteArray original = readAll(QStringLiteral(SONGSIEVE_FIXTURES "/windows-itunes10-small.xml"));
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(original.contains("\r\n")); // its lines end in CR LF

    // Take out tracks 164 and 167 as a rewrite leaving their byte ranges out would.
    QByteArray current = original;
    std::vector<TrackJournalEntry> entries;
    // Each row gives a track's key, its persistent ID and its placements, with index and position
    // counted in the untouched fixture. The item bytes are left empty and are filled in while the
    // track is cut out.
    const struct {
        const char* key;
        const char* pid;
        std::vector<PlaylistPlacement> playlists;
    } deleted[] = {
        {"164", "7508F901D8A69A12",
         {{QStringLiteral("5BD9DBF68A7757A5"), QStringLiteral("Library"), 0, 2, {}},
          {QStringLiteral("58360789A47BEDA0"), QStringLiteral("Music"), 1, 2, {}},
          {QStringLiteral("DE27D6539F83B4BF"), QStringLiteral("Recently Added"), 11, 2, {}}}},
        {"167", "6252A8963CBF4D7C",
         {{QStringLiteral("5BD9DBF68A7757A5"), QStringLiteral("Library"), 0, 5, {}},
          {QStringLiteral("58360789A47BEDA0"), QStringLiteral("Music"), 1, 5, {}},
          {QStringLiteral("27EA0321E92216DB"), QStringLiteral("Classical Music"), 8, 0, {}},
          {QStringLiteral("DE27D6539F83B4BF"), QStringLiteral("Recently Added"), 11, 5, {}}}},
    };
    for (const auto& d : deleted) {
        TrackJournalEntry entry;
        entry.persistentId = QString::fromLatin1(d.pid);
        // The key must be followed by a line break, two tabs and a dict, which ties the search to
        // an entry of the track section and not to a mention of the number elsewhere.
        const QByteArray keyTag = QByteArray("<key>") + d.key + "</key>\r\n\t\t<dict>";
        const qsizetype begin = current.indexOf(keyTag);
        ASSERT_GT(begin, 0);
        // Two tabs are the depth of the entry's own closing tag, so the search can't stop at a
        // dict nested deeper.
        const QByteArray entryEnd = "\r\n\t\t</dict>";
        const qsizetype end = current.indexOf(entryEnd, begin) + entryEnd.size();
        entry.entryBytes = current.sliced(begin, end - begin);
        // The line break and two tabs before the key are 4 bytes. They go too, but they are not
        // part of the bytes the entry keeps.
        current.remove(begin - 4, end - begin + 4); // with its "\r\n\t\t"
        const QByteArray itemText = QByteArray("\r\n\t\t\t\t<dict>\r\n\t\t\t\t\t<key>Track ID</key><integer>") + d.key
            + "</integer>\r\n\t\t\t\t</dict>";
        // Taken by value, because the table is const and the item bytes still have to be filled
        // in.
        for (PlaylistPlacement placement : d.playlists) {
            // The first 6 bytes are the CR LF and four tabs. The journal's form of an item starts
            // at the tag.
            placement.itemBytes = itemText.sliced(6);
            entry.playlists.push_back(placement);
        }
        // The table has to name as many items as the fixture holds. The replacement below removes
        // every occurrence, and one that was not listed would never be put back.
        ASSERT_EQ(current.count(itemText), qsizetype(d.playlists.size())) << d.key;
        current.replace(itemText, QByteArray());
        entries.push_back(entry);
    }
    ASSERT_FALSE(current.contains("<integer>164</integer>"));
    ASSERT_FALSE(current.contains("<integer>167</integer>"));

    QString error;
    ReinsertReport report;
    const std::optional<QByteArray> result = reinsertTracks(current, entries, &error, &report);
    ASSERT_TRUE(result) << error.toStdString();
    // Three placements for track 164 and four for track 167.
    EXPECT_EQ(report.itemsRestored, 7);
    EXPECT_TRUE(report.skippedItems.isEmpty());
    // An equal size shows that the line breaks and tabs cut off above were supplied again. The
    // bytes themselves can't be compared, because the two entries have moved to the end of the
    // section.
    EXPECT_EQ(result->size(), original.size()); // the same bytes, the tracks now last in their section
    EXPECT_EQ(result->count('\n'), result->count("\r\n")); // every new line break is a CR LF too

    plist_t before = nullptr;
    plist_t after = nullptr;
    plist_from_xml(original.constData(), uint32_t(original.size()), &before);
    plist_from_xml(result->constData(), uint32_t(result->size()), &after);
    // plist_from_xml hands over its result through the pointer, which stays null if the text could
    // not be parsed. Checked before the comparison, as two failed parses must not pass as equal.
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    std::string where;
    // The entries stand in another order than in the original, so the comparison must treat
    // dictionaries by key and not by place. The place where they differ goes into the message.
    EXPECT_TRUE(samePlist(before, after, &where)) << "differs at " << where;
    // The trees belong to the caller and libplist does not release them by itself.
    plist_free(before);
    plist_free(after);
}

TEST_F(DeletionJournalTest, PruneKeepsTheLastDeletionsOfEachLibraryAndLaterLinesReachTheNewFile)
{
    const QString a = QStringLiteral("/Music/A/Library.xml");
    const QString b = QStringLiteral("/Music/B/Library.xml");
    // Makes one complete deletion with a chosen track ID, so that the lists below can name
    // deletions by that ID instead of by their generated ones.
    const auto deleteOne = [&](DeletionJournal& journal, const QString& library, const char* pid) {
        const DeletionId id = journal.beginDeletion(library);
        TrackJournalEntry entry = sampleEntry();
        entry.persistentId = QString::fromLatin1(pid);
        journal.record(id, entry);
        EXPECT_TRUE(journal.finish(id));
    };
    DeletionJournal writer(stateFolder(), std::ref(clock));
    DeletionJournal other(stateFolder(), std::ref(clock)); // another program, its file open already
    // Written first, so B1 is the oldest deletion of all. A limit counted over the whole journal
    // would drop it before the others.
    deleteOne(other, b, "B1");
    for (const char* pid : {"A1", "A2", "A3", "A4"})
        deleteOne(writer, a, pid);
    appendFile(writer.journalFile(), "{\"torn\": "); // a line cut short is dropped too

    // Twice as many as kept: nothing is written yet. One more: down to the last two.
    const QByteArray unpruned = readAll(writer.journalFile());
    QString error;
    // Library A has 4 deletions, exactly twice the 2 to keep. Prune reports success and leaves the
    // file byte for byte as it was, even with the torn line in it. The file is thus not rewritten
    // for every deletion.
    ASSERT_TRUE(writer.prune(2, &error)) << error.toStdString();
    EXPECT_EQ(readAll(writer.journalFile()), unpruned);
    deleteOne(writer, a, "A5");
    // With A5 there are 5, more than twice 2, so the file is rewritten with the last two deletions
    // of A.
    ASSERT_TRUE(writer.prune(2, &error)) << error.toStdString();
    const auto pidsOf = [&](const DeletionJournal& journal) {
        QStringList out;
        for (const DeletionSummary& d : journal.deletions()) {
            const std::vector<TrackJournalEntry> entries = journal.entries(d.id);
            // A deletion should have exactly one track here. Anything else shows as a question
            // mark, so a deletion that lost its lines or took in foreign ones makes the comparison
            // fail.
            out << (entries.size() == 1 ? entries.front().persistentId : QStringLiteral("?"));
        }
        return out;
    };
    // Two deletions of A are left, and B1 stays although it is older than those dropped, since the
    // limit is counted for each library.
    EXPECT_EQ(pidsOf(writer), (QStringList{"A5", "A4", "B1"}));
    EXPECT_EQ(writer.ignoredLines(), 0);
    // The rewritten file must be as closed to other users as the first one was.
    EXPECT_EQ(modeOf(writer.journalFile()), 0600);

    // Both go on writing, into the file that is there now.
    deleteOne(other, b, "B2");
    deleteOne(writer, a, "A6");
    // The other journal opened its file before the prune. Had it gone on writing to the old file,
    // B2 would be missing from this list, which a new journal reads from disk.
    EXPECT_EQ(pidsOf(DeletionJournal(stateFolder())), (QStringList{"A6", "B2", "A5", "A4", "B1"}));
    // No temporary file is left.
    EXPECT_EQ(QDir(stateFolder()).entryList(QDir::Files), QStringList{QStringLiteral("deletions.jsonl")});
}

// ---------------------------------------------------------------------------------------------
// Backups.

TEST_F(DeletionJournalTest, BackupsKeepTheLastCopiesOfEachLibrary)
{
    const QString library = temp.path() + QStringLiteral("/Music/iTunes Music Library.xml");
    const QString other = temp.path() + QStringLiteral("/Other/Songs.xml");
    writeFile(other, "other library");
    {
        LibraryBackups backups(stateFolder(), 2, std::ref(clock));
        // Takes the clock's first reading, 12:00:00, so the four runs below begin at 12:00:01.
        ASSERT_TRUE(backups.ensureBackup(other));
    }
    QStringList made;
    for (int run = 1; run <= 4; ++run) {
        writeFile(library, "library as of run " + QByteArray::number(run));
        // A new object stands for a new start of the program. Within one object the first copy of
        // a library is kept, so a single object for the whole loop would give only one backup.
        LibraryBackups backups(stateFolder(), 2, std::ref(clock)); // one object per run
        QString error;
        const std::optional<QString> copy = backups.ensureBackup(library, &error);
        ASSERT_TRUE(copy) << error.toStdString();
        made << *copy;
        // Later rewrites in the same run keep the first copy.
        writeFile(library, "rewritten in run " + QByteArray::number(run));
        // The second call returns the path of the first copy and takes no clock reading. If it
        // did, the fourth run would not be named with 12:00:04.
        EXPECT_EQ(backups.ensureBackup(library), copy);
    }
    // Named by the library's name, a tag of its path and the time of each run (the clock steps a
    // second a reading).
    const QRegularExpression first(QStringLiteral("^iTunes Music Library-[0-9a-f]{12}-20260301T120001\\.000Z\\.xml$"));
    const QRegularExpression fourth(QStringLiteral("^iTunes Music Library-[0-9a-f]{12}-20260301T120004\\.000Z\\.xml$"));
    EXPECT_TRUE(first.match(QFileInfo(made[0]).fileName()).hasMatch()) << made[0].toStdString();
    EXPECT_TRUE(fourth.match(QFileInfo(made[3]).fileName()).hasMatch()) << made[3].toStdString();

    LibraryBackups backups(stateFolder(), 2);
    // Newest first, and only two of the four are left. Each run made its own copy first and the
    // oldest beyond the limit then went.
    EXPECT_EQ(backups.list(library), (QStringList{made[3], made[2]}));
    // The content is that from before the rewrite in the same run, which is the state a user would
    // want back.
    EXPECT_EQ(readAll(made[3]), QByteArray("library as of run 4"));
    EXPECT_EQ(readAll(made[2]), QByteArray("library as of run 3"));
    EXPECT_FALSE(QFileInfo::exists(made[1]));
    EXPECT_EQ(modeOf(made[3]), 0600);
    EXPECT_EQ(modeOf(backups.folder()), 0700);
    // The other library's copy is not one of these and stays.
    ASSERT_EQ(backups.list(other).size(), 1);
    EXPECT_EQ(readAll(backups.list(other)[0]), QByteArray("other library"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(backups.folder()).entryList(QDir::Files).size(), 3);
}

TEST_F(DeletionJournalTest, BackupsOfLibrariesOfOneNameInTwoFoldersDoNotPruneEachOther)
{
    const QString mine = temp.path() + QStringLiteral("/Mine/iTunes Library.xml");
    const QString theirs = temp.path() + QStringLiteral("/Theirs/iTunes Library.xml");
    writeFile(mine, "mine");
    writeFile(theirs, "theirs");
    for (int run = 1; run <= 3; ++run) {
        LibraryBackups backups(stateFolder(), 1, std::ref(clock));
        // Run 1 backs up mine, runs 2 and 3 back up theirs, with a limit of 1. Run 3 drops the
        // copy made in run 2. If the copies were told apart by file name alone, mine would already
        // be gone after run 2.
        ASSERT_TRUE(backups.ensureBackup(run == 1 ? mine : theirs));
    }
    LibraryBackups backups(stateFolder(), 1);
    ASSERT_EQ(backups.list(mine).size(), 1);
    ASSERT_EQ(backups.list(theirs).size(), 1);
    EXPECT_EQ(readAll(backups.list(mine)[0]), QByteArray("mine"));
    EXPECT_EQ(readAll(backups.list(theirs)[0]), QByteArray("theirs"));
    EXPECT_EQ(QDir(backups.folder()).entryList(QDir::Files).size(), 2);
}

TEST_F(DeletionJournalTest, ABackupOfAMissingLibraryFails)
{
    LibraryBackups backups(stateFolder(), 5, std::ref(clock));
    QString error;
    EXPECT_FALSE(backups.ensureBackup(temp.path() + QStringLiteral("/none.xml"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed backup must not leave an empty or half-written file, which would later be listed as
    // a copy.
    EXPECT_TRUE(QDir(backups.folder()).entryList(QDir::Files).isEmpty());
}


// The entries a deletion journals, found by the undo's own scanner, are exactly the bytes that
// libxml2's reading (the library store's ranges) finds: every fixture, and a library whose markup is
// odd but well-formed (comments and instructions between entries and items, a quoted '>' in a tag,
// references and CDATA in texts, a comment inside a key).
TEST(LibraryEntriesRead, TheEntriesAreTheBytesLibxml2Finds)
{
    QList<QByteArray> files;
    for (const QString& name : QDir(QStringLiteral(SONGSIEVE_FIXTURES)).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile file(QStringLiteral(SONGSIEVE_FIXTURES "/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        files << file.readAll();
    }
    // Added last, so that files.back() is this library when its tracks are checked by hand at the
    // end.
    files << QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<plist version=\"1.0\">\r\n<dict>\r\n"
        "\t<key>Tracks</key>\r\n\t<dict>\r\n"
        "\t\t<key>1</key>\r\n\t\t<dict note=\"a>b\">\r\n\t\t\t<key>Track ID</key><integer>1</integer>\r\n"
        "\t\t\t<key>Name</key><string>One &amp; <![CDATA[<two>]]></string>\r\n"
        "\t\t\t<key>Persist<!-- odd -->ent ID</key><string>AAAA000000000001</string>\r\n\t\t</dict>\r\n"
        "\t\t<!-- between entries -->\r\n\t\t<?keep this?>\r\n"
        "\t\t<key>2</key><dict><key>Track ID</key><integer>2</integer>"
        "<key>Persistent ID</key><string>aaaa000000000002</string></dict>\r\n"
        "\t\t<key>3</key>\r\n\t\t<dict>\r\n\t\t\t<key>Track ID</key><integer>3</integer>\r\n"
        "\t\t\t<key>Persistent ID</key><string>AAAA000000000003</string>\r\n\t\t</dict>\r\n"
        "\t</dict>\r\n"
        "\t<key>Playlists</key>\r\n\t<array>\r\n"
        "\t\t<dict>\r\n\t\t\t<key>Name</key><string>Mine &lt;3</string>\r\n"
        "\t\t\t<key>Playlist Persistent ID</key><string>BBBB000000000001</string>\r\n"
        "\t\t\t<key>Playlist Items</key>\r\n\t\t\t<array>\r\n"
        "\t\t\t\t<dict><key>Track ID</key><integer>3</integer></dict>\r\n"
        "\t\t\t\t<!-- between items -->\r\n"
        "\t\t\t\t<dict>\r\n\t\t\t\t\t<key>Track ID</key><integer>1</integer>\r\n\t\t\t\t</dict>\r\n"
        "\t\t\t\t<dict><key>Track ID</key><integer>3</integer></dict>\r\n"
        "\t\t\t</array>\r\n\t\t</dict>\r\n"
        "\t</array>\r\n</dict>\r\n</plist>\r\n");
    // The store's ranges include the white space in front of an entry, while the journal's bytes
    // begin at the tag. Only the front is trimmed, so a wrong end would still be noticed.
    auto trimmed = [](QByteArray bytes) {
        qsizetype from = 0;
        while (from < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes[from]))
            ++from;
        return bytes.mid(from);
    };
    int checked = 0;
    for (qsizetype f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(f);
        const QByteArray& bytes = files[f];
        QString error;
        const std::optional<LibraryStore> store = LibraryStore::loadBytes(bytes, &error);
        ASSERT_TRUE(store) << error.toStdString();
        const std::optional<LibraryEntries> entries = LibraryEntries::read(bytes, &error);
        ASSERT_TRUE(entries) << error.toStdString();
        for (TrackIndex t = 0; t < store->trackCount(); ++t) {
            const QString pid = store->fieldString(t, TrackField::PersistentId).trimmed();
            // A track is looked up by its persistent ID, so one without an ID, or one that shares
            // it with another track, has no single right answer and is left out.
            if (pid.isEmpty() || store->tracksWithPersistentId(pid).size() != 1)
                continue;
            const std::optional<TrackJournalEntry> entry = entries->entryOf(pid);
            ASSERT_TRUE(entry) << pid.toStdString();
            const ByteRange r = store->track(t).range;
            EXPECT_EQ(entry->entryBytes, trimmed(bytes.mid(r.begin, r.end - r.begin))) << pid.toStdString();
            QStringList expected, found;
            // Walks the playlists in file order and the items in order of position. Each row holds
            // the playlist index, position, name and item bytes. Comparing the two lists thus
            // checks order as well as content, and a track that stands twice in a playlist gives
            // two rows.
            for (size_t p = 0; p < store->playlists().size(); ++p) {
                const StoredPlaylist& playlist = store->playlists()[p];
                for (uint32_t k = 0; k < playlist.itemCount; ++k) {
                    const StoredPlaylistItem& item = store->items()[playlist.firstItem + k];
                    if (item.track == int32_t(t))
                        expected << QStringLiteral("%1 %2 %3 %4").arg(p).arg(k).arg(store->string(playlist.name),
                                                                                 QString::fromUtf8(trimmed(bytes.mid(item.range.begin, item.range.end - item.range.begin))));
                }
            }
            for (const PlaylistPlacement& placement : entry->playlists)
                found << QStringLiteral("%1 %2 %3 %4").arg(placement.playlistIndex).arg(placement.position).arg(placement.playlistName,
                                                                                                     QString::fromUtf8(placement.itemBytes));
            EXPECT_EQ(found, expected) << pid.toStdString();
            ++checked;
        }
    }
    // Guards against a test that passes without checking anything. The odd library has only 3
    // tracks, so the count can't be reached unless the fixtures were found and read.
    EXPECT_GT(checked, 100);
    // The odd library's own tracks, by hand: the first keeps its attribute, CDATA and comment.
    const std::optional<LibraryEntries> odd = LibraryEntries::read(files.back(), nullptr);
    ASSERT_TRUE(odd);
    // Asked for in lower case although the file has the ID in capitals, so the lookup must ignore
    // letter case. The entry also has a comment inside its Persistent ID key, which must not stop
    // the key from being recognised.
    const std::optional<TrackJournalEntry> one = odd->entryOf(QStringLiteral("aaaa000000000001"));
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->entryBytes.startsWith("<key>1</key>\r\n\t\t<dict note=\"a>b\">")) << one->entryBytes.toStdString();
    EXPECT_TRUE(one->entryBytes.endsWith("AAAA000000000001</string>\r\n\t\t</dict>")) << one->entryBytes.toStdString();
    ASSERT_EQ(one->playlists.size(), 1u);
    // The playlist holds tracks 3, 1 and 3, so track 1 is at position 1. The comment between the
    // items does not count.
    EXPECT_EQ(one->playlists[0].position, 1);
    EXPECT_EQ(one->playlists[0].playlistPersistentId, QStringLiteral("BBBB000000000001"));
    // The name is the decoded text, with the reference turned into a plain sign, while entry and
    // item bytes stay as written in the file.
    EXPECT_EQ(one->playlists[0].playlistName, QStringLiteral("Mine <3"));
    const std::optional<TrackJournalEntry> three = odd->entryOf(QStringLiteral("AAAA000000000003"));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->playlists.size(), 2u);
    // The same track stands twice in one playlist. Both places are recorded, or an undo would
    // bring back only one of them.
    EXPECT_EQ(three->playlists[0].position, 0);
    EXPECT_EQ(three->playlists[1].position, 2);
}

// Text between the elements of the track section or of an entry is no property list: the entries are
// not read (a deletion then stops before anything is deleted), wherever the text stands.
TEST(LibraryEntriesRead, TextBetweenElementsIsRefused)
{
    const QByteArray head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Tracks</key>\n";
    const QByteArray track = "<key>1</key><dict><key>Track ID</key><integer>1</integer>"
                             "<key>Persistent ID</key><string>AAAA000000000001</string></dict>";
    // Ends with the inner array still open. The cases below close the array, the playlist and the
    // outer array themselves.
    const QByteArray items = "<key>Playlists</key><array><dict><key>Name</key><string>P</string>"
                             "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer></dict>";
    const struct {
        const char* where;
        QByteArray file;
    } cases[] = {
        {"before the first entry", head + "<dict>stray" + track + "</dict>\n" + items + "</array></dict></array>\n</dict></plist>"},
        {"after the last entry", head + "<dict>" + track + "stray</dict>\n" + items + "</array></dict></array>\n</dict></plist>"},
        {"inside an entry", head + "<dict><key>1</key><dict><key>Track ID</key>x<integer>1</integer></dict></dict>\n</dict></plist>"},
    };
    for (const auto& c : cases) {
        QString error;
        // The third case puts the text between a key and its value, so the strictness also holds
        // within an entry and not just around the entries.
        EXPECT_FALSE(LibraryEntries::read(c.file, &error).has_value()) << c.where;
    }
    // The same pieces without the stray text. That this file is read shows that the refusals above
    // come from the text and not from another flaw in the pieces.
    const QByteArray good = head + "<dict>" + track + "</dict>\n" + items + "</array></dict></array>\n</dict></plist>";
    EXPECT_TRUE(LibraryEntries::read(good, nullptr).has_value());
}

} // namespace
} // namespace songsieve
