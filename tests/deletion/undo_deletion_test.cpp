// SPDX-License-Identifier: MIT
// A deletion through the real iTunes stand-in, recorded in the journal, then undone: the library file
// and the tracks' files as they were, or the undo refused or merged when the library changed since.
#include "deletion/delete_proc.h"
#include "deletion/deletion_journal.h"
#include "deletion/library_backups.h"
#include "deletion/plist_equal.h"
#include "deletion/undo_deletion.h"

#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "platform/system_services.h"
#include "platform/trash.h"
#include "support/controller_harness.h"
#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace songsieve {
namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with expected text also fails when the file is missing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, since opening a file for writing does not create them. The
    // tests rely on this for the library, the music files and the state folder alike.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion returns from this helper only: the test is marked failed but its body
    // goes on. The file is closed when `file` goes out of scope, so the bytes are there for
    // whoever reads the path next.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Three tracks of the fixture: items 1, 2 and 4 of "Library", "Music" and "Top Rated", and the two
// first items of "Road Trip".
const QString k1004 = QStringLiteral("2E44158BAE97BA94");
const QString k1006 = QStringLiteral("95E761D17731AF10");
const QString k1010 = QStringLiteral("7E62AA0A1DF9FD78");
// The persistent ID of the playlist "Road Trip", used to find and cut that playlist out of the
// library text.
const QString kRoadTrip = QStringLiteral("F3E6CA734305E986");

// A script runner in front of the stand-in that can look at the journal, or refuse, at a delete.
class WatchingRunner : public ScriptRunner {
public:
    explicit WatchingRunner(std::shared_ptr<ItunesHost> host) : host_(std::move(host)) {}
    std::optional<ScriptValue> run(const QString& source) override
    {
        // Only delete scripts are shown to `onDelete`; other scripts go straight to the host, as
        // does everything while `onDelete` is unset. When it returns false the host never sees the
        // script, so the track stays in the library and the caller gets no value, as for a failed
        // script.
        if (onDelete && ItunesHost::recognise(source) == std::optional(ScriptKind::DeleteTrack) && !onDelete(source))
            return std::nullopt;
        return host_->run(source);
    }
    std::function<bool(const QString& source)> onDelete; // false: the delete fails

private:
    std::shared_ptr<ItunesHost> host_;
};

