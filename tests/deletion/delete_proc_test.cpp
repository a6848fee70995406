// SPDX-License-Identifier: MIT
// The deletion worker on a real queue thread, reporting through the channel to this (main) thread.
#include "deletion/delete_proc.h"

#include "support/fake_platform.h"
#include "support/memory_outlets.h"
#include "platform/script_texts.h"

#include <gtest/gtest.h>

namespace songsieve {
namespace {

using testing::FakePlatform;
using testing::MemoryTableView;

// The fake platform's record is compared with these texts whole, so each space counts, even the
// one before a line break. The worker sends kMute before its first deletion and kUnmute after its
// last, also when no row is marked; an empty list gets neither.
const QString kMute = QStringLiteral("tell application \"Finder\" \nset volume with output muted \nend tell");
const QString kUnmute = QStringLiteral("tell application \"Finder\" \nset volume without output muted \nend tell");

// The ID goes into the text as it is, so a caller has to pass one without quotes or backslashes.
// The track's name plays no part: "PIDA" is the ID that row() derives from "A".
QString deleteTrackText(const QString& pid)
{
    return QStringLiteral("tell application \"iTunes\" to delete (tracks whose persistent ID is \"%1\")").arg(pid);
}

// The literal content is given already escaped, as the Finder must receive it.
QString deleteFileText(const QString& hfsLiteral)
{
    // An alias takes the volume name first and colons between folders, so /Users/me/Music/A.mp3 is
    // expected as Macintosh HD:Users:me:Music:A.mp3. The lock is taken off before the delete, and
    // the order of the two is part of what the tests compare.
    return QStringLiteral("tell application \"Finder\" \nset file_to_delete to alias \"%1\" \n"
                          "set locked of file_to_delete to false \ndelete file_to_delete \nend tell")
        .arg(hfsLiteral);
}

// The short form of a row in the case tables; row() derives the ID and the path from the name, so
// names within one list have to differ.
struct RowSpec {
    const char* name;
    bool marked;
};

// The expected scripts rest on this derivation: "A" gives the ID PIDA and the path
// /Users/me/Music/A.mp3. All rows made here share the group "1"; copyOf() overwrites that where a
// test needs several groups.
TrackRef row(const QString& name, bool marked)
{
    TrackRecord r = TrackRecord::scriptInitial();
    r.name = name;
    r.pid = QStringLiteral("PID") + name;
    r.location = QStringLiteral("/Users/me/Music/") + name + QStringLiteral(".mp3");
    r.checkbox = marked;
    r.gid = QStringLiteral("1");
    return makeTrack(r);
}

// Keeps the order of the list, so a comparison with the result checks where the rows stand as well
// as which ones are left.
QStringList names(const TrackList& list)
{
    QStringList out;
    for (const auto& r : list)
        out << r->name;
    return out;
}

// The worker runs on the queue's thread and changes the list that the fixture holds, while the
// dispatcher notes its messages on the main thread. A table test calls reset() and fill() before
// each run(); reset() leaves onMessage as it is, so a table that sets a hook has to clear it
// between cases.
class DeleteProcTest : public ::testing::Test {
protected:
    // Called by the test framework before each test and again by reset(), because a new
    // FakePlatform comes without this handler.
    void SetUp() override
    {
        // Every script answers, as iTunes and the Finder do when all goes well.
        fake.scripts->setHandler([](const QString&) { return ScriptValue::text(QString()); });
        // Name and list size are noted in one go, so messages[k] and sizesAtMessage[k] belong
        // together. The size is read while the message is handled, which shows whether a row had
        // left the list by then. The hook comes last and finds its message already noted.
        channel->setDispatcher([this](const WorkerMessage& m) {
            messages << m.name.toString();
            sizesAtMessage.push_back(int(list->size()));
            // Calling an empty std::function would throw, and most tests set no hook.
            if (onMessage)
                onMessage(m.name);
        });
    }

    // A fresh start for the next case of a table.
    void reset()
    {
        // The new fake has to be in place before SetUp() puts the answering handler on it; the
        // other way round the handler would go away with the old one.
        fake = FakePlatform{};
        SetUp();
        list->clear();
        messages.clear();
        sizesAtMessage.clear();
        // A new view starts with empty records. The worker asks for the view through a function
        // that reads this member, so the next run reports to the new one.
        view = std::make_shared<MemoryTableView>();
    }

