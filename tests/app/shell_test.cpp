// SPDX-License-Identifier: MIT
// The controller's life and shell: its first state, start-up, the application's questions, the
// menus and the web pages.
#include "support/controller_harness.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace songsieve;
using namespace songsieve::testing;

TEST(ControllerLife, StartsEmptyWithItsChannelBound)
{
    ControllerHarness h;
    AppController& c = h.c();
    // The lists must exist from the start, not just be empty: a null one fails here too.
    EXPECT_TRUE(c.list1 && c.list1->empty());
    EXPECT_TRUE(c.tableDataSource && c.tableDataSource->empty());
    ASSERT_TRUE(c.params);
    EXPECT_FALSE(c.params->issamename || c.params->issameartist || c.params->isignoredead);
    EXPECT_FALSE(c.params->playlist);
    EXPECT_EQ(c.playlistIndex, 1);
    EXPECT_EQ(c.progressSpan, 100);
    EXPECT_FALSE(c.progressTimer);
    EXPECT_EQ(c.queue.operationCount(), 0);

    // A message posted on the main thread is handled before the post returns.
    MessagePayload p;
    // The 3 sent as prg has to arrive in prc with no event loop run in between, which shows both
    // that the channel is connected and that the post is handled directly.
    p.prg = 3;
    c.channel->post(msg::progressx, p);
    EXPECT_EQ(c.prc, 3);
}

TEST(ControllerLife, AwakeFromNibLogsTheVersionFirstAndSetsTheAbout)
{
    ControllerHarness h(AppEnvironment{.version = QStringLiteral("2.5.1")});
    h.c().awakeFromNib(false);
    ASSERT_FALSE(h.fake.log->lines().isEmpty());
    EXPECT_EQ(h.fake.log->lines().first(), QStringLiteral("Songsieve 2.5.1"));
    EXPECT_EQ(h.outlets.aboutLabel->text(), QStringLiteral("Songsieve 2.5.1"));
    // Equality can be exact because the time comes from the fake clock, not from the system's.
    EXPECT_EQ(h.c().libraryModifiedDate, h.fake.clock->now());
}

TEST(ControllerLife, NoDocumentsFolderMeansNoLogFile)
{
    ControllerHarness h;
    EXPECT_FALSE(h.c().redirectNSLog());
    EXPECT_TRUE(h.fake.log->lines().isEmpty()); // without a message
}

TEST(ControllerLife, WorkerStillRunningWhenTheControllerGoes)
{
    auto h = std::make_unique<ControllerHarness>();
    // The worker uses both flags by reference from its own thread, hence the atomics, and hence
    // the wait for returned at the end, before they go out of scope.
    std::atomic<bool> go{false};
    std::atomic<bool> returned{false};
    h->workers.bodyFor = [&](const StartedWorker&) {
        // Waits in steps of a millisecond for the controller to be gone, at most 20000 of them, so
        // that a test that failed early does not leave the thread running for good.
        return [&](ScriptedWorker& self) {
            for (int i = 0; i < 20000 && !go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            MessagePayload p;
            p.prg = 1;
            self.post(msg::progressx, &p); // nobody handles it any more; it must not wait for ever
            returned = true;
        };
    };
    h->c().xmlStartClick();
    // The order matters: go is set only after the controller is destroyed. The other way round,
    // the post could still find a living controller and the test would show nothing.
    h->controller.reset();
    go = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return returned.load(); }, 10000));
}

TEST(Shell, MenuItemsFollowTheirButtons)
{
    struct Case {
        MenuItemRole item;
        bool searchEnabled, autoMarkEnabled, expected;
    };
    // The two buttons are set opposite to each other, so an item that followed the wrong one would
    // fail. Other is asked with both off and must still be on.
    const Case cases[] = {
        {MenuItemRole::Search, true, false, true},   {MenuItemRole::Search, false, true, false},
        {MenuItemRole::AutoMark, false, true, true}, {MenuItemRole::AutoMark, true, false, false},
        {MenuItemRole::Other, false, false, true},
    };
    for (const auto& tc : cases) {
        ControllerHarness h;
        h.outlets.searchButton->setEnabled(tc.searchEnabled);
        h.outlets.autoMarkButton->setEnabled(tc.autoMarkEnabled);
        EXPECT_EQ(h.c().validateMenuItem(tc.item), tc.expected) << int(tc.item);
    }
    // While a search runs the Search item is off, and back on when it is cancelled.
    ControllerHarness h;
    // The search is left running: no finishing message is delivered, so the item is off until the
    // cancel.
    h.search();
    EXPECT_FALSE(h.c().validateMenuItem(MenuItemRole::Search));
    h.c().cancelformButtonClick();
    EXPECT_TRUE(h.c().validateMenuItem(MenuItemRole::Search));
}