// Gives each test its own temporary folder holding the library, the music files, the Trash and the
// state folder. `deleteTracks` and `undo` work on these same paths, so a test can change a file
// between the two calls to play an outside change.
class UndoDeletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture with its locations in this folder, and an empty file at each.
        QString text = QString::fromUtf8(readAll(QStringLiteral(SONGSIEVE_FIXTURES "/mark-delete-library.xml")));
        // The replacement is an encoded file URL, not a plain path, because it stands inside the
        // library's locations. It ends in a slash like the text it replaces, so the rest of each
        // location still follows on correctly.
        const QString root = QString::fromUtf8(QUrl::fromLocalFile(temp.path() + QStringLiteral("/m/")).toEncoded());
        text.replace(QStringLiteral("file:///MUSICROOT/"), root);
        // Pairs a persistent ID with the location later in the same dict. The lookahead stops the
        // match from running past a closing dict tag, so a dict without a location is not paired
        // with the location of the next one. The dot has to match line breaks because the two keys
        // stand on different lines.
        static const QRegularExpression entry(QStringLiteral(
            "<key>Persistent ID</key><string>([^<]*)</string>(?:(?!</dict>).)*<key>Location</key><string>([^<]*)</string>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        for (auto it = entry.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            const QString path = QUrl(match.captured(2)).toLocalFile();
            // Each file holds its own track's ID, so a file restored to another track's path would
            // show up as wrong content and not just as present.
            writeFile(path, "audio of " + match.captured(1).toUtf8());
            files.insert(match.captured(1), path);
        }
        library = temp.path() + QStringLiteral("/Music/iTunes Library.xml");
        writeFile(library, text.toUtf8());
        before = readAll(library);
        // Guards the pattern above: if it missed an entry, or two entries shared an ID and fell
        // together in the map, the count would not be 30 and the tests would run on less than they
        // claim.
        ASSERT_EQ(files.size(), 30);
        startHost();
    }

    void startHost()
    {
        // Builds a new host from the library file as it is now, and a new runner in front of it.
        // Any `onDelete` set before is gone afterwards, so a test has to set it after this call.
        HostOptions options;
        options.libraryFile = library;
        options.rewriteDelayMs = 0;
        options.trashFolder = trashFolder();
        options.keepScriptTexts = false;
        host = std::make_shared<ItunesHost>(options);
        ASSERT_TRUE(host->libraryLoaded());
        runner = std::make_shared<WatchingRunner>(host);
    }

    QString stateFolder() const { return temp.path() + QStringLiteral("/state/songsieve"); }
    QString trashFolder() const { return temp.path() + QStringLiteral("/Trash"); }

    Platform platform()
    {
        Platform p;
        // Scripts reach the host through the runner, while the library writer is the host itself.
        // Both must lead to the same host, or the deletes and the writing of the library file
        // would concern different libraries.
        p.scripts = runner;
        p.libraryWriter = host;
        p.files = std::make_shared<SystemFileSystem>();
        p.log = log;
        p.stateFolder = stateFolder();
        p.libraryBackups = backups;
        return p;
    }

    // Deletes the tracks of these persistent IDs (and their files) as the delete worker does.
    void deleteTracks(const QStringList& pids, bool withFiles = true, QString* notRecorded = nullptr)
    {
        // The list has a row for each of the 30 files, and only the wanted ones are checked. Rows
        // follow the sorted keys of the map, not the order of `pids`: k1004 (2E44...), then k1010
        // (7E62...), then k1006 (95E7...).
        auto list = std::make_shared<TrackList>();
        for (const QString& pid : files.keys()) {
            TrackRecord r = TrackRecord::scriptInitial();
            r.name = pid;
            r.pid = pid;
            r.location = files.value(pid);
            r.checkbox = pids.contains(pid);
            r.gid = QStringLiteral("1");
            list->push_back(makeTrack(r));
        }
        auto channel = std::make_shared<MessageChannel>();
        bool ended = false;
        channel->setDispatcher([&](const WorkerMessage& m) {
            // The flag stays set once either end message has come, so a later message cannot clear
            // it. A cancelled deletion counts as an end too, which keeps the wait below from
            // running on when the worker gives up.
            ended = ended || m.name == msg::deleteFinish || m.name == msg::deleteCancel;
        });
        OperationQueue queue;
        queue.addOperation(std::make_shared<DeleteProc>(WorkerContext{platform(), channel}, list, withFiles,
                                                        DeleteProc::TableViewSource{}, [&](const QString& text) {
                                                            if (notRecorded)
                                                                *notRecorded = text;
                                                        }));
        // The event loop has to run here so that the worker's messages can reach the dispatcher,
        // which sets `ended`.
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return ended; }));
        // The end message can arrive before the operation itself has returned. The worker's
        // callbacks hold references to locals of this function, so it must be done before they go
        // away.
        queue.waitUntilAllOperationsAreFinished();
        // Has the host write out what is pending, because the tests read the library file directly
        // after this call.
        host->flush();
    }

    UndoOutcome undo()
    {
        UndoRequest request;
        request.stateFolder = stateFolder();
        request.libraryFile = library;
        // The request carries plain pointers. The fixture owns both objects and outlives the call,
        // which returns its outcome directly.
        request.writer = host.get();
        request.backups = backups.get();
        return undoLastDeletion(request);
    }

    QStringList trashedNames() const
    {
        // Hidden and system entries are included so that a leftover of an unusual kind is counted
        // as well. A Trash folder that was never made gives an empty list, which suits the checks
        // for nothing trashed.
        return QDir(trashFolder() + QStringLiteral("/files")).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // Must stay declared before `backups`: members are initialised in order, and the initialiser
    // of `backups` calls `stateFolder()`, which reads the path of this folder.
    QTemporaryDir temp;
    QString library;
    QByteArray before;
    QMap<QString, QString> files; // persistent ID -> its file
    std::shared_ptr<ItunesHost> host;
    std::shared_ptr<WatchingRunner> runner;
    std::shared_ptr<testing::RecordingLog> log = std::make_shared<testing::RecordingLog>();
    std::shared_ptr<LibraryBackups> backups = std::make_shared<LibraryBackups>(stateFolder(), 5);
};

