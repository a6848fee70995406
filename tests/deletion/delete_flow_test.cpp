// SPDX-License-Identifier: MIT
// The controller's delete flow: confirmation, the delayed start, the worker's messages, pruning.
#include "app/app_controller.h"

#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace songsieve {
namespace {

using testing::FakePlatform;
using testing::MemoryOutlets;

// The three constants are whole scripts, compared with what the fake received by full equality, so
// every space and line break in them counts. The first must be the only script sent when OK is
// clicked, the second counts the worker's runs, and the third must be the last script after a
// cancel.
const QString kStop = QStringLiteral("tell application \"iTunes\" to stop");
const QString kMute = QStringLiteral("tell application \"Finder\" \nset volume with output muted \nend tell");
const QString kUnmute = QStringLiteral("tell application \"Finder\" \nset volume without output muted \nend tell");

// Only the fixed start is matched, because the persistent ID follows it. A caller that needs to
// know which track is meant looks for the quoted ID in the rest of the script.
bool isTrackDelete(const QString& source)
{
    return source.startsWith(QStringLiteral("tell application \"iTunes\" to delete (tracks whose persistent ID is \""));
}

// The match stops at the opening quote of the path, so one script counts as one file handed to the
// Finder, whichever file it is.
bool isFileDelete(const QString& source)
{
    return source.startsWith(QStringLiteral("tell application \"Finder\" \nset file_to_delete to alias \""));
}

// One table row in short form. The gid is the group's number as text, and rows that stand next to
// each other with the same gid are copies of one song.
struct RowSpec {
    const char* name;
    const char* gid;
    bool marked;
};

// Derives the ID and the path from the name, so that a script can be traced back to its row: "A"
// gets the ID "PIDA" and the file /Users/me/Music/A.mp3. Rows that a test tells apart by their
// scripts therefore need different names.
TrackRef row(const RowSpec& spec)
{
    TrackRecord r = TrackRecord::scriptInitial();
    r.name = QString::fromUtf8(spec.name);
    r.gid = QString::fromUtf8(spec.gid);
    r.pid = QStringLiteral("PID") + r.name;
    r.location = QStringLiteral("/Users/me/Music/") + r.name + QStringLiteral(".mp3");
    r.checkbox = spec.marked;
    return makeTrack(r);
}

// The keeper of the library file, saying what a test wants: whether the file can be rewritten, and
// how each flush ends.
class FakeLibraryWriter : public LibraryWriter {
public:
    // With no value the file can be rewritten; with a value, that text is the reason why not.
    // flushFails works the same way for the outcome of a flush, so a fresh object stands for a
    // library that gives no trouble.
    std::optional<QString> cannotRewrite;
    std::optional<QString> flushFails;
    // The two counters tell how often the controller asked and how often it wrote. They start at
    // zero with each object, so a test that runs several cases makes a new writer for each of
    // them.
    int checks = 0;
    int flushes = 0;
    std::optional<QString> cannotRewriteReason() override
    {
        ++checks;
        return cannotRewrite;
    }
    std::optional<QString> flushNow() override
    {
        ++flushes;
        return flushFails;
    }
    // Reports the same outcome as a flush but leaves the flush counter alone, so asking for the
    // last error is never mistaken for another write.
    std::optional<QString> lastRewriteError() override { return flushFails; }
};

// Holds a controller wired to a fake platform and to outlets in memory, and records the name of
// each message the controller handles. Tests with a table of cases call TearDown and SetUp
// themselves to get a new controller per case, while the outlets live on and keep their alerts and
// check boxes unless a case resets them.
class DeleteFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // By default each script gets an answer, which counts as success. A test that wants iTunes
        // to refuse something installs its own handler and returns nullopt from it.
        fake.scripts->setHandler([](const QString&) { return ScriptValue::text(QString()); });
        controller = std::make_unique<AppController>(fake.platform(), AppEnvironment{});
        outlets.connect(*controller);
        controller->messageObserver = [this](QStringView name) { messages << name.toString(); };
    }

    void TearDown() override
    {
        // The queue has to be idle before the controller goes, as an operation still running would
        // otherwise work on an object that is being destroyed.
        controller->queue.waitUntilAllOperationsAreFinished();
        controller.reset();
    }

    // Appends to what the table already holds. A test that fills it twice on the same controller
    // has to clear it in between.
    void fill(const std::vector<RowSpec>& rows)
    {
        for (const auto& r : rows)
            controller->tableDataSource->push_back(row(r));
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto& r : *controller->tableDataSource)
            out << r->name;
        return out;
    }

    // A run ends with exactly one of these two messages. The list is searched as a whole, so it
    // must be cleared before a second run, or the end of the first would be taken for the end of
    // the second and the wait would return at once.
    bool ended() const
    {
        return messages.contains(QStringLiteral("deleteFinish")) || messages.contains(QStringLiteral("deleteCancel"));
    }

    // Delete, OK, and the run to the worker's final message.
    void deleteMarked()
    {
        // Both clicks return before anything is deleted, since the worker starts from a timer; the
        // event loop must run for the timer and the worker's messages to be served. The final
        // message does not prove that the queue is idle, so the queue is waited for as well before
        // a caller reads the results.
        controller->deleteButtonClick();
        controller->delConfOkButtonClick();
        ASSERT_TRUE(testing::runEventLoopUntil([&] { return ended(); }));
        controller->queue.waitUntilAllOperationsAreFinished();
    }

    // Members are destroyed in reverse order, so the platform and the outlets outlive the
    // controller that was built on them.
    FakePlatform fake;
    MemoryOutlets outlets;
    std::unique_ptr<AppController> controller;
    QStringList messages;
};