    // Appends to what is there, so the list has to be empty for the indexes of a case to count
    // from 0.
    void fill(const std::vector<RowSpec>& rows)
    {
        for (const auto& r : rows)
            list->push_back(row(QString::fromUtf8(r.name), r.marked));
    }

    // Runs one deletion to its final message.
    void run(bool isDelFile, bool mergeHistory = false)
    {
        // The view is handed over as a function, which looks up the member at the time of the
        // call. With mergeHistory the worker first carries a marked copy's plays, rating, date and
        // playlist places over to the copy that is kept.
        auto worker = std::make_shared<DeleteProc>(WorkerContext{fake.platform(), channel}, list, isDelFile,
                                                   [this] { return view; }, DeleteProc::NotRecorded{}, mergeHistory);
        queue.addOperation(worker);
        // Messages are handled on this thread, so its event loop has to turn until one of the two
        // final messages is noted. If neither comes, the assertion leaves run() only: the calling
        // test goes on to its own checks.
        ASSERT_TRUE(testing::runEventLoopUntil([&] {
            return messages.contains(QStringLiteral("deleteFinish")) || messages.contains(QStringLiteral("deleteCancel"));
        }));
        // The final message can be handled before the operation has returned. Without this wait
        // the next case could replace the fake and clear the list under a worker that still uses
        // them.
        queue.waitUntilAllOperationsAreFinished();
    }