TEST_F(UndoDeletionTest, AnUndoneDeletionGivesBackTheLibraryAndEveryFile)
{
    // Both rounds share one state folder, so the second deletion is recorded in a journal that
    // already holds the first, undone one.
    for (const bool withFiles : {true, false}) {
        SCOPED_TRACE(withFiles ? "with files" : "tracks only");
        deleteTracks({k1004, k1006, k1010}, withFiles);
        const QByteArray deleted = readAll(library);
        ASSERT_FALSE(deleted.contains(k1004.toUtf8()));
        ASSERT_FALSE(deleted.contains(k1010.toUtf8()));
        ASSERT_EQ(trashedNames().size(), withFiles ? 3 : 0);
        // A copy of the file from before the deletion is kept beside the journal.
        ASSERT_FALSE(backups->list(library).isEmpty());
        EXPECT_EQ(readAll(backups->list(library).front()), before);

        const UndoOutcome outcome = undo();
        ASSERT_EQ(outcome.status, UndoOutcome::Status::Undone) << outcome.text().toStdString();
        EXPECT_EQ(outcome.library.tracksRestored, 3);
        EXPECT_EQ(outcome.library.itemsRestored, 11); // Library, Music and Top Rated 3 each, Road Trip 2
        EXPECT_FALSE(outcome.library.mergedWithChanges);
        // The part about the Trash appears only when files were moved there; a deletion of tracks
        // alone must not report "0 of 0".
        EXPECT_EQ(outcome.text().toStdString(),
                  (withFiles ? QStringLiteral("3 tracks put back into %1; 3 of 3 back from the Trash.").arg(library)
                             : QStringLiteral("3 tracks put back into %1.").arg(library))
                      .toStdString());

        std::string where;
        // Compared as property lists and not byte by byte, so a different order of keys in a dict
        // is accepted, while the order of items in a playlist still counts.
        EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;
        // Looks at all 30 files, so damage to one that was not deleted is found too.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(readAll(it.value()), "audio of " + it.key().toUtf8()) << it.value().toStdString();
        EXPECT_TRUE(trashedNames().isEmpty());
        // The Trash keeps a separate info record for each file; one left behind would describe a
        // file that is no longer there.
        EXPECT_TRUE(QDir(trashFolder() + QStringLiteral("/info")).entryList(QDir::Files).isEmpty());

        // Once only.
        EXPECT_EQ(undo().status, UndoOutcome::Status::NothingToUndo);
        // The next round compares its backup byte for byte with `before`, so this must be the file
        // as the undo wrote it, which need not have the bytes of the fixture.
        before = readAll(library);
        startHost(); // a new run
        backups = std::make_shared<LibraryBackups>(stateFolder(), 5);
    }
    // Both deletions are listed, undone, newest first.
    const std::vector<DeletionSummary> recorded = DeletionJournal(stateFolder()).deletions();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[0].undone && recorded[1].undone);
    // Index 0 is the second round, tracks only, hence no files; index 1 is the first round with
    // its three.
    EXPECT_EQ(recorded[0].filesTrashed, 0);
    EXPECT_EQ(recorded[1].filesTrashed, 3);
    EXPECT_EQ(recorded[1].trackCount, 3);
}

