// SPDX-License-Identifier: MIT
// The results table's widgets over a small fixture: the space bar, the context-menu rule, the mark
// box, the selection colours, and a model that follows the data source without copying it.
#include "session_fixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// Six rows in two groups of three; nothing marked.
TrackList sixRows()
{
    TrackList rows;
    // For i from 0 to 5 the rating equals i, rows 0 to 2 get group 1 and rows 3 to 5 group 2, and
    // row 4 alone is dead. Tests below count on these values, so a change here reaches their
    // expected tips, paths and marks.
    for (int i = 0; i < 6; ++i) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.name = QStringLiteral("Song %1").arg(i);
        r.artist = QStringLiteral("Artist");
        r.gid = QString::number(i < 3 ? 1 : 2);
        r.pid = QStringLiteral("PID%1").arg(i);
        r.location = QStringLiteral("/music/song%1.mp3").arg(i);
        r.rating = i % 6;
        r.isdead = i == 4;
        rows.push_back(makeTrack(r));
    }
    return rows;
}

// Without the demo library the session starts no script host and keeps the fake platform's own
// scripts and files; the rows come from setRows().
SessionOptions noLibrary()
{
    SessionOptions options;
    options.demoLibrary = false;
    return options;
}

// Row indexes come out in ascending order, so the expected lists have to be written in that order
// too.
std::vector<int> marks(const AppController& c)
{
    std::vector<int> rows;
    for (size_t i = 0; i < c.tableDataSource->size(); ++i)
        if ((*c.tableDataSource)[i]->checkbox)
            rows.push_back(int(i));
    return rows;
}

// The defaults describe a click that opened nothing. enabled has one entry for each item in menu
// order, with separators left out.
struct ShownMenu {
    bool shown = false;
    bool isOwnMenu = false;
    std::vector<bool> enabled;
};

// Right-clicks the table's viewport at a point and reports the menu that opened (then closes it).
ShownMenu rightClick(UiSession& s, QPoint at)
{
    ShownMenu result;
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The poll has to run while sendEvent() below is still busy: a menu run in its own event loop,
    // as QMenu::exec() does, returns only once it is closed. The timer therefore starts before the
    // event is sent and closes the menu itself. A menu that merely popped up would be missed,
    // because the timer is deleted as soon as sendEvent() returns.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first, so that no later tick can add the items a second time.
        timer->stop();
        result.shown = true;
        result.isOwnMenu = menu == s.table()->menu();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result.enabled.push_back(action->isEnabled());
        menu->close();
    });
    timer->start();
    QWidget* viewport = s.table()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // The callback holds a reference to result, so the timer must be gone before this function
    // returns.
    delete timer;
    return result;
}

// The point is in viewport coordinates, which is what the mouse events and rightClick() take.
QPoint rowPoint(UiSession& s, int row)
{
    const QModelIndex index = s.windows().model()->index(row, s.windows().model()->columnOf(QStringLiteral("name")));
    return s.table()->visualRect(index).center();
}

} // namespace