TEST_F(DeleteFlowTest, CancelOnTheSheetChangesNothing)
{
    fill({{"A", "1", true}, {"B", "1", false}});
    controller->deleteButtonClick();
    EXPECT_TRUE(outlets.delConfWindow->isVisible());
    EXPECT_EQ(outlets.delConfWindow->sheetCount, 1);

    controller->delConfCancelButtonClick();
    EXPECT_FALSE(outlets.delConfWindow->isVisible());
    EXPECT_FALSE(controller->myTimer);
    // The condition is never true, so this just lets the event loop run for 250 ms. The worker
    // would start 100 ms after OK, so a timer wrongly left running would have fired by then and
    // sent scripts.
    testing::runEventLoopUntil([] { return false; }, 250);
    EXPECT_TRUE(fake.scripts->received().isEmpty());
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    EXPECT_FALSE(controller->deletedSinceRead);
}

TEST_F(DeleteFlowTest, OkStopsITunesThenStartsTheWorkerOnceATenthOfASecondLater)
{
    fill({{"A", "1", true}, {"B", "1", false}, {"C", "1", false}});
    controller->deleteButtonClick();
    controller->delConfOkButtonClick();

    EXPECT_FALSE(outlets.delConfWindow->isVisible());
    // iTunes is stopped at once, within the click. The list holds nothing else yet, which shows
    // that the worker, whose scripts include the mute, has not begun.
    EXPECT_EQ(fake.scripts->received(), QStringList{kStop});
    ASSERT_TRUE(controller->myTimer);
    EXPECT_EQ(controller->myTimer->interval(), 100);
    EXPECT_TRUE(controller->myTimer->isActive());
    EXPECT_FALSE(outlets.progressWindow->isVisible()); // not before the timer fires

    ASSERT_TRUE(testing::runEventLoopUntil([&] { return ended(); }));
    // The timer is gone once it has done its work, which is what keeps the worker from being
    // started again on a later tick.
    EXPECT_FALSE(controller->myTimer);
    EXPECT_EQ(outlets.progressLabel->text(), QStringLiteral("Deleting..."));
    EXPECT_EQ(outlets.progressWindow->sheetCount, 1);
    EXPECT_FALSE(outlets.progressWindow->isVisible()); // closed by "deleteFinish"
    EXPECT_EQ(controller->progressBase, 0);
    EXPECT_EQ(controller->progressSpan, 100);

    // Well past further ticks of the timer: the worker ran once.
    testing::runEventLoopUntil([] { return false; }, 350);
    // A run of the worker mutes the sound once, so the count of this script is the count of runs.
    // The messages say the same: one deleteAddCount for the one marked row, then a single pruning
    // and a single end.
    EXPECT_EQ(fake.scripts->countReceived(kMute), 1);
    EXPECT_EQ(messages, (QStringList{"deleteAddCount", "deleteValidity", "deleteFinish"}));
    EXPECT_EQ(names(), (QStringList{"B", "C"}));
}

// The total is the number of marked rows when the deletion starts; deletedSinceRead tells whether
// the run changed the library since it was last read.
struct StartCase {
    const char* title;
    std::vector<RowSpec> rows;
    int total;
    bool deletedSinceRead;
};

// With two rows marked, the total is 2 and the progress ends at 2. With none marked, the run still
// goes through to its final message, but the total stays 0 and the flag is not set.
TEST_F(DeleteFlowTest, TheStartSizesTheDeletionAndFlagsTheNextRead)
{
    const std::vector<StartCase> cases = {
        {"two marked", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, 2, true},
        {"none marked", {{"A", "1", false}, {"B", "1", false}}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The first round tears down the controller that the framework has just set up, which
        // costs little and lets all rounds start alike. The messages are cleared before the new
        // controller starts, since deleteMarked looks for the final message in them.
        TearDown();
        messages.clear();
        SetUp();
        fill(c.rows);
        deleteMarked();
        EXPECT_EQ(controller->total, c.total);
        EXPECT_EQ(controller->prc, double(c.total));
        EXPECT_EQ(controller->deletedSinceRead, c.deletedSinceRead);
    }
}

TEST_F(DeleteFlowTest, ProgressCountsThirdsOfTheMarkedRows)
{
    fill({{"A", "1", true}, {"B", "1", true}, {"C", "1", true}, {"D", "2", false}});
    std::vector<double> shares;
    // Replaces the fixture's observer, so it has to record the names itself; without that,
    // deleteMarked would never see the end. The share is read while the message is handled, as the
    // progress moves on with the next row.
    controller->messageObserver = [this, &shares](QStringView name) {
        messages << name.toString();
        if (name == u"deleteAddCount")
            shares.push_back(controller->prc / controller->total);
    };
    deleteMarked();
    // D is not marked and adds no step, so there are three shares for three marked rows. The size
    // is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_DOUBLE_EQ(shares[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(shares[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(shares[2], 1.0);
}

struct FileCase {
    const char* title;
    bool fileCK;
    int fileScripts;
};

TEST_F(DeleteFlowTest, TheFileCheckBoxDecidesWhetherFilesGoToo)
{
    const std::vector<FileCase> cases = {{"box off", false, 0}, {"box on", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        messages.clear();
        // The fake is replaced after TearDown has destroyed the controller that used it and before
        // SetUp builds the next one on it. The list of received scripts thus starts anew, and the
        // counts below belong to one case only.
        fake = FakePlatform{};
        SetUp();
        fill({{"A", "1", true}, {"B", "1", false}, {"C", "1", true}});
        // B's file exists too, though B is not marked. With the box on, two file scripts rather
        // than three show that only the files of marked rows are sent to the Finder.
        for (const char* n : {"A", "B", "C"})
            fake.files->addFile(QStringLiteral("/Users/me/Music/%1.mp3").arg(QLatin1String(n)));
        outlets.delConfFileCK->setChecked(c.fileCK);

        deleteMarked();

        const QStringList sent = fake.scripts->received();
        EXPECT_EQ(int(std::count_if(sent.begin(), sent.end(), isFileDelete)), c.fileScripts);
        EXPECT_EQ(outlets.delConfFileCK->isChecked(), c.fileCK); // kept for the next deletion
    }
}

TEST_F(DeleteFlowTest, TheMergeCheckBoxDecidesWhetherTheHistoryGoesOver)
{
    // The start of the script that goes with carrying the history over. One is expected for each
    // of the two marked rows when the box is ticked, and none otherwise.
    const QString places = QStringLiteral("tell application \"iTunes\" \nset tplaces to {} \n");
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "box on" : "box off");
        TearDown();
        messages.clear();
        fake = FakePlatform{};
        SetUp();
        fill({{"A", "1", true}, {"B", "1", false}, {"C", "1", true}});
        outlets.delConfMergeCK->setChecked(ticked);

        deleteMarked();

        const QStringList sent = fake.scripts->received();
        EXPECT_EQ(int(std::count_if(sent.begin(), sent.end(), [&](const QString& s) { return s.startsWith(places); })),
                  ticked ? 2 : 0);
        // The table ends up empty with either setting: A and C are deleted, which leaves B alone
        // in its group, and the pruning takes it out as it is no longer a duplicate.
        EXPECT_EQ(names(), QStringList{});
    }
}

