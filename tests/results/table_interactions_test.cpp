// SPDX-License-Identifier: MIT
// Play, Show in Finder, the space bar and the context-menu rule.
#include "support/controller_fixture.h"
#include "platform/script_texts.h"
#include "results/table_interactions.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Covers what the user can do with rows in the table: mark them with the space bar, play or reveal
// the current one, and open the context menu. The space bar works on the whole selection, while
// play and reveal use the current row alone. Requests to the outside end in fakes that record the
// script text or the revealed path, so nothing is really played or shown. The context-menu rule is
// a plain function of the clicked row and the selection, and is tested without a controller.
TrackRef trackFile(const QString& location, bool marked = false)
{
    TrackRef r = rowInGroup(1);
    r->location = location;
    r->checkbox = marked;
    return r;
}

TEST(SpaceBar, TogglesTheSelectedRows)
{
    struct Case { QString before; std::vector<int> selection; QString after; };
    // One unmarked row in the selection is enough to mark them all; they are cleared only if every
    // selected row was marked. Rows outside the selection keep their marks, as in "x.x.x" with row
    // 2 selected.
    const Case cases[] = {
        {".x...", {0, 1, 3}, "xx.x."}, // one of three marked: all become marked
        {"xx.x.", {0, 1, 3}, "....."}, // all marked: all become unmarked
        {".x...", {3, 0, 1}, "xx.x."}, // the order of selecting does not matter
        {".x..x", {}, ".x..x"},
        {"x.x.x", {2}, "x...x"},
    };
    for (const Case& c : cases) {
        ControllerFixture f;
        for (QChar m : c.before)
            f.rows().push_back(trackFile(QString(), m == u'x'));
        f.outlets.tableview->select(c.selection);
        f.controller->tableviewSpacebar();
        EXPECT_EQ(f.marks(), c.after);
        // Holds for the empty selection too: no mark changes, but the table is reloaded and the
        // status line is set.
        EXPECT_EQ(f.outlets.tableview->reloadCount, 1);
        const int marked = int(c.after.count(u'x'));
        EXPECT_EQ(f.outlets.statusBottomLabel->text(),
                  marked ? QStringLiteral("%1 of 5 marked").arg(marked) : QStringLiteral("5 songs"));
        EXPECT_EQ(f.outlets.deleteButton->isEnabled(), marked > 0);
    }
}

TEST(SpaceBar, ReachesTheControllerAsAMessage)
{
    ControllerFixture f;
    f.rows() = {trackFile(QString()), trackFile(QString())};
    f.outlets.tableview->select({1});
    f.controller->channel->post(msg::tableviewSpacebar);
    // Read straight after the post, with no event loop run in between, so the message has to be
    // delivered synchronously here.
    EXPECT_EQ(f.marks(), ".x");

    // The first character decides: " a" counts and "a " does not. Empty text is no space bar
    // press, nor is a no-break space.
    EXPECT_TRUE(isSpacebarKey(u" "));
    EXPECT_TRUE(isSpacebarKey(u" a"));
    EXPECT_FALSE(isSpacebarKey(u""));
    EXPECT_FALSE(isSpacebarKey(u"a "));
    EXPECT_FALSE(isSpacebarKey(u"\u00a0"));
}

TEST(CurrentRow, PlayAndShowInFinderActOnTheRowSelectedLast)
{
    ControllerFixture f;
    for (int i = 0; i < 6; ++i)
        f.rows().push_back(trackFile(QStringLiteral("/Users/me/Music/t%1.mp3").arg(i)));
    f.rows()[5]->location = QStringLiteral("/Users/me/Music/Say \"Hi\".mp3");
    // Row 5 is selected last and so becomes the current one. Its quotes show the difference
    // between the two actions: the reveal gets the path as it is, the script an escaped form.
    f.outlets.tableview->select({2, 5});

    f.controller->showinFinderMenuClick();
    EXPECT_EQ(f.fakes.workspace->revealed, QStringList{"/Users/me/Music/Say \"Hi\".mp3"});

    f.controller->playMenuClick();
    f.controller->tableviewDoubleClick();
    // The POSIX path becomes a colon-separated one behind the volume name, and each quote gets a
    // backslash so that it does not end the script's string. The menu item and the double click
    // send the same text.
    const QString expected =
        QStringLiteral("tell application \"iTunes\" \nplay \"Macintosh HD:Users:me:Music:Say \\\"Hi\\\".mp3\" \nend tell");
    EXPECT_EQ(f.fakes.scripts->received(), (QStringList{expected, expected}));
    EXPECT_TRUE(f.fakes.log->lines().isEmpty()); // no answer from iTunes: nothing said
}

TEST(CurrentRow, NothingWithoutACurrentRow)
{
    for (int current : {-1, 3}) { // none, or a row that is gone
        ControllerFixture f;
        f.rows() = {trackFile(QStringLiteral("/a.mp3"))};
        // Set directly, because a selection made in the normal way would not leave the index
        // pointing past the single row.
        f.outlets.tableview->currentRow = current;
        f.controller->tableviewDoubleClick();
        f.controller->showinFinderMenuClick();
        EXPECT_TRUE(f.fakes.scripts->received().isEmpty());
        EXPECT_TRUE(f.fakes.workspace->revealed.isEmpty());
    }
}

TEST(ContextMenu, RowUnderThePointerIsSelected)
{
    struct Case { const char* what; int row; std::vector<int> before; std::vector<int> after; bool changed; bool enabled; };
    // A click on an unselected row replaces the selection, a click inside it keeps all of it, and
    // a click below the rows leaves it alone. The menu is enabled whenever the resulting selection
    // is not empty, even below the rows.
    const Case cases[] = {
        {"unselected row", 4, {1, 2}, {4}, true, true},
        {"one of several selected", 2, {1, 2, 7}, {1, 2, 7}, false, true},
        {"below the rows, nothing selected", -1, {}, {}, false, false},
        {"below the rows, rows selected", -1, {3, 5}, {3, 5}, false, true},
        {"row with nothing selected", 0, {}, {0}, true, true},
    };
    for (const Case& c : cases) {
        const ContextMenuDecision d = contextMenuDecision(c.row, c.before);
        EXPECT_EQ(d.selection, c.after) << c.what;
        EXPECT_EQ(d.selectionChanged, c.changed) << c.what;
        EXPECT_EQ(d.menuEnabled, c.enabled) << c.what;
    }
}

} // namespace
} // namespace songsieve::testing