TEST(ResultsTable, SpaceBarTogglesTheMarksOfTheSelectedRows)
{
    UiSession s(noLibrary());
    s.setRows(sixRows());
    AppController& c = s.controller();
    auto* status = s.mainChild<QLabel>("statusBottomLabel");
    auto* deleteButton = s.mainChild<QPushButton>("deleteButton");
    (*c.tableDataSource)[1]->checkbox = true;
    s.table()->setFocus();
    // Row 1 is marked already, rows 0 and 2 are not. The first press has to mark the mixed
    // selection as a whole; flipping each row by itself would give {0, 2}.
    s.table()->selectRowsOnly({0, 1, 2});

    QTest::keyClick(s.table(), Qt::Key_Space);
    EXPECT_EQ(marks(c), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(status->text(), QStringLiteral("3 of 6 marked"));
    EXPECT_TRUE(deleteButton->isEnabled());

    // Now all three selected rows are marked, and the press, this time with Shift, clears them.
    // The status line then goes back from the tally of marks to the plain count of songs, and
    // Delete is disabled again.
    QTest::keyClick(s.table(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(marks(c), std::vector<int>{});
    EXPECT_EQ(status->text(), QStringLiteral("6 songs"));
    EXPECT_FALSE(deleteButton->isEnabled());

    // The selection stays, and the arrow keys still move it.
    EXPECT_EQ(s.table()->selectedRowIndexes(), (std::vector<int>{0, 1, 2}));
    s.table()->selectRowsOnly({3});
    QTest::keyClick(s.table(), Qt::Key_Down);
    EXPECT_EQ(s.table()->selectedRowIndexes(), std::vector<int>{4});
    // The controller's view of the table has to agree with the widget's selection after a move by
    // keyboard.
    EXPECT_EQ(c.tableview->selectedRow(), 4);
}

TEST(ResultsTable, RightClickSelectsTheRowUnderThePointerFirst)
{
    struct Case {
        const char* what;
        std::vector<int> before;
        int row; // -1: below the last row
        std::vector<int> after;
        bool ownMenu;
    };
    // A click on an unselected row replaces the selection, a click on a selected one keeps all of
    // it, and a click below the rows never changes it. The table's own menu opens whenever
    // something is selected afterwards: only the third case ends with nothing.
    const Case cases[] = {
        {"an unselected row", {0, 1}, 4, {4}, true},
        {"one of several selected rows", {0, 2}, 2, {0, 2}, true},
        {"below the last row, nothing selected", {}, -1, {}, false},
        {"below the last row, rows selected", {3}, -1, {3}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A new session for each case, so that no selection or menu state is carried over.
        UiSession s(noLibrary());
        s.setRows(sixRows());
        s.table()->selectRowsOnly(test.before);
        // For -1 the point is the centre of the last row moved down by three row heights, which is
        // past its lower edge.
        QPoint at = test.row >= 0 ? rowPoint(s, test.row) : rowPoint(s, 5) + QPoint(0, 3 * s.table()->rowHeight(5));
        // Below the viewport's edge the point would no longer test the empty area, so the window
        // must be tall enough for six rows and the gap.
        ASSERT_LT(at.y(), s.table()->viewport()->height());
        const ShownMenu menu = rightClick(s, at);
        ASSERT_TRUE(menu.shown);
        EXPECT_EQ(s.table()->selectedRowIndexes(), test.after);
        EXPECT_EQ(menu.isOwnMenu, test.ownMenu);
        ASSERT_FALSE(menu.enabled.empty());
        // In the empty case the menu that opens has nothing to choose; in the others each item can
        // be used.
        for (bool enabled : menu.enabled)
            EXPECT_EQ(enabled, test.ownMenu);
        // Looked at after the click as well, to show that the disabled menu is a separate one and
        // not the table's own with its items switched off.
        for (QAction* action : s.table()->menu()->actions())
            EXPECT_TRUE(action->isEnabled()) << "the table's own menu keeps its items enabled";
        if (test.row >= 0) {
            // With several rows selected the current one is the row clicked: for {0, 2} and a
            // click on row 2, that is 2, the last of the list.
            EXPECT_EQ(s.controller().tableview->selectedRow(), test.after.back());
        }
    }
}

TEST(ResultsTable, ClickingAMarkBoxTicksItsRowAndADoubleClickElsewherePlays)
{
    UiSession s(noLibrary());
    s.setRows(sixRows());
    AppController& c = s.controller();
    const QModelIndex box = s.windows().model()->index(2, s.windows().model()->columnOf(QStringLiteral("checkbox")));
    // The click goes to the viewport, since visualRect() gives viewport coordinates and the cells
    // are drawn there.
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, s.table()->visualRect(box).center());
    EXPECT_EQ(marks(c), std::vector<int>{2});
    EXPECT_EQ(s.mainChild<QLabel>("statusBottomLabel")->text(), QStringLiteral("1 of 6 marked"));

    // A double click on a box is two clicks on it, not a Play.
    QTest::mouseDClick(s.table()->viewport(), Qt::LeftButton, {}, s.table()->visualRect(box).center());
    // The filter keeps the scripts that contain a play command with a quoted argument; an empty
    // result means none was sent.
    EXPECT_TRUE(s.scripts().received().filter(QStringLiteral("play \"")).isEmpty());

    // A double click on the row's name plays the current row: the script reaches iTunes.
    const QModelIndex name = s.windows().model()->index(3, s.windows().model()->columnOf(QStringLiteral("name")));
    // The single click makes row 3 current before the double click, which plays the current row.
    QTest::mouseClick(s.table()->viewport(), Qt::LeftButton, {}, s.table()->visualRect(name).center());
    QTest::mouseDClick(s.table()->viewport(), Qt::LeftButton, {}, s.table()->visualRect(name).center());
    EXPECT_EQ(c.tableview->selectedRow(), 3);
    const QStringList plays = s.scripts().received().filter(QStringLiteral("play \""));
    // Exactly one script, so a double click must not play twice; the assertion also guards
    // plays[0] below.
    ASSERT_EQ(plays.size(), 1);
    // The script writes the path with colons: /music/song3.mp3 from the row becomes
    // :music:song3.mp3.
    EXPECT_TRUE(plays[0].contains(QStringLiteral(":music:song3.mp3"))) << qPrintable(plays[0]);
}

TEST(ResultsTable, SelectedRowsTakeTheSelectionColourOfTheMainWindowsState)
{
    UiSession s(noLibrary());
    s.setRows(sixRows());
    // One odd and one even row, as unselected rows alternate: row 0 is painted (237, 243, 254) and
    // row 3 white. The selection has to cover both backgrounds with the same colour.
    s.table()->selectRowsOnly({1, 4});
    const QColor active = s.cellColourAt(1, QStringLiteral("name"));
    EXPECT_NE(active, QColor(237, 243, 254));
    EXPECT_NE(active, QColor(Qt::white));
    // The rating, the dead-track image and the mark box are checked beside plain text, so that
    // each kind of cell takes the selection colour.
    for (const char* column : {"name", "rating", "dtrack", "checkbox"})
        EXPECT_EQ(s.cellColourAt(4, QString::fromLatin1(column)), active) << column;
    EXPECT_EQ(s.cellColourAt(0, QStringLiteral("name")), QColor(237, 243, 254));
    EXPECT_EQ(s.cellColourAt(3, QStringLiteral("rating")), QColor(Qt::white));

    // Another window becomes key: the selection turns to the inactive colour.
    s.controller().aboutButtonClick();
    QApplication::setActiveWindow(s.windows().aboutWindow());
    // The change of active window arrives through the event loop. A colour read before the main
    // window has lost its active state would still be the active one.
    ASSERT_TRUE(waitFor([&] { return !s.mainWindow()->isActiveWindow(); }, 5000));
    const QColor inactive = s.cellColourAt(1, QStringLiteral("name"));
    EXPECT_NE(inactive, active);
    EXPECT_NE(inactive, QColor(237, 243, 254));
    EXPECT_EQ(s.cellColourAt(4, QStringLiteral("rating")), inactive);
}

TEST(ResultsTable, ModelFollowsTheDataSourceAtReloadsAndRemovals)
{
    UiSession s(noLibrary());
    s.setRows(sixRows());
    AppController& c = s.controller();
    ui::ResultsModel* model = s.windows().model();

    // Rows handed over during a search show at the next reload.
    c.tableDataSource->push_back(makeTrack(TrackRecord::scriptInitial()));
    // The row is in the shared list already, but the model keeps its count of 6 until reloadData()
    // tells it to look again.
    EXPECT_EQ(model->rowCount(), 6);
    c.tableview->reloadData();
    EXPECT_EQ(model->rowCount(), 7);
    c.tableDataSource->pop_back();
    c.tableview->reloadData();

    // A reload with as many rows keeps the selection; a row removed during a deletion moves it.
    s.table()->selectRowsOnly({4});
    c.tableview->reloadData();
    EXPECT_EQ(s.table()->selectedRowIndexes(), std::vector<int>{4});
    // Holds on to the track itself, so that it can be recognised after its index has changed.
    const TrackRef kept = (*c.tableDataSource)[4];
    // The two calls have to enclose the erase, and both take the index from before the removal.
    // Row 1 lies above the selected row 4, so the selection moves to 3 and stays on the same
    // track.
    c.tableview->willRemoveRow(1);
    c.tableDataSource->erase(c.tableDataSource->begin() + 1);
    c.tableview->didRemoveRow(1);
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(s.table()->selectedRowIndexes(), std::vector<int>{3});
    EXPECT_EQ((*c.tableDataSource)[3], kept) << "the rows are the controller's own, never copies";
    EXPECT_EQ(model->index(3, model->columnOf(QStringLiteral("name"))).data().toString(), kept->name);
}

TEST(DesktopMenus, SearchAndAutoMarkFollowTheirButtons)
{
    struct Case {
        const char* action;
        const char* button;
    };
    const Case cases[] = {{"searchMenuitem", "searchButton"}, {"autoMarkMenuitem", "autoMarkButton"}};
    UiSession s(noLibrary());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.action);
        auto* action = s.mainWindow()->findChild<QAction*>(QString::fromLatin1(test.action));
        auto* button = s.mainChild<QPushButton>(test.button);
        ASSERT_TRUE(action);
        // The last step back to false shows that the menu item follows in both directions and is
        // not merely enabled once.
        for (bool enabled : {false, true, false}) {
            button->setEnabled(enabled);
            EXPECT_EQ(action->isEnabled(), enabled);
        }
    }
}

TEST(DesktopMenus, EditAndTrackItemsRestWhileTheTableIsEmpty)
{
    const char* const rowItems[] = {"selectAllMenuitem", "markSelectedMenuitem", "unmarkSelectedMenuitem",
                                    "markAllMenuitem", "unmarkAllMenuitem", "markNoneMenuitem",
                                    "nextMarkedMenuitem", "previousMarkedMenuitem", "playMenuitem",
                                    "showinFinderMenuitem", "notDuplicatesMenuitem"};
    UiSession s(noLibrary());
    // An ASSERT in here leaves the lambda only; the test goes on with its next state.
    auto expectRowItems = [&](bool enabled) {
        for (const char* name : rowItems) {
            auto* action = s.mainWindow()->findChild<QAction*>(QString::fromLatin1(name));
            ASSERT_TRUE(action) << name;
            EXPECT_EQ(action->isEnabled(), enabled) << name;
        }
        // The list of ignored groups is a window of its own, there with or without rows.
        EXPECT_TRUE(s.mainWindow()->findChild<QAction*>(QStringLiteral("ignoredGroupsMenuitem"))->isEnabled());
        EXPECT_EQ(s.mainChild<QPushButton>("autoMarkButton")->isEnabled(), enabled);
        // Expected disabled in all three states, since Delete depends on marks and sixRows() marks
        // nothing.
        EXPECT_FALSE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    };
    expectRowItems(false);
    s.setRows(sixRows());
    expectRowItems(true);
    // Emptying the table again shows that the items go back to rest, not just that they start that
    // way.
    s.setRows({});
    expectRowItems(false);
}

TEST(ResultsTable, ARowWhosePersistentIdIsSharedSaysSoInEveryCellsTip)
{
    UiSession s(noLibrary());
    TrackList rows = sixRows();
    // The counts 2 and 3 lead to the same text: the tip says that the ID is shared, not by how
    // many.
    rows[1]->pidShared = 2;
    rows[4]->pidShared = 3; // also dead
    s.setRows(std::move(rows));
    ui::ResultsModel* model = s.windows().model();
    const QString shared = QStringLiteral("This track's persistent ID is shared by another track: Songsieve will not delete it.");
    const auto tip = [&](int row, const char* column) {
        return model->index(row, model->columnOf(QLatin1String(column))).data(Qt::ToolTipRole).toString();
    };
    for (const char* column : {"checkbox", "name", "artist", "location", "rating"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(tip(1, column), shared);
        EXPECT_EQ(tip(4, column), shared);
    }
    EXPECT_EQ(tip(1, "dtrack"), shared);
    // Only the dead-track column has two things to say about row 4: the missing file comes first,
    // the shared ID on a second line. Row 1 is not dead and gets the shared line alone.
    EXPECT_EQ(tip(4, "dtrack"), QStringLiteral("The track's file is missing\n") + shared);
    // The other rows keep their tips: the text, the dead image's, none for the mark box.
    EXPECT_EQ(tip(0, "name"), QStringLiteral("Song 0"));
    EXPECT_EQ(tip(0, "checkbox"), QString());
    EXPECT_EQ(tip(0, "dtrack"), QString());
    // The warning is confined to the tip; the cell's text stays the song's name.
    EXPECT_EQ(model->index(1, model->columnOf(QStringLiteral("name"))).data().toString(), QStringLiteral("Song 1"));
}