TEST_F(DeleteFlowTest, GroupsLeftWithOneRowAreRemovedAndTheRestKeepTheirMarks)
{
    // Group 1: two of three marked; group 2: one of three; group 3: nothing marked.
    fill({{"A", "1", true}, {"B", "1", true}, {"C", "1", false},
          {"D", "2", true}, {"E", "2", false}, {"F", "2", false},
          {"G", "3", false}, {"H", "3", false}});
    deleteMarked();

    // Group 1 is left with C alone, so C goes from the table as well. Group 2 still has E and F,
    // and group 3 was never touched, so these four rows stay in their old order.
    EXPECT_EQ(names(), (QStringList{"E", "F", "G", "H"}));
    for (const auto& r : *controller->tableDataSource)
        EXPECT_FALSE(r->checkbox) << r->name.toStdString();
    // showid alternates between "1" and "0" from group to group. It has to be worked out again
    // after the pruning, because the removal of group 1 moves the groups after it.
    QStringList shading;
    for (const auto& r : *controller->tableDataSource)
        shading << r->showid;
    EXPECT_EQ(shading, (QStringList{"1", "1", "0", "0"}));
    // With no mark left, the status line gives the number of songs instead of "x of y marked", and
    // the delete button is off because there is nothing to delete.
    EXPECT_EQ(outlets.statusBottomLabel->text(), QStringLiteral("4 songs"));
    EXPECT_FALSE(outlets.deleteButton->isEnabled());
}

TEST_F(DeleteFlowTest, CancelAfterTheFirstOfThreeMarkedRows)
{
    fill({{"A", "1", true}, {"B", "1", true}, {"C", "1", true}});
    // The cancel is clicked while the first deleteAddCount is handled, so exactly one row has gone
    // when the worker is told to stop.
    controller->messageObserver = [this](QStringView name) {
        messages << name.toString();
        if (name == u"deleteAddCount")
            controller->cancelButtonClick();
    };
    deleteMarked();

    // There is no deleteValidity between the two messages: a cancelled run ends without that step.
    // B and C stay in the table with their marks, so the user can go on from there.
    EXPECT_EQ(messages, (QStringList{"deleteAddCount", "deleteCancel"}));
    EXPECT_EQ(names(), (QStringList{"B", "C"}));
    EXPECT_TRUE(controller->tableDataSource->at(0)->checkbox && controller->tableDataSource->at(1)->checkbox);
    // The worker mutes the sound when it runs, so a cancel too must end with the script that turns
    // it on again.
    EXPECT_EQ(fake.scripts->received().last(), kUnmute);
    EXPECT_FALSE(outlets.progressWindow->isVisible());
    EXPECT_EQ(outlets.statusBottomLabel->text(), QStringLiteral("2 of 2 marked"));
    // Stopped, not failed: the two rows left were never tried.
    EXPECT_EQ(outlets.alerts->modals,
              QStringList{QStringLiteral("Stopped: 1 of 3 marked tracks deleted; the rest were not attempted.")});
}

struct NoCopyCase {
    const char* title;
    std::vector<RowSpec> rows;
    const char* text; // empty: the line is hidden
};