// The items that act on rows, Delete and Auto-mark rest while the table is empty: at start, while a
// search runs, after one that found nothing; they wake with the rows of a search that found some.
TEST(Shell, RowItemsAndTheirButtonsRestWhileTheTableIsEmpty)
{
    ControllerHarness h;
    // Takes the state of the row items, the Auto-mark button and the Delete button, in that order.
    auto expectState = [&](bool rowItems, bool autoMark, bool remove) {
        EXPECT_EQ(h.c().validateMenuItem(MenuItemRole::Rows), rowItems);
        EXPECT_EQ(h.outlets.autoMarkButton->isEnabled(), autoMark);
        EXPECT_EQ(h.outlets.deleteButton->isEnabled(), remove);
        EXPECT_TRUE(h.c().validateMenuItem(MenuItemRole::Other)); // the rest stay on throughout
    };
    h.c().setStatusLabel();
    expectState(false, false, false);

    // Two rows first, then none. The second round thus starts with a filled table and a marked
    // row, and shows that a new search turns everything off again.
    for (int rows : {2, 0}) {
        SCOPED_TRACE(rows);
        h.search();
        expectState(false, false, false); // the search has emptied the table
        h.deliver(msg::addFinish);
        for (int i = 0; i < rows; ++i) {
            // Both records get the group 1, so t0 and t1 arrive as copies of each other, one step2
            // message for each. In the round with 0 rows no step2 comes between addFinish and
            // buildFinish.
            TrackRecord r = TrackRecord::xmlInitial();
            r.name = QStringLiteral("t%1").arg(i);
            r.gid = QStringLiteral("1");
            MessagePayload p;
            p.record = makeTrack(r);
            h.deliver(msg::step2, &p);
        }
        h.deliver(msg::buildFinish);
        // With two rows the row items and Auto-mark wake, but Delete does not: no row is marked
        // yet.
        expectState(rows > 0, rows > 0, false);
        if (rows > 0) {
            // Ticks the checkbox of row 0, as a click in the table would; one marked row is enough
            // to turn Delete on.
            h.c().tableViewSetObjectValue(TrackValue(1), QStringLiteral("checkbox"), 0);
            expectState(true, true, true);
        }
    }
}

TEST(Shell, ReopenShowsTheMainWindowOnlyWhenNothingIsVisible)
{
    for (bool visible : {true, false}) {
        ControllerHarness h;
        // The answer is the argument handed back: true when a window is visible already, false
        // when the controller has brought up the main window itself.
        EXPECT_EQ(h.c().applicationShouldHandleReopen(visible), visible);
        EXPECT_EQ(h.outlets.mainWindow->frontCount, visible ? 0 : 1);
        // Reads the reverse of the argument because the outlet starts hidden: told that something
        // is visible, the controller leaves it so; told that nothing is, it shows it.
        EXPECT_EQ(h.outlets.mainWindow->isVisible(), !visible);
    }
    ControllerHarness h;
    EXPECT_TRUE(h.c().applicationShouldTerminate());
}

TEST(Shell, WindowsComeToTheFrontAndClose)
{
    ControllerHarness h;
    h.c().mainWindowMenuClick();
    EXPECT_EQ(h.outlets.mainWindow->frontCount, 1);
    h.c().aboutButtonClick();
    EXPECT_TRUE(h.outlets.aboutWindow->isVisible());
    // The handler is called directly, as no real window is there to close; hiding the window is
    // its work.
    h.c().windowWillClose(*h.outlets.aboutWindow);
    EXPECT_FALSE(h.outlets.aboutWindow->isVisible());
}

namespace {

// Keeps each anchor asked for, the empty one too. A list with one empty string therefore means the
// manual was opened without a section, and an empty list that it was not opened.
class RecordingManual : public ManualOutlet {
public:
    void showSection(const QString& anchor) override { shown << anchor; }
    QStringList shown;
};

} // namespace

TEST(Shell, WebPagesOnlyWhenTheSitesAreSetAndHelpFromTheManual)
{
    struct Case {
        // A pointer to the click handler, so that one loop can run the different buttons.
        void (AppController::*action)();
        bool sitesSet;
        QStringList opened;
        QStringList manualShown;
    };
    // The website opens its base address unchanged, while contact adds /contact.php?id=songsieve
    // to the maker's. Help opens no address with or without the sites set.
    const Case cases[] = {
        {&AppController::websiteButtonClick, true, {QStringLiteral("https://songs.test")}, {}},
        {&AppController::contactButtonClick, true, {QStringLiteral("https://maker.test/contact.php?id=songsieve")}, {}},
        {&AppController::helpButtonClick, true, {}, {QString()}},
        {&AppController::websiteButtonClick, false, {}, {}},
        {&AppController::contactButtonClick, false, {}, {}},
        {&AppController::helpButtonClick, false, {}, {QString()}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.sitesSet ? "sites set" : "no sites");
        // Left as it is, the environment has no site addresses, and the web buttons then open
        // nothing.
        AppEnvironment environment;
        if (tc.sitesSet) {
            environment.websiteBase = QStringLiteral("https://songs.test");
            environment.makerWebsiteBase = QStringLiteral("https://maker.test");
        }
        ControllerHarness h(environment);
        auto manual = std::make_shared<RecordingManual>();
        h.c().manualWindow = manual;
        (h.c().*tc.action)();
        EXPECT_EQ(h.fake.workspace->opened, tc.opened);
        EXPECT_EQ(manual->shown, tc.manualShown);
    }
    // Without a manual window (the console) Help does nothing.
    ControllerHarness h;
    // It must not fall back to a web page either, so the list of opened addresses stays empty.
    h.c().helpButtonClick();
    EXPECT_TRUE(h.fake.workspace->opened.isEmpty());
}