    FakePlatform fake;
    std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>();
    OperationQueue queue;
    std::shared_ptr<TrackList> list = std::make_shared<TrackList>();
    std::shared_ptr<MemoryTableView> view = std::make_shared<MemoryTableView>();
    QStringList messages;
    std::vector<int> sizesAtMessage;
    // Runs on the main thread after the message is noted; left empty, it is skipped.
    std::function<void(QStringView)> onMessage;
};

// A marked row whose path is not in existingFiles gets its track script but no file script, and it
// still leaves the list.
struct WalkCase {
    const char* title;
    std::vector<RowSpec> rows;
    bool isDelFile;
    QStringList existingFiles;
    QStringList scripts;       // every script the worker runs, in order
    QStringList remaining;     // the list afterwards
    // Positions count at the moment of each removal, not in the starting list. With A, B, C and
    // both A and C marked, A leaves 0; C has then moved from 2 to 1, which gives {0, 1}. Two
    // marked neighbours at the front give {0, 0}.
    std::vector<int> removed;  // indexes the table view was told about
    QStringList messages;
};

TEST_F(DeleteProcTest, WalksTheRowsOnceAndRemovesTheDeletedOnes)
{
    // One deleteAddCount comes for each removed row. A run over a non-empty list closes with
    // deleteValidity and deleteFinish, while an empty list goes straight to deleteFinish.
    const QString add = QStringLiteral("deleteAddCount"), validity = QStringLiteral("deleteValidity"),
                  finish = QStringLiteral("deleteFinish");
    const QString fileA = deleteFileText(QStringLiteral("Macintosh HD:Users:me:Music:A.mp3"));
    const std::vector<WalkCase> cases = {
        {"marked, unmarked, marked", {{"A", true}, {"B", false}, {"C", true}}, false, {},
         {kMute, deleteTrackText("PIDA"), deleteTrackText("PIDC"), kUnmute}, {"B"}, {0, 1},
         {add, add, validity, finish}},
        {"adjacent marked rows", {{"A", true}, {"B", true}, {"C", false}}, false, {},
         {kMute, deleteTrackText("PIDA"), deleteTrackText("PIDB"), kUnmute}, {"C"}, {0, 0},
         {add, add, validity, finish}},
        {"all marked", {{"A", true}, {"B", true}}, false, {},
         {kMute, deleteTrackText("PIDA"), deleteTrackText("PIDB"), kUnmute}, {}, {0, 0},
         {add, add, validity, finish}},
        {"nothing marked", {{"A", false}, {"B", false}}, false, {}, {kMute, kUnmute}, {"A", "B"}, {},
         {validity, finish}},
        {"empty list", {}, true, {}, {}, {}, {}, {finish}},
        {"files kept when not asked", {{"A", true}, {"B", false}}, false, {"/Users/me/Music/A.mp3"},
         {kMute, deleteTrackText("PIDA"), kUnmute}, {"B"}, {0}, {add, validity, finish}},
        {"files deleted, a missing one skipped", {{"A", true}, {"B", false}, {"C", true}}, true,
         {"/Users/me/Music/A.mp3", "/Users/me/Music/B.mp3"},
         {kMute, deleteTrackText("PIDA"), fileA, deleteTrackText("PIDC"), kUnmute}, {"B"}, {0, 1},
         {add, add, validity, finish}},
    };
    // The cases share one fixture, so whatever a case leaves behind has to be dropped by reset()
    // before the files of the next are added; added earlier, they would go with the old fake.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset();
        fill(c.rows);
        for (const auto& f : c.existingFiles)
            fake.files->addFile(f);

        run(c.isDelFile);

        // The order is compared too: a file script has to follow the script of its own track,
        // before the next track is touched.
        EXPECT_EQ(fake.scripts->received(), c.scripts);
        EXPECT_EQ(names(*list), c.remaining);
        // The view hears of an index twice, as removing and as removed, and both records have to
        // agree in number and order.
        EXPECT_EQ(view->removing, c.removed);
        EXPECT_EQ(view->removed, c.removed);
        EXPECT_EQ(messages, c.messages);
        // Each "deleteAddCount" is handled after its row has left the list.
        int expectedSize = int(c.rows.size());
        // Three rows with two marked give the sizes 2, 1, 1, 1 for the four messages. A message
        // handled before its row was gone would show 3 in the first place.
        for (int k = 0; k < messages.size(); ++k) {
            if (messages[k] == add)
                --expectedSize;
            EXPECT_EQ(sizesAtMessage[size_t(k)], expectedSize) << "at message " << k;
        }
    }
}

// Of 3 * (2 * kChunk + 1) rows a third is marked, which is one track more than two full chunks.
// The last chunk then holds a single track, and the positions have to stay right across two chunk
// borders.
TEST_F(DeleteProcTest, RowsAcrossSeveralChunksAreEachDeletedOnceAndRemovedWhereTheyAre)
{
    // Every third row marked: a little more than two chunks of tracks.
    const int n = 3 * (2 * DeleteProc::kChunk + 1);
    QStringList expectedScripts{kMute};
    QStringList expectedRemaining;
    std::vector<int> expectedRemoved;
    for (int k = 0; k < n; ++k) {
        const QString name = QString::number(k);
        const bool marked = k % 3 == 0;
        list->push_back(row(name, marked));
        if (marked) {
            expectedScripts << deleteTrackText(QStringLiteral("PID") + name);
            // Rows 0, 3, 6 ... are at 0, 2, 4 ... once the marked rows before them are gone.
            expectedRemoved.push_back(k - k / 3);
        } else {
            expectedRemaining << name;
        }
    }
    expectedScripts << kUnmute;
    // Checks the set-up itself: with fewer marked rows the run would not reach a third chunk, and
    // the test would pass without having tried one.
    ASSERT_GT(int(expectedRemoved.size()), 2 * DeleteProc::kChunk);

    run(false);

    // A track sent twice, or left out at a chunk border, would show here as a longer or shorter
    // list of scripts. The mute pair encloses the whole run, not each chunk.
    EXPECT_EQ(fake.scripts->received(), expectedScripts);
    EXPECT_EQ(names(*list), expectedRemaining);
    EXPECT_EQ(view->removed, expectedRemoved);
    EXPECT_EQ(messages.count(QStringLiteral("deleteAddCount")), int(expectedRemoved.size()));
}

TEST_F(DeleteProcTest, PutsThePidAndTheEscapedPathIntoTheScripts)
{
    TrackRecord r = TrackRecord::scriptInitial();
    r.checkbox = true;
    r.pid = QStringLiteral("0F1E2D3C4B5A6978");
    r.location = QStringLiteral("/Users/me/Music/say \"hi\" \\ bye.mp3");
    list->push_back(makeTrack(r));
    // Without this the worker would take the file for missing and send no Finder script at all.
    fake.files->addFile(r.location);

    run(true);

    EXPECT_EQ(fake.scripts->received(),
              (QStringList{kMute,
                           QStringLiteral("tell application \"iTunes\" to delete (tracks whose persistent ID is "
                                          "\"0F1E2D3C4B5A6978\")"),
                           deleteFileText(QStringLiteral("Macintosh HD:Users:me:Music:say \\\"hi\\\" \\\\ bye.mp3")),
                           kUnmute}));
    EXPECT_TRUE(list->empty());
}

// The value of remainingMarked is checked on the rows that are left, so it has no effect where
// remaining is empty. The field counted is the number of deleteAddCount messages.
struct FailureCase {
    const char* title;
    QString failingScript; // this one gives no result
    QStringList remaining;
    bool remainingMarked;
    int counted;
    QString logLine;
};

// Three marked rows, one script without a result. If the track script of B fails, A and C count,
// which makes 2, and B stays. If only B's file script fails, the track has left iTunes all the
// same, so all 3 count and no row is left.
TEST_F(DeleteProcTest, AFailedDeletionIsNotPassedOffAsDone)
{
    const QString add = QStringLiteral("deleteAddCount");
    const std::vector<FailureCase> cases = {
        {"iTunes keeps the track: the row stays marked, uncounted, and the walk goes on",
         deleteTrackText("PIDB"), {"B"}, true, 2, QStringLiteral("Could not delete track B (PIDB)")},
        {"the Finder keeps the file: the track is gone, so the row leaves",
         deleteFileText(QStringLiteral("Macintosh HD:Users:me:Music:B.mp3")), {}, false, 3,
         QStringLiteral("Could not delete file /Users/me/Music/B.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset();
        fill({{"A", true}, {"B", true}, {"C", true}});
        for (const char* n : {"A", "B", "C"})
            fake.files->addFile(QStringLiteral("/Users/me/Music/%1.mp3").arg(QLatin1String(n)));
        // Has to come after reset(), which replaces the fake and would drop the answer.
        fake.scripts->answer(c.failingScript, std::nullopt);

        run(true);

        EXPECT_EQ(names(*list), c.remaining);
        for (const auto& r : *list)
            EXPECT_EQ(r->checkbox, c.remainingMarked);
        EXPECT_EQ(messages.count(add), c.counted);
        // A failure in the middle changes nothing about the end of the run: the same two messages
        // close it.
        EXPECT_EQ(messages.mid(messages.size() - 2), (QStringList{"deleteValidity", "deleteFinish"}));
        EXPECT_TRUE(fake.log->contains(c.logLine)) << fake.log->lines().join('\n').toStdString();
        // C comes after the failing B, so its script shows that the walk went on. The unmute
        // script still has to come last, or the sound would stay off after a failure.
        EXPECT_EQ(fake.scripts->countReceived(deleteTrackText("PIDC")), 1);
        EXPECT_EQ(fake.scripts->received().last(), kUnmute);
    }
}

// The cancel arrives while the first deleteAddCount is handled, and the worker has to notice it
// before it takes B. A is gone by then, B and C keep their marks for a later run, the sound comes
// back on, and deleteCancel takes the place of both deleteValidity and deleteFinish.
TEST_F(DeleteProcTest, CancelAfterTheFirstOfThreeMarkedRows)
{
    fill({{"A", true}, {"B", true}, {"C", true}});
    onMessage = [this](QStringView name) {
        if (name == u"deleteAddCount")
            queue.cancelAllOperations(); // the progress sheet's cancel button
    };

    run(false);

    EXPECT_EQ(fake.scripts->received(), (QStringList{kMute, deleteTrackText("PIDA"), kUnmute}));
    EXPECT_EQ(names(*list), (QStringList{"B", "C"}));
    // If fewer than two rows were left, at() would throw instead of reading past the end.
    EXPECT_TRUE(list->at(0)->checkbox && list->at(1)->checkbox);
    EXPECT_EQ(messages, (QStringList{"deleteAddCount", "deleteCancel"}));
}

// An empty list alone would end with deleteFinish, so deleteCancel here shows that the cancel is
// looked at before the emptiness of the list. No script goes out, not even the mute.
TEST_F(DeleteProcTest, CancelledBeforeItStartsOnAnEmptyList)
{
    auto worker = std::make_shared<DeleteProc>(WorkerContext{fake.platform(), channel}, list, false);
    worker->cancel();
    worker->main(); // on this thread: every post is handled at once
    EXPECT_EQ(messages, (QStringList{"deleteCancel"}));
    EXPECT_TRUE(fake.scripts->received().isEmpty());
}

// The main thread rearranges the rows while iTunes deletes the first one: the row that was taken is
// the one removed, wherever it now stands, and nothing else is lost.
struct MoveCase {
    const char* title;
    // Run on the main thread while the script that deletes A is being answered.
    std::function<void(TrackList&)> meanwhile;
    QStringList remaining;
    std::vector<int> removed;
    // Counts deleted tracks, not removed rows: a row that is gone already still counts 1, though
    // the view is told of no index.
    int counted;
};

TEST_F(DeleteProcTest, RemovesTheRowItTookEvenIfItMoved)
{
    // The rotation turns A, B, C into B, C, A, so A has to be found again at 2. Removing at the
    // old index 0 would take out B, a row that nobody marked.
    const std::vector<MoveCase> cases = {
        {"moved to the end", [](TrackList& l) { std::rotate(l.begin(), l.begin() + 1, l.end()); },
         {"B", "C"}, {2}, 1},
        {"gone already", [](TrackList& l) { l.erase(l.begin()); }, {"B", "C"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        reset();
        fill({{"A", true}, {"B", false}, {"C", false}});
        // The worker calls this handler, while the list is rearranged on the main thread, hence
        // the detour through runOnMain(). The references to the case and the fixture stay valid
        // because run() waits for the queue before the next case begins.
        fake.scripts->setHandler([&](const QString& source) {
            if (source == deleteTrackText("PIDA"))
                channel->runOnMain([&] { c.meanwhile(*list); });
            return ScriptValue::text(QString());
        });

        run(false);

        EXPECT_EQ(names(*list), c.remaining);
        EXPECT_EQ(view->removed, c.removed);
        EXPECT_EQ(messages.count(QStringLiteral("deleteAddCount")), c.counted);
        EXPECT_EQ(messages.last(), QStringLiteral("deleteFinish"));
    }
}

} // namespace
} // namespace songsieve

namespace songsieve {
namespace {

// Starts from row() and overwrites what a merge compares. Stars count from 0 to 5 and the play
// count is kept as text; the date is ISO text in UTC. A row with dead set stands for a track whose
// file is missing.
TrackRef copyOf(const QString& name, const char* gid, bool marked, int playCount, int stars, const char* added, bool dead = false)
{
    TrackRef r = row(name, marked);
    r->gid = QString::fromLatin1(gid);
    r->playcount = QString::number(playCount);
    r->rating = stars;
    r->dateaddedv = QDateTime::fromString(QString::fromLatin1(added), Qt::ISODate);
    r->isdead = dead;
    return r;
}

// The script takes the parts of a local date and the seconds since midnight, so the UTC time is
// converted first and the test holds in any time zone. In a zone equal to UTC, 03:04:05 gives 3 *
// 3600 + 4 * 60 + 5 = 11045 seconds.
QString localDateScript(const QString& pid, const char* utc)
{
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toLocalTime();
    return scripts::setDateAdded(pid, local.date().year(), local.date().month(), local.date().day(),
                                 local.time().msecsSinceStartOfDay() / 1000);
}

// What a copy has to hand over is sent before its own delete script, since a history that could
// not be carried has to keep the copy in iTunes. A group without a usable kept copy has nothing to
// merge into, and its marked copies are just deleted.
TEST_F(DeleteProcTest, MergeCarriesTheHistoryOverToTheKeptCopyFirst)
{
    // Group 1: K kept, R and S go. Group 2: every copy marked. Group 3: the kept copy's file is missing.
    list->push_back(copyOf("K", "1", false, 3, 2, "2015-03-01T10:00:00Z"));
    list->push_back(copyOf("R", "1", true, 4, 4, "2010-01-02T03:04:05Z"));
    list->push_back(copyOf("S", "1", true, 0, 1, "2020-01-01T00:00:00Z"));
    list->push_back(copyOf("X", "2", true, 9, 5, "2001-01-01T00:00:00Z"));
    list->push_back(copyOf("Y", "2", true, 9, 5, "2001-01-01T00:00:00Z"));
    list->push_back(copyOf("D", "3", false, 1, 0, "2015-03-01T10:00:00Z", true));
    list->push_back(copyOf("E", "3", true, 9, 5, "2001-01-01T00:00:00Z"));
    // Group 4: the copy's persistent ID names another track too; iTunes keeps it, and its history.
    list->push_back(copyOf("F", "4", false, 1, 0, "2015-03-01T10:00:00Z"));
    list->push_back(copyOf("G", "4", true, 9, 5, "2001-01-01T00:00:00Z"));
    list->back()->pidShared = 2;
    // Refers to the same record as the list does, so after the run it shows what the worker wrote
    // into it.
    const TrackRef kept = (*list)[0];
    // R is twice in "Mix", at 2 and 5; S in no playlist without K.
    const QString placesOfR = scripts::playlistPlaces(QStringLiteral("PIDR"), QStringLiteral("PIDK"));
    // The answer is built from the inside out and reads {{{"Mix", {2, 5}}}}: a list around the
    // list of places, each place a playlist name with the positions in it.
    std::vector<ScriptValue> positions;
    positions.push_back(ScriptValue::integer(2));
    positions.push_back(ScriptValue::integer(5));
    std::vector<ScriptValue> place;
    place.push_back(ScriptValue::text(QStringLiteral("Mix")));
    place.push_back(ScriptValue::list(std::move(positions)));
    std::vector<ScriptValue> places;
    places.push_back(ScriptValue::list(std::move(place)));
    std::vector<ScriptValue> answer;
    answer.push_back(ScriptValue::list(std::move(places)));
    fake.scripts->answer(placesOfR, ScriptValue::list(std::move(answer)));
    // "Old" and "old" clash, but the only place to fill is in "Mix", whose name is there once, so
    // the merge goes ahead.
    std::vector<ScriptValue> playlistNames;
    for (const char* name : {"Music", "Mix", "Old", "old"})
        playlistNames.push_back(ScriptValue::text(QString::fromLatin1(name)));
    fake.scripts->answer(scripts::nonSmartUserPlaylistNames(), ScriptValue::list(std::move(playlistNames)));

    run(false, true);

    // The places are taken from the back, 5 before 2, so that filling one does not shift the
    // number of the next. Rating 80 is 4 stars at 20 each. S is compared with K as it stands after
    // R: 0 plays, 1 star against 4 and 2020 against 2010 change nothing, so only its places are
    // asked for.
    const QStringList expected = {
        kMute,
        placesOfR,
        scripts::nonSmartUserPlaylistNames(), // once, at the first place
        scripts::duplicateToPlaylist(QStringLiteral("PIDK"), QStringLiteral("Mix"), 5),
        scripts::duplicateToPlaylist(QStringLiteral("PIDK"), QStringLiteral("Mix"), 2),
        scripts::setPlayedCount(QStringLiteral("PIDK"), 7), // 3 + 4
        scripts::setRating(QStringLiteral("PIDK"), 80),      // 4 stars over 2
        localDateScript(QStringLiteral("PIDK"), "2010-01-02T03:04:05Z"),
        deleteTrackText("PIDR"),
        // S: nothing of it is higher, earlier or in a playlist; no plays to add.
        scripts::playlistPlaces(QStringLiteral("PIDS"), QStringLiteral("PIDK")),
        deleteTrackText("PIDS"),
        deleteTrackText("PIDX"),
        deleteTrackText("PIDY"),
        deleteTrackText("PIDE"),
        deleteTrackText("PIDG"),
        kUnmute,
    };
    EXPECT_EQ(fake.scripts->received(), expected);
    EXPECT_EQ(names(*list), (QStringList{"K", "D", "F"}));
    // The row in the list has to follow what iTunes was told, or the next merge would start from
    // the old 3 plays.
    EXPECT_EQ(kept->playcount, QStringLiteral("7"));
    EXPECT_EQ(kept->rating, 4);
    EXPECT_EQ(kept->dateaddedv, QDateTime::fromString(QStringLiteral("2010-01-02T03:04:05Z"), Qt::ISODate));
    EXPECT_EQ((*list)[1]->playcount, QStringLiteral("1")); // the dead kept copy took nothing
}

// AppleScript compares text without regard to case by default, so "Old" and "OLD" are one name to
// it and the right playlist cannot be told. The place is not carried, and R therefore stays in the
// list and in iTunes.
TEST_F(DeleteProcTest, ACopyInAPlaylistWhoseNameOthersShareStays)
{
    list->push_back(copyOf("K", "1", false, 3, 0, "2015-03-01T10:00:00Z"));
    list->push_back(copyOf("R", "1", true, 4, 0, "2016-01-01T00:00:00Z"));
    // The same nesting as in the merge above, here {{{"Old", {1}}}}.
    std::vector<ScriptValue> positions;
    positions.push_back(ScriptValue::integer(1));
    std::vector<ScriptValue> place;
    place.push_back(ScriptValue::text(QStringLiteral("Old")));
    place.push_back(ScriptValue::list(std::move(positions)));
    std::vector<ScriptValue> places;
    places.push_back(ScriptValue::list(std::move(place)));
    std::vector<ScriptValue> answer;
    answer.push_back(ScriptValue::list(std::move(places)));
    fake.scripts->answer(scripts::playlistPlaces(QStringLiteral("PIDR"), QStringLiteral("PIDK")), ScriptValue::list(std::move(answer)));
    std::vector<ScriptValue> playlistNames;
    for (const char* name : {"Old", "Mix", "OLD"})
        playlistNames.push_back(ScriptValue::text(QString::fromLatin1(name)));
    fake.scripts->answer(scripts::nonSmartUserPlaylistNames(), ScriptValue::list(std::move(playlistNames)));

    run(false, true);

    EXPECT_EQ(names(*list), (QStringList{"K", "R"}));
    // Places are handled before the play count, so giving up on the place leaves the 3 plays of K
    // untouched rather than raised to 7.
    EXPECT_EQ((*list)[0]->playcount, QStringLiteral("3"));
    const QStringList sent = fake.scripts->received();
    EXPECT_FALSE(sent.contains(deleteTrackText("PIDR")));
    EXPECT_FALSE(sent.contains(scripts::duplicateToPlaylist(QStringLiteral("PIDK"), QStringLiteral("Old"), 1)));
    EXPECT_TRUE(fake.log->contains(QStringLiteral("Could not carry the place in the playlist \"Old\", a name that more playlists "
                                                  "have, of track R (PIDR) over to K (PIDK); it was not deleted")));
}

// Two runs with the same pair, 3 plays in K and 4 in R. In the first iTunes refuses the sum, in
// the second it takes the sum and then refuses to delete R.
TEST_F(DeleteProcTest, ACopyWhoseHistoryCannotGoOverStaysAndPlaysAreNotCountedTwice)
{
    // The kept copy cannot take the play count: the copy stays, marked.
    list->push_back(copyOf("K", "1", false, 3, 0, "2015-03-01T10:00:00Z"));
    list->push_back(copyOf("R", "1", true, 4, 0, "2016-01-01T00:00:00Z"));
    fake.scripts->answer(scripts::setPlayedCount(QStringLiteral("PIDK"), 7), std::nullopt);
    run(false, true);
    EXPECT_EQ(names(*list), (QStringList{"K", "R"}));
    EXPECT_TRUE((*list)[1]->checkbox);
    // The row must not show 7 when iTunes did not take that number.
    EXPECT_EQ((*list)[0]->playcount, QStringLiteral("3"));
    EXPECT_FALSE(fake.scripts->received().contains(deleteTrackText("PIDR")));
    EXPECT_TRUE(fake.log->contains(QStringLiteral(
        "Could not carry the play count of track R (PIDR) over to K (PIDK); it was not deleted")));

    // iTunes does not delete the copy after its plays went over: the kept copy gets its own back.
    reset();
    list->push_back(copyOf("K", "1", false, 3, 0, "2015-03-01T10:00:00Z"));
    list->push_back(copyOf("R", "1", true, 4, 0, "2016-01-01T00:00:00Z"));
    // No other answer is changed, so setting the play count to 7 succeeds before this deletion
    // fails.
    fake.scripts->answer(deleteTrackText("PIDR"), std::nullopt);
    run(false, true);
    EXPECT_EQ(names(*list), (QStringList{"K", "R"}));
    EXPECT_EQ((*list)[0]->playcount, QStringLiteral("3"));
    const QStringList sent = fake.scripts->received();
    // The index is -1 when the script was never sent; the assertion below stops the test before
    // that would be used as a position.
    const qsizetype deleted = sent.indexOf(deleteTrackText("PIDR"));
    ASSERT_GE(deleted, 0);
    // The sum, the failed deletion and the old count have to follow one another directly. If K
    // kept 7 while R stayed with its 4, a second attempt would make 11 of 7 plays.
    EXPECT_EQ(sent.mid(deleted - 1, 3), (QStringList{scripts::setPlayedCount(QStringLiteral("PIDK"), 7), deleteTrackText("PIDR"),
                                                     scripts::setPlayedCount(QStringLiteral("PIDK"), 3)}));
}

} // namespace
} // namespace songsieve