TEST_F(UndoDeletionTest, AnOutsideChangeRefusesOrMergesAndSaysWhich)
{
    deleteTracks({k1004, k1006, k1010});
    const QByteArray afterDeletion = readAll(library);

    // One of the tracks is in the library again: refused, and nothing is touched.
    QByteArray again = afterDeletion;
    // Finds the end of the Tracks dict, the one directly followed by the Playlists key. Inserting
    // at this offset, before the line break of the closing tag, makes the new entry the last one
    // inside Tracks.
    const qsizetype tracksEnd = again.indexOf("\n\t</dict>\n\t<key>Playlists</key>");
    ASSERT_GT(tracksEnd, 0);
    // The track number 9999 is new and the persistent ID is in lower case, while the refusal below
    // names it in upper case. The undo must therefore recognise a returned track by its persistent
    // ID, whatever the case of its letters.
    again.insert(tracksEnd, "\n\t\t<key>9999</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>9999</integer>\n"
                            "\t\t\t<key>Persistent ID</key><string>7e62aa0a1df9fd78</string>\n\t\t</dict>");
    writeFile(library, again);
    UndoOutcome outcome = undo();
    EXPECT_EQ(outcome.status, UndoOutcome::Status::Refused);
    EXPECT_EQ(outcome.text().toStdString(), "Nothing was undone: The library changed since the deletion: these "
                                            "persistent IDs are in it again: 7E62AA0A1DF9FD78.");
    // Exact bytes are compared here, since a refused undo must not even rewrite the file. The
    // deletion also stays undoable, which the second half of this test depends on.
    EXPECT_EQ(readAll(library), again);
    EXPECT_EQ(trashedNames().size(), 3);

    // The "Road Trip" playlist is gone: the tracks come back everywhere else, and the undo says so.
    const auto withoutRoadTrip = [](QByteArray bytes) {
        // Starts from the playlist's ID and widens to its whole dict: back to the nearest opening
        // tag at two tabs, forward to the closing one. Dicts nested deeper have more tabs and do
        // not match. The 10 is the length of the closing text: one line break, two tabs and seven
        // characters of tag.
        const qsizetype id = bytes.indexOf(kRoadTrip.toUtf8());
        const qsizetype from = bytes.lastIndexOf("\n\t\t<dict>", id);
        const qsizetype to = bytes.indexOf("\n\t\t</dict>", id) + 10;
        return bytes.remove(from, to - from);
    };
    writeFile(library, withoutRoadTrip(afterDeletion));
    outcome = undo();
    ASSERT_EQ(outcome.status, UndoOutcome::Status::UndonePartly) << outcome.text().toStdString();
    // Two tracks are named for the missing playlist, since k1004 was never in "Road Trip". They
    // come in the order of their IDs, 7E62... before 95E7....
    EXPECT_EQ(outcome.text().toStdString(),
              QStringLiteral("3 tracks put back into %1; 3 of 3 back from the Trash.\n"
                             "The library had changed since the deletion: the tracks were merged with those changes.\n"
                             "The playlist \"Road Trip\" (F3E6CA734305E986) is no longer in the library: track "
                             "7E62AA0A1DF9FD78 was not put back into it\n"
                             "The playlist \"Road Trip\" (F3E6CA734305E986) is no longer in the library: track "
                             "95E761D17731AF10 was not put back into it")
                  .arg(library)
                  .toStdString());
    std::string where;
    // The expected library is the original with the same playlist cut out, so this also proves
    // that the undo did not bring the playlist itself back.
    EXPECT_TRUE(samePlistText(withoutRoadTrip(before), readAll(library), &where)) << "differs at " << where;
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST_F(UndoDeletionTest, AFileInTheWayIsRefusedAndTheOthersComeBack)
{
    deleteTracks({k1004, k1006, k1010});
    // Written after the deletion, so the original path is free and gets a new file that the undo
    // must not overwrite.
    writeFile(files.value(k1006), "a new file");

    const UndoOutcome outcome = undo();
    ASSERT_EQ(outcome.status, UndoOutcome::Status::UndonePartly);
    EXPECT_EQ(outcome.text().toStdString(),
              QStringLiteral("3 tracks put back into %1; 2 of 3 back from the Trash.\n"
                             "Not back from the Trash: %2 (something is already at its original path)")
                  .arg(library, files.value(k1006))
                  .toStdString());
    EXPECT_EQ(readAll(files.value(k1006)), QByteArray("a new file"));
    EXPECT_EQ(readAll(files.value(k1004)), "audio of " + k1004.toUtf8());
    EXPECT_EQ(readAll(files.value(k1010)), "audio of " + k1010.toUtf8());
    // The refused one stays in the Trash, whole.
    ASSERT_EQ(trashedNames().size(), 1);
    EXPECT_EQ(readAll(trashFolder() + QStringLiteral("/files/") + trashedNames().front()), "audio of " + k1006.toUtf8());
    std::string where;
    // The library is whole again even for k1006: its entry returns although its file could not.
    EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;
}

TEST_F(UndoDeletionTest, EachTrackIsOnDiskInTheJournalBeforeItsDeleteScriptRuns)
{
    // At each delete, the journal as another program would read it from disk now; then the delete
    // fails, as if the program stopped right after the journal was written.
    QStringList seen;
    runner->onDelete = [&](const QString& source) {
        // A new journal object is opened at each delete so that the check sees what is on disk,
        // not what the worker holds in memory. The last undoable deletion is the one in progress,
        // since this test's state folder holds no other.
        DeletionJournal reader(stateFolder());
        const std::optional<DeletionSummary> last = reader.lastUndoable();
        if (last) {
            for (const TrackJournalEntry& e : reader.entries(last->id)) {
                // A track counts as seen only if the script about to run names it and its journal
                // entry already has both its library text and its file path, which is what an undo
                // needs.
                if (source.contains(e.persistentId) && e.entryBytes.contains("<key>Persistent ID</key><string>" + e.persistentId.toUtf8())
                    && e.filePath == files.value(e.persistentId))
                    seen << e.persistentId;
            }
        }
        return source.contains(k1004); // the other tracks fail
    };
    deleteTracks({k1004, k1006, k1010});
    // (The rows are in the order of their persistent IDs.)
    EXPECT_EQ(seen.join(QLatin1Char(' ')).toStdString(), QStringList({k1004, k1010, k1006}).join(QLatin1Char(' ')).toStdString());

    // The journal keeps only the track that went; the undo brings back just that one.
    const std::vector<DeletionSummary> recorded = DeletionJournal(stateFolder()).deletions();
    ASSERT_EQ(recorded.size(), 1u);
    // All three tracks were recorded before their scripts ran, but two deletes failed. Their
    // entries must no longer count, or the undo would try to restore tracks that never left the
    // library.
    EXPECT_EQ(recorded[0].trackCount, 1);
    EXPECT_TRUE(recorded[0].finished);
    const UndoOutcome outcome = undo();
    EXPECT_EQ(outcome.status, UndoOutcome::Status::Undone) << outcome.text().toStdString();
    EXPECT_EQ(outcome.library.tracksRestored, 1);
    std::string where;
    EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;
}

TEST_F(UndoDeletionTest, ADeletionStoppedPartWayLeavesTheTracksItHadNotReached)
{
    // The journal as a program that stopped right after deleting the first track leaves it: every
    // track of the chunk recorded, the first one gone with its file, no end.
    runner->onDelete = [&](const QString& source) { return source.contains(k1004); };
    deleteTracks({k1004, k1006});
    const QString journalFile = stateFolder() + QStringLiteral("/deletions.jsonl");
    QByteArray journal;
    // Takes the worker's complete journal and drops the lines written after the deletes: those for
    // tracks that were kept and the one for the end. The split leaves an empty piece after the
    // last line break, which is skipped.
    for (const QByteArray& line : readAll(journalFile).split('\n')) {
        if (!line.isEmpty() && !line.contains("\"kind\":\"kept\"") && !line.contains("\"kind\":\"finished\""))
            journal += line + '\n';
    }
    writeFile(journalFile, journal);
    // Confirms that the cut journal looks interrupted: without its "kept" line k1006 counts again,
    // giving 2 tracks instead of 1, and the deletion has no end.
    ASSERT_EQ(DeletionJournal(stateFolder()).deletions().front().trackCount, 2);
    ASSERT_FALSE(DeletionJournal(stateFolder()).deletions().front().finished);

    const UndoOutcome outcome = undo();
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Undone) << outcome.text().toStdString();
    // The journal alone cannot tell that k1006 was not deleted; the undo has to find it still in
    // the library. It must be reported and left alone, not refused like a track that came back and
    // not added twice.
    EXPECT_EQ(outcome.text().toStdString(),
              QStringLiteral("1 track put back into %1; 1 of 1 back from the Trash.\n"
                             "The deletion had stopped before 1 track, still in the library and left as it is: "
                             "95E761D17731AF10")
                  .arg(library)
                  .toStdString());
    std::string where;
    EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;
    EXPECT_EQ(readAll(files.value(k1004)), "audio of " + k1004.toUtf8());
}