// A song keeps no copy when every row of its group is marked. In the first case groups 1 and 3 are
// marked throughout and D is left in group 2, which gives 2 songs. In the last case only the third
// row of the group is unmarked, so the whole group has to be looked at before it is counted.
TEST_F(DeleteFlowTest, TheSheetSaysHowManySongsWouldKeepNoCopy)
{
    const std::vector<NoCopyCase> cases = {
        {"two whole groups",
         {{"A", "1", true}, {"B", "1", true}, {"C", "2", true}, {"D", "2", false}, {"E", "3", true}, {"F", "3", true},
          {"G", "3", true}},
         "2 songs would keep no copy."},
        {"one whole group", {{"A", "1", false}, {"B", "1", true}, {"C", "2", true}, {"D", "2", true}},
         "1 song would keep no copy."},
        {"every group keeps a copy", {{"A", "1", true}, {"B", "1", false}, {"C", "2", false}, {"D", "2", true}}, ""},
        {"the last row of a group unmarked", {{"A", "4", true}, {"B", "4", true}, {"C", "4", false}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // All cases share one controller here, so the table is emptied by hand. Each case opens
        // the sheet and cancels it, which shows that the line is worked out anew at each opening
        // and does not keep the text of the case before.
        controller->tableDataSource->clear();
        fill(c.rows);
        controller->deleteButtonClick();
        EXPECT_TRUE(outlets.delConfWindow->isVisible());
        EXPECT_EQ(outlets.delConfNoCopyLabel->text(), QString::fromUtf8(c.text));
        // The first character of an empty C string is its terminating zero, so the comparison is
        // true exactly for the cases that expect no line.
        EXPECT_EQ(outlets.delConfNoCopyLabel->isHidden(), *c.text == 0);
        controller->delConfCancelButtonClick();
    }

    // The user still decides: OK deletes every marked row, whole groups too.
    controller->tableDataSource->clear();
    fill({{"A", "1", true}, {"B", "1", true}, {"C", "2", true}, {"D", "2", false}, {"E", "2", false}});
    deleteMarked();
    EXPECT_EQ(outlets.delConfNoCopyLabel->text(), QStringLiteral("1 song would keep no copy."));
    EXPECT_EQ(names(), (QStringList{"D", "E"}));
    EXPECT_TRUE(outlets.alerts->modals.isEmpty());
}

// The rows, the tracks whose deletion is to fail and the alerts that must follow. An empty alert
// list means that the run has to end in silence.
struct RefusedCase {
    const char* title;
    std::vector<RowSpec> rows;
    QStringList refused; // the names whose deletion iTunes refuses
    QStringList alerts;
};

TEST_F(DeleteFlowTest, TracksITunesRefusedToDeleteAreToldInAnAlert)
{
    const std::vector<RefusedCase> cases = {
        {"two of three",
         {{"A", "1", true}, {"B", "1", true}, {"C", "1", false}, {"D", "2", true}, {"E", "2", false}},
         {"B", "D"},
         {"2 of the 3 marked tracks could not be deleted from iTunes (the log file names them)."}},
        {"one of two", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, {"C"},
         {"1 of the 2 marked tracks could not be deleted from iTunes (the log file names it)."}},
        {"the only one", {{"A", "1", true}, {"B", "1", false}}, {"A"},
         {"The marked track could not be deleted from iTunes (the log file names it)."}},
        {"none refused", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        messages.clear();
        fake = FakePlatform{};
        SetUp();
        // The outlets are not rebuilt between the cases, so alerts of the case before would still
        // be in the list.
        outlets.alerts->modals.clear();
        const QStringList refused = c.refused;
        fake.scripts->setHandler([refused](const QString& source) -> std::optional<ScriptValue> {
            // The name is looked for together with the quotes around the ID, so "PIDA" could not
            // match a longer ID that starts the same way. Only the delete scripts are refused; the
            // others, such as the mute, still get their answer.
            for (const QString& name : refused)
                if (isTrackDelete(source) && source.contains(QStringLiteral("\"PID%1\"").arg(name)))
                    return std::nullopt; // iTunes answers with an error
            return ScriptValue::text(QString());
        });
        fill(c.rows);
        deleteMarked();

        // A refused track does not stop the run: the worker goes on with the next row and ends as
        // finished, not as cancelled.
        EXPECT_EQ(messages.last(), QStringLiteral("deleteFinish"));
        EXPECT_FALSE(outlets.progressWindow->isVisible()); // the sheet is closed before the alert
        EXPECT_EQ(outlets.alerts->modals, c.alerts);
        // The rows left over are those refused and those never marked, and only the former still
        // have their mark. In the last case there is nothing to loop over: A and C are deleted,
        // and B, then alone in its group, is pruned.
        for (const auto& r : *controller->tableDataSource)
            EXPECT_EQ(r->checkbox, refused.contains(r->name)) << r->name.toStdString(); // still marked
    }
}

struct ValidityCase {
    const char* title;
    QStringList gids;
    QStringList remainingGids;
    QStringList shading;
};

// Calls the pruning directly, without a deletion. In the case of the number that comes back, the 2
// is removed, the two pairs of 1 then stand next to each other, and all four rows are shaded as
// one group.
TEST_F(DeleteFlowTest, ValidityRemovesEverySingleRowGroupInOneBackwardPass)
{
    const std::vector<ValidityCase> cases = {
        {"singles inside and at the end", {"1", "1", "2", "3", "3", "4"}, {"1", "1", "3", "3"}, {"1", "1", "0", "0"}},
        {"single first", {"7", "8", "8"}, {"8", "8"}, {"1", "1"}},
        {"only singles", {"1", "2", "3"}, {}, {}},
        {"one row", {"5"}, {}, {}},
        {"empty", {}, {}, {}},
        {"nothing to prune", {"2", "2", "2", "9", "9"}, {"2", "2", "2", "9", "9"}, {"1", "1", "1", "0", "0"}},
        {"a number that comes back", {"1", "1", "2", "1", "1"}, {"1", "1", "1", "1"}, {"1", "1", "1", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        controller->tableDataSource->clear();
        // qPrintable points into a temporary that lives until the end of the full statement. That
        // is long enough, because row copies the text into a QString before it returns.
        for (const auto& g : c.gids)
            controller->tableDataSource->push_back(row({"x", qPrintable(g), false}));
        const int reloads = outlets.tableview->reloadCount;

        controller->validity();

        QStringList gids, shading;
        for (const auto& r : *controller->tableDataSource) {
            gids << r->gid;
            shading << r->showid;
        }
        EXPECT_EQ(gids, c.remainingGids);
        EXPECT_EQ(shading, c.shading);
        // The table view is reloaded once per call, however many rows went, and also when the
        // table is empty or nothing had to go.
        EXPECT_EQ(outlets.tableview->reloadCount, reloads + 1);
    }
}

struct CountCase {
    const char* title;
    std::vector<bool> marks;
    int count;
};

// Covers the ends of the list as well: with marks on the first and the last of four rows, the
// count must be 2.
TEST_F(DeleteFlowTest, CheckedCount)
{
    const std::vector<CountCase> cases = {
        {"empty", {}, 0}, {"none", {false, false}, 0}, {"first and last", {true, false, false, true}, 2},
        {"all", {true, true, true}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        controller->tableDataSource->clear();
        for (bool m : c.marks)
            controller->tableDataSource->push_back(row({"x", "1", m}));
        EXPECT_EQ(controller->getCheckedCount(), c.count);
    }
}

// The auto-mark window stays usable during a deletion: marking and drawing on this thread while the
// worker removes rows must never overlap a removal (run under ThreadSanitizer), and the table must
// end consistent with what iTunes was told.
TEST_F(DeleteFlowTest, MarkingAndDrawingWhileADeletionRuns)
{
    // 60 groups of three rows make 180 rows, enough for the marking to run many times between the
    // first removal and the last.
    const int groups = 60;
    for (int g = 1; g <= groups; ++g) {
        for (int k = 0; k < 3; ++k) {
            TrackRecord r = TrackRecord::scriptInitial();
            r.name = QStringLiteral("T%1-%2").arg(g).arg(k);
            // The ID is g * 16 + k in eight hexadecimal digits. Since k is below 16 it fills the
            // last digit alone, so no two rows share an ID: group 1 with k = 2 gives 18, or
            // "00000012", and group 60 with k = 0 gives 960, or "000003C0".
            r.pid = QStringLiteral("%1").arg(g * 16 + k, 8, 16, QLatin1Char('0')).toUpper();
            r.gid = QString::number(g);
            // Bit rate and length both rise with k (128, 192, 256 and 200, 201, 202), so no two
            // rows of a group tie. The highest bit rate and the longest length pick k = 2, and the
            // lowest bit rate picks k = 0, so the marks really move between the rounds below.
            r.bitrate = QString::number(128 + 64 * k);
            r.timev = 200 + k;
            r.location = QStringLiteral("/Users/me/Music/%1.mp3").arg(r.name);
            controller->tableDataSource->push_back(makeTrack(r));
        }
    }
    fake.scripts->setHandler([](const QString& source) {
        if (isTrackDelete(source))
            QThread::msleep(1); // iTunes takes its time, so the marking below interleaves
        return ScriptValue::text(QString());
    });
    controller->markItems(0, false); // keep the highest bit rate of each group
    ASSERT_GT(controller->getCheckedCount(), 0);

    controller->deleteButtonClick();
    controller->delConfOkButtonClick();
    int round = 0;
    // The condition does the interleaving: while the worker deletes, each call changes the marks
    // in one of three ways and then reads the table. It returns false after that work, so the loop
    // continues until the final message has come.
    ASSERT_TRUE(testing::runEventLoopUntil([&] {
        if (ended())
            return true;
        switch (round++ % 3) {
        case 0: controller->markItems(2, true); break;  // keep the longest
        case 1: controller->markItems(1, false); break; // keep the lowest bit rate
        default: controller->markNone(); break;
        }
        // Reads one cell of each row, as a drawing table would. The number of rows is asked for
        // again at every step, because a count taken before the loop would be wrong as soon as a
        // row had gone.
        for (int i = 0; i < controller->numberOfRowsInTableView(); ++i)
            (void)controller->tableViewObjectValue(QStringLiteral("name"), i);
        return false;
    }));
    controller->queue.waitUntilAllOperationsAreFinished();

    // A set, so that a track told twice to iTunes would count once here and show up as a
    // difference from the number of messages.
    QSet<QString> deletedPids;
    // Split at the quotes, the script has "iTunes" as field 1 and the persistent ID as field 3,
    // counting from zero.
    for (const auto& s : fake.scripts->received())
        if (isTrackDelete(s))
            deletedPids << s.section(QLatin1Char('"'), 3, 3);
    // Which tracks go depends on the timing, so no fixed number can be expected. Instead the
    // different IDs sent to iTunes, the progress messages and the rows taken out of the table view
    // must agree in number.
    EXPECT_EQ(messages.count(QStringLiteral("deleteAddCount")), deletedPids.size());
    EXPECT_EQ(int(outlets.tableview->removed.size()), deletedPids.size());
    EXPECT_EQ(outlets.tableview->removing, outlets.tableview->removed);
    // The reverse direction: a row still in the table must not be one that iTunes was told to
    // delete.
    for (const auto& r : *controller->tableDataSource)
        EXPECT_FALSE(deletedPids.contains(r->pid)) << r->name.toStdString();
    EXPECT_EQ(messages.last(), QStringLiteral("deleteFinish"));
}

TEST_F(DeleteFlowTest, ALibraryThatCannotBeRewrittenStopsTheDeletionBeforeItStarts)
{
    auto writer = std::make_shared<FakeLibraryWriter>();
    writer->cannotRewrite = QStringLiteral("the folder of the library file /m cannot be written: Read-only file system");
    // Set after the controller has been built and before OK is clicked, since the check is made at
    // that click.
    controller->platform.libraryWriter = writer;
    fill({{"A", "1", true}, {"B", "1", false}});
    controller->deleteButtonClick();
    controller->delConfOkButtonClick();

    EXPECT_EQ(writer->checks, 1);
    EXPECT_FALSE(outlets.delConfWindow->isVisible());
    EXPECT_FALSE(controller->myTimer);
    EXPECT_EQ(outlets.alerts->modals,
              QStringList{QStringLiteral("The library cannot be changed: the folder of the library file /m cannot be "
                                         "written: Read-only file system. Nothing was deleted.")});
    // More than twice the delay before the worker's start, so a deletion that had been scheduled
    // after all would show in the scripts, the queue or the messages.
    testing::runEventLoopUntil([] { return false; }, 250);
    EXPECT_TRUE(fake.scripts->received().isEmpty()); // iTunes not even stopped
    EXPECT_EQ(controller->queue.operationCount(), 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    EXPECT_TRUE(controller->tableDataSource->at(0)->checkbox);
    EXPECT_FALSE(controller->deletedSinceRead);
    EXPECT_EQ(writer->flushes, 0);
}

// flushFails is the reason the writer gives when it is asked to write, and flushes is how often it
// may be asked. The alerts are listed in the order in which they must appear.
struct SaveCase {
    const char* title;
    std::vector<RowSpec> rows;
    QStringList refused;
    bool stop; // cancelled after the first deletion
    std::optional<QString> flushFails;
    int flushes;
    QStringList alerts;
};

// The file is written once if at least one track was deleted, also after a cancel, and not at all
// if none was. The alert about saving comes after the one on refused or untried tracks, and it
// counts what was deleted, not what was marked: with C refused out of two, it speaks of 1 track.
TEST_F(DeleteFlowTest, TheDeletionIsWrittenAtItsEndAndAFailedRewriteIsTold)
{
    const QString reason = QStringLiteral("the library file /m/L.xml could not be rewritten: No space left on device");
    const std::vector<SaveCase> cases = {
        {"written", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, {}, false, std::nullopt, 1, {}},
        {"not written", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, {}, false, reason, 1,
         {"The deletion could not be saved: the library file /m/L.xml could not be rewritten: No space left on "
          "device. 2 tracks deleted from iTunes are still in its library file."}},
        {"not written, one refused", {{"A", "1", true}, {"B", "1", false}, {"C", "1", true}}, {"C"}, false, reason, 1,
         {"1 of the 2 marked tracks could not be deleted from iTunes (the log file names it).",
          "The deletion could not be saved: the library file /m/L.xml could not be rewritten: No space left on "
          "device. 1 track deleted from iTunes is still in its library file."}},
        {"nothing deleted, nothing to write", {{"A", "1", true}, {"B", "1", false}}, {"A"}, false, reason, 0,
         {"The marked track could not be deleted from iTunes (the log file names it)."}},
        {"stopped, not written", {{"A", "1", true}, {"B", "1", true}, {"C", "1", false}}, {}, true, reason, 1,
         {"Stopped: 1 of 2 marked tracks deleted; the rest were not attempted.",
          "The deletion could not be saved: the library file /m/L.xml could not be rewritten: No space left on "
          "device. 1 track deleted from iTunes is still in its library file."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        messages.clear();
        fake = FakePlatform{};
        SetUp();
        auto writer = std::make_shared<FakeLibraryWriter>();
        writer->flushFails = c.flushFails;
        controller->platform.libraryWriter = writer;
        outlets.alerts->modals.clear();
        const QStringList refused = c.refused;
        fake.scripts->setHandler([refused](const QString& source) -> std::optional<ScriptValue> {
            for (const QString& name : refused)
                if (isTrackDelete(source) && source.contains(QStringLiteral("\"PID%1\"").arg(name)))
                    return std::nullopt;
            return ScriptValue::text(QString());
        });
        // Cancels after the first deletion, as a click on the button would. Like any observer set
        // here, it must also keep the messages, as the wait for the end reads them.
        if (c.stop)
            controller->messageObserver = [this](QStringView name) {
                messages << name.toString();
                if (name == u"deleteAddCount")
                    controller->cancelButtonClick();
            };
        fill(c.rows);
        deleteMarked();

        EXPECT_EQ(messages.last(), c.stop ? QStringLiteral("deleteCancel") : QStringLiteral("deleteFinish"));
        EXPECT_EQ(writer->checks, 1);
        EXPECT_EQ(writer->flushes, c.flushes);
        EXPECT_EQ(outlets.alerts->modals, c.alerts);
        // The reason is remembered only if a write was tried. In the case where nothing was
        // deleted the writer would have failed too, but it was never asked, so no value may be
        // set.
        EXPECT_EQ(controller->libraryNotSaved, c.flushes > 0 ? c.flushFails : std::nullopt);
    }
}

// The reason is taken as it is, whatever it holds.
TEST(DeletionNotSavedText, NamesTheReasonAsItIsAndTheTracksStillInTheFile)
{
    // The reason holds "%1" and "%2", which QString::arg would take for places to fill if the
    // reason were inserted before the other values. The text must come out with both unchanged.
    const QString reason = QStringLiteral("cannot write /m/100%1 %2.xml");
    EXPECT_EQ(AppController::deletionNotSavedText(reason, 3),
              QStringLiteral("The deletion could not be saved: cannot write /m/100%1 %2.xml. 3 tracks deleted from "
                             "iTunes are still in its library file."));
    // With one track both the noun and the verb change: "1 track ... is" against "3 tracks ...
    // are".
    EXPECT_EQ(AppController::deletionNotSavedText(reason, 1),
              QStringLiteral("The deletion could not be saved: cannot write /m/100%1 %2.xml. 1 track deleted from "
                             "iTunes is still in its library file."));
}

// The sheet's question and its words on the undo: iTunes for a library, the folder for a music folder.
TEST_F(DeleteFlowTest, TheSheetSaysWhereTheTracksAreDeletedFrom)
{
    fill({{"A", "1", true}, {"B", "1", false}});
    controller->deleteButtonClick();
    EXPECT_EQ(outlets.delConfTitleLabel->text(), QStringLiteral("Delete the marked tracks from your iTunes library?"));
    EXPECT_TRUE(outlets.delConfInfoLabel->text().startsWith(
        QStringLiteral("The marked tracks are removed from the library and from every playlist.")));
    controller->delConfCancelButtonClick();

    // Changed on the running controller between two openings of the sheet, so the words have to be
    // chosen each time it opens and not once when the controller is made.
    controller->platform.musicFolder = QStringLiteral("/music");
    controller->deleteButtonClick();
    EXPECT_EQ(outlets.delConfTitleLabel->text(), QStringLiteral("Delete the marked tracks from the music folder?"));
    EXPECT_TRUE(outlets.delConfInfoLabel->text().startsWith(QStringLiteral("The marked tracks leave the music folder's list.")));
    EXPECT_FALSE(outlets.delConfInfoLabel->text().contains(QStringLiteral("iTunes")));
}

// The sheet tells what is about to go: the count and size of the marked tracks, the songs that
// would keep no copy (and a button to see them), and that the Trash box is still ticked.
TEST_F(DeleteFlowTest, TheSheetCountsTheMarkedTracksAndTheSongsLeftWithoutACopy)
{
    fill({{"A", "1", true}, {"B", "1", true}, {"C", "2", true}, {"D", "2", false}, {"E", "3", true}, {"F", "3", true},
          {"G", "3", true}});
    // 3,000,000 + 1,000,000 + 2,500,000 + 500,000 + 0 + 1,048,576 bytes of the marked ones (D not marked).
    const char* sizes[] = {"3000000", "1000000", "2500000", "9999999", "500000", "0", "1048576"};
    // The rows are shared objects, so setting the size through the table is enough. D gets the
    // largest size but no mark, and it would raise the total visibly if it were counted.
    for (size_t i = 0; i < 7; ++i)
        (*controller->tableDataSource)[i]->size = QString::fromLatin1(sizes[i]);
    controller->deleteButtonClick();
    // 8,048,576 bytes: 7.67... MiB, the smallest tenth above it.
    EXPECT_EQ(outlets.delConfCountLabel->text(), QStringLiteral("6 marked tracks, 7.7 MB in all."));
    EXPECT_EQ(outlets.delConfNoCopyLabel->text(), QStringLiteral("2 songs would keep no copy."));
    EXPECT_FALSE(outlets.delConfShowNoCopyButton->isHidden());
    EXPECT_TRUE(outlets.delConfFileNoteLabel->isHidden());

    // Show them: the sheet closes, and the rows of groups 1 and 3 are selected; nothing is deleted.
    controller->delConfShowNoCopyButtonClick();
    EXPECT_FALSE(outlets.delConfWindow->isVisible());
    // The positions of A and B and of E, F and G. C, at position 2, is marked but not selected,
    // because D remains as a copy of its song.
    EXPECT_EQ(outlets.tableview->selection, (std::set<int>{0, 1, 4, 5, 6}));
    EXPECT_FALSE(controller->myTimer);
    EXPECT_EQ(names().size(), 7);

    // Every song keeps a copy, and the Trash box is ticked from before: no button, and a note.
    (*controller->tableDataSource)[0]->checkbox = false;
    (*controller->tableDataSource)[4]->checkbox = false;
    (*controller->tableDataSource)[4]->size = QStringLiteral("104857");
    outlets.delConfFileCK->setChecked(true);
    controller->deleteButtonClick();
    // Marked now are B, C, F and G with 1,000,000 + 2,500,000 + 0 + 1,048,576 = 4,548,576 bytes.
    // That is about 4.34 MiB and is rounded up to 4.4, where rounding to the nearest tenth would
    // give 4.3. E's new size does not matter, as E is no longer marked.
    EXPECT_EQ(outlets.delConfCountLabel->text(), QStringLiteral("4 marked tracks, 4.4 MB in all."));
    EXPECT_TRUE(outlets.delConfNoCopyLabel->isHidden());
    EXPECT_TRUE(outlets.delConfShowNoCopyButton->isHidden());
    // The note depends on the state of the box at the moment the sheet opens. It was off at the
    // first opening, where the note was hidden.
    EXPECT_FALSE(outlets.delConfFileNoteLabel->isHidden());
    EXPECT_EQ(outlets.delConfFileNoteLabel->text(), QStringLiteral("Still ticked from your last deletion."));
    EXPECT_TRUE(outlets.delConfFileCK->isChecked());
    controller->delConfCancelButtonClick();
}

// After the deletion the summary says what went, which files went to the Trash, which had none and
// which stayed, and how to undo it.
TEST_F(DeleteFlowTest, TheSummarySaysWhatTheDeletionDid)
{
    fill({{"A", "1", true}, {"B", "1", false}, {"C", "2", true}, {"D", "2", false}, {"E", "3", true},
          {"F", "3", false}, {"G", "4", true}, {"H", "4", false}, {"I", "5", true}, {"J", "5", false}});
    // A's and I's files go to the Trash; C has no file; E's file stays (the Finder refuses it);
    // iTunes refuses to delete G.
    for (const char* n : {"A", "E", "G", "I"})
        fake.files->addFile(QStringLiteral("/Users/me/Music/%1.mp3").arg(QLatin1String(n)));
    // The handler gets its own handle on the fake disk, so that it can take a file away while a
    // script is being answered.
    auto files = fake.files;
    fake.scripts->setHandler([files](const QString& source) -> std::optional<ScriptValue> {
        if (source.contains(QStringLiteral("PIDG")))
            return std::nullopt;
        for (const char* n : {"A", "I"})
            if (source.contains(QStringLiteral("file_to_delete")) && source.contains(QStringLiteral(":%1.mp3").arg(QLatin1String(n))))
                files->removeFile(QStringLiteral("/Users/me/Music/%1.mp3").arg(QLatin1String(n)));
        return ScriptValue::text(QString());
    });
    outlets.deletionSummaryLabel->setHidden(true);
    outlets.delConfFileCK->setChecked(true);
    deleteMarked();
    EXPECT_FALSE(outlets.deletionSummaryLabel->isHidden());
    // Five rows were marked and G was refused, which leaves four. Their files add up to the same
    // number: 2 moved, 1 that had none and 1 that stayed.
    EXPECT_EQ(outlets.deletionSummaryLabel->text(),
              QStringLiteral("Deleted 4 of 5 marked tracks from iTunes: 2 files moved to the Trash, 1 had no file, "
                             "1 could not be moved. 1 could not be deleted (the log file names it). "
                             "To undo: Edit ▸ Undo Last Deletion."));
    // A row unmarked while the deletion ran is the user's change, not a failure: of the two marked
    // rows, one goes and one is taken out meanwhile.
    outlets.delConfFileCK->setChecked(false);
    // The table and the messages are both emptied for the second run on the same controller; the
    // old final message would end the wait too early.
    controller->tableDataSource->clear();
    messages.clear();
    fill({{"K", "6", true}, {"L", "6", false}, {"M", "7", true}, {"N", "7", false}});
    controller->messageObserver = [this](QStringView name) {
        messages << name.toString();
        if (name != u"deleteAddCount")
            return;
        // K's deletion sends the message, and M loses its mark while that is handled. M then
        // counts neither as deleted nor as failed, so the summary says "1 track" and not "1 of 2".
        for (const TrackRef& r : *controller->tableDataSource)
            if (r->name == QLatin1String("M"))
                r->checkbox = false; // before the worker reaches it
    };
    deleteMarked();
    EXPECT_EQ(outlets.deletionSummaryLabel->text(),
              QStringLiteral("Deleted 1 track from iTunes; their files stay where they are. To undo: Edit ▸ Undo Last "
                             "Deletion."));
}

// While the progress sheet is up, each refresh brings the sheet's count and the status line up to
// date with the rows that have gone; the search's count is the in-window one's.
TEST_F(DeleteFlowTest, EachRefreshShowsTheCountAndTheRowsLeft)
{
    fill({{"A", "1", true}, {"B", "1", false}, {"C", "2", true}, {"D", "2", false}, {"E", "2", true}});
    controller->setStatusLabel();
    EXPECT_EQ(outlets.statusBottomLabel->text(), QStringLiteral("3 of 5 marked"));
    // No worker runs in this test. The total, the removed row and the progress are set by hand, so
    // that each refresh can be looked at on its own.
    controller->total = 3;
    controller->showProgressWindow(ProgressBar::Sheet);
    EXPECT_EQ(outlets.progressCountLabel->text(), QStringLiteral("0 of 3 tracks"));
    EXPECT_FALSE(outlets.progressCountLabel->isHidden());
    // The worker has removed A, as it does, on the main thread.
    controller->tableDataSource->erase(controller->tableDataSource->begin());
    // The progress does not follow from the erased row by itself; both are changed here, as the
    // count on the sheet comes from the progress and the status line from the rows.
    controller->prc = 1;
    controller->updateProgress();
    EXPECT_EQ(outlets.progressCountLabel->text(), QStringLiteral("1 of 3 tracks"));
    EXPECT_EQ(outlets.statusBottomLabel->text(), QStringLiteral("2 of 4 marked"));
    controller->closeProgressWindow(ProgressBar::Sheet);
    EXPECT_TRUE(outlets.progressCountLabel->isHidden());

    // A second phase with its own total, shown in the window. Its count goes to another label, and
    // the status line does not change because the table does not.
    controller->total = 12345;
    controller->showProgressWindow(ProgressBar::InWindow);
    controller->prc = 1234;
    controller->updateProgress();
    EXPECT_EQ(outlets.formprogressCountLabel->text(), QStringLiteral("1,234 of 12,345 tracks"));
    EXPECT_EQ(outlets.progressCountLabel->text(), QStringLiteral("1 of 3 tracks")); // the sheet's is left alone
    EXPECT_EQ(outlets.statusBottomLabel->text(), QStringLiteral("2 of 4 marked"));
    controller->closeProgressWindow(ProgressBar::InWindow);
    EXPECT_TRUE(outlets.formprogressCountLabel->isHidden());
}

// Each tally is given by position: marked, deleted, whether files go too, files moved, files
// missing, a sixth value that is 0 throughout, stopped, and a music folder if present. The
// difference between marked and deleted reads as "could not be deleted" for a full run but as
// "Stopped before the other 3" when 2 of 5 went before a stop. The undo is not offered when
// nothing was deleted.
TEST(DeletionSummaryTexts, CountsInWords)
{
    struct Case {
        DeletionTally tally;
        const char* text;
    };
    const Case cases[] = {
        {{5, 5, false, 0, 0, 0, false},
         "Deleted 5 tracks from iTunes; their files stay where they are. To undo: Edit ▸ Undo Last Deletion."},
        {{1, 1, true, 1, 0, 0, false},
         "Deleted 1 track from iTunes: 1 file moved to the Trash. To undo: Edit ▸ Undo Last Deletion."},
        {{12345, 12345, true, 12000, 345, 0, false},
         "Deleted 12,345 tracks from iTunes: 12,000 files moved to the Trash, 345 had no file. "
         "To undo: Edit ▸ Undo Last Deletion."},
        {{5, 2, true, 0, 2, 0, true},
         "Deleted 2 of 5 marked tracks from iTunes: 0 files moved to the Trash, 2 had no file. Stopped before the "
         "other 3. To undo: Edit ▸ Undo Last Deletion."},
        {{2, 1, false, 0, 0, 0, true},
         "Deleted 1 of 2 marked tracks from iTunes; their files stay where they are. Stopped before the last one. "
         "To undo: Edit ▸ Undo Last Deletion."},
        {{3, 0, true, 0, 0, 0, false}, "Deleted 0 of 3 marked tracks from iTunes. 3 could not be deleted (the log "
                                       "file names them)."},
        // A music folder: no iTunes, and an undo only for files moved to the Trash.
        {{3, 3, true, 3, 0, 0, false, true},
         "Deleted 3 tracks from the music folder: 3 files moved to the Trash. To undo: Edit ▸ Undo Last Deletion."},
        {{2, 2, false, 0, 0, 0, false, true},
         "Deleted 2 tracks from the music folder; their files stay where they are, and the next scan lists them again."},
        {{2, 1, true, 1, 0, 0, true, true},
         "Deleted 1 of 2 marked tracks from the music folder: 1 file moved to the Trash. Stopped before the last one. "
         "To undo: Edit ▸ Undo Last Deletion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The expected texts hold a character outside ASCII in the menu path, so they have to be
        // decoded as UTF-8 for the comparison.
        EXPECT_EQ(deletionReportText(c.tally), QString::fromUtf8(c.text));
    }

    struct Count {
        double done;
        int total;
        const char* text;
    };
    // A fraction is cut off, so 2.5 of 3 shows as 2, and a track is not counted before it is done.
    // A total of 0 gives no text at all, since there would be nothing to compare with.
    const Count counts[] = {
        {12345, 100000, "12,345 of 100,000 tracks"},
        {0, 3, "0 of 3 tracks"},
        {2.5, 3, "2 of 3 tracks"},
        {150, 100, "100 of 100 tracks"}, // units past the phase's total are not shown past it
        {5, 0, ""},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppController::progressCountText(c.done, c.total), QString::fromUtf8(c.text));
    }
    // 4,200,000 bytes are just over 4 MiB (4,194,304), and as the size is rounded up to the next
    // tenth they show as 4.1. The words "in all" are left out for a single track.
    EXPECT_EQ(markedTotalsText(MarkedTotals{1, 4200000}), QStringLiteral("1 marked track, 4.1 MB."));
    // A total of 0 bytes still shows as 0.1 MB, the smallest size the text gives.
    EXPECT_EQ(markedTotalsText(MarkedTotals{32161, 0}), QStringLiteral("32,161 marked tracks, 0.1 MB in all."));
}

} // namespace
} // namespace songsieve