TEST_F(UndoDeletionTest, AJournalThatCannotBeWrittenStopsTheDeletionBeforeAnyTrack)
{
    int deletes = 0;
    runner->onDelete = [&](const QString&) {
        ++deletes;
        // Would let each delete through, so a count of zero means that no delete script was sent,
        // not that one was turned down.
        return true;
    };
    const struct {
        const char* title;
        std::function<void()> spoil;
    } cases[] = {
        // No copy of the library can be kept either.
        {"the state folder's place is taken by a file", [&] { writeFile(stateFolder(), "not a folder"); }},
        // The copy is kept, the journal is not written.
        {"the journal's place is taken by a folder",
         [&] { QDir().mkpath(stateFolder() + QStringLiteral("/deletions.jsonl")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears what the previous case left before the next one spoils the folder; a file still
        // standing at the state folder's path would keep the second case from making its folder
        // there.
        QDir(temp.path() + QStringLiteral("/state")).removeRecursively();
        QFile::remove(temp.path() + QStringLiteral("/state"));
        c.spoil();
        deletes = 0;
        QString told;
        deleteTracks({k1004, k1006}, true, &told);
        EXPECT_EQ(deletes, 0);
        // Only the fixed start and end of the message are checked, because the reason in between
        // differs from case to case.
        EXPECT_TRUE(told.startsWith(QStringLiteral("The deletion could not be recorded so that it can be undone: ")))
            << told.toStdString();
        EXPECT_TRUE(told.endsWith(QStringLiteral(". Nothing more was deleted."))) << told.toStdString();
        EXPECT_TRUE(log->contains(told));
        EXPECT_EQ(readAll(library), before);
        EXPECT_TRUE(trashedNames().isEmpty());
        backups = std::make_shared<LibraryBackups>(stateFolder(), 5); // a new run
    }
}

// A music folder searched in place of a library: its deletion journalled the files it moved to the
// Trash, and Edit > Undo Last Deletion (offered for this folder only) brings them back.
TEST(MusicFolderUndo, TheMenuBringsTheFolderFilesBackFromTheTrash)
{
    QTemporaryDir temp;
    const QString music = temp.path() + QStringLiteral("/music");
    const QString state = temp.path() + QStringLiteral("/state/songsieve");
    const QString song = music + QStringLiteral("/Band/One.mp3");
    writeFile(song, "audio of one");
    const auto trashed = moveToTrash(song, temp.path() + QStringLiteral("/Trash"), QDateTime::currentDateTime());
    ASSERT_TRUE(trashed);
    ASSERT_FALSE(QFileInfo::exists(song));
    {
        // The inner scope closes this journal before the controller reads the same state folder.
        DeletionJournal journal(state);
        const DeletionId id = journal.beginDeletion(music, true);
        // The two empty fields are left so because a file found in a music folder has no library
        // entry to put back; the path is what the undo works with.
        journal.record(id, TrackJournalEntry{QStringLiteral("F0F0F0F0F0F0F0F0"), {}, {}, song});
        // The entry is flushed before the move is recorded, the same order in which a deletion
        // secures its entry before anything is lost.
        ASSERT_TRUE(journal.flush());
        ASSERT_TRUE(journal.recordFileTrashed(id, QStringLiteral("F0F0F0F0F0F0F0F0"), song, trashed->trashedPath,
                                              trashed->infoPath));
        ASSERT_TRUE(journal.finish(id));
    }

    testing::ControllerHarness h;
    AppController& c = h.c();
    c.platform.stateFolder = state;
    c.platform.musicFolder = temp.path() + QStringLiteral("/other");
    // The journal has an undoable deletion, but it belongs to another folder than the one now
    // open, so the menu must not offer it.
    EXPECT_FALSE(c.canUndoLastDeletion()) << "a deletion of another folder";
    c.platform.musicFolder = music;
    ASSERT_TRUE(c.canUndoLastDeletion());
    c.undoLastDeletionMenuClick();
    EXPECT_EQ(readAll(song), "audio of one");
    EXPECT_FALSE(QFileInfo::exists(trashed->trashedPath));
    // Comparing the whole list also proves that exactly one sheet was shown.
    EXPECT_EQ(h.outlets.alerts->sheets,
              QStringList{QStringLiteral("1 of 1 files back from the Trash into the music folder %1.\n\nThe results shown "
                                         "are from before the undo: search again to see the library as it is now.")
                              .arg(music)});
    EXPECT_FALSE(c.canUndoLastDeletion());
}

// While the stand-in still reads the library (the desktop shows its window first), the Edit menu does
// not ask which library file it keeps: that would wait for the reading. Once read, it does.
TEST(UndoMenuState, DoesNotWaitForALibraryStillBeingRead)
{
    // Begins as still loading; the test switches it over by hand, so no real reading or timing is
    // involved.
    struct Reading : LibraryReadiness {
        bool isLoading() const override { return loading; }
        bool loading = true;
    };
    struct Writer : LibraryWriter {
        std::optional<QString> cannotRewriteReason() override { return std::nullopt; }
        std::optional<QString> flushNow() override { return std::nullopt; }
        std::optional<QString> lastRewriteError() override { return std::nullopt; }
        QString libraryFilePath() override
        {
            // Counts the requests for the path, which is how the test notices a call that would
            // have to wait in the real program.
            ++asked;
            return file;
        }
        int asked = 0;
        QString file;
    };
    QTemporaryDir temp;
    const QString state = temp.path() + QStringLiteral("/state/songsieve");
    const QString library = temp.path() + QStringLiteral("/iTunes Library.xml");
    {
        DeletionJournal journal(state);
        const DeletionId id = journal.beginDeletion(library);
        journal.record(id, TrackJournalEntry{QStringLiteral("F0F0F0F0F0F0F0F0"), "<key>1</key><dict></dict>", {}, {}});
        ASSERT_TRUE(journal.flush());
        ASSERT_TRUE(journal.finish(id));
    }
    testing::ControllerHarness h;
    auto reading = std::make_shared<Reading>();
    auto writer = std::make_shared<Writer>();
    // The same path that the journal recorded, so once the reading is over nothing else stands in
    // the way of the undo.
    writer->file = library;
    h.c().platform.stateFolder = state;
    h.c().platform.libraryReadiness = reading;
    h.c().platform.libraryWriter = writer;
    EXPECT_FALSE(h.c().canUndoLastDeletion());
    // The answer "no" is not enough: it must be reached without asking the writer at all.
    EXPECT_EQ(writer->asked, 0);
    reading->loading = false;
    EXPECT_TRUE(h.c().canUndoLastDeletion());
    // Shows that the counter does work and that the answer now rests on the writer's path. How
    // often the controller asks is left open.
    EXPECT_GT(writer->asked, 0);
}

} // namespace
} // namespace songsieve
