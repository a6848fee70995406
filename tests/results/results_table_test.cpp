// SPDX-License-Identifier: MIT
// The results table's data source: cell values, the check-box edit, shading flags, status line.
#include "support/controller_fixture.h"
#include "results/results_table.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

TEST(RealignShowID, FlagFlipsAtEveryChangeOfGroupNumber)
{
    struct Case { std::vector<QString> gids; std::vector<QString> showids; };
    // The flag starts at "1" and flips wherever the group number differs from that of the row
    // above. Numbers are compared as integers: "12 " and "12" are one group, while "013" is 13 and
    // starts the next, giving 1, 1, 0.
    const Case cases[] = {
        {{"4", "4", "7", "7", "7", "9", "9"}, {"1", "1", "0", "0", "0", "1", "1"}},
        {{"1", "2", "1"}, {"1", "0", "1"}},
        {{"3"}, {"1"}},
        {{"12 ", "12", "013"}, {"1", "1", "0"}}, // read as integers
    };
    for (const Case& c : cases) {
        ControllerFixture f;
        for (const QString& gid : c.gids) {
            f.rows().push_back(rowInGroup(0));
            f.rows().back()->gid = gid;
            // A value that no case expects, so the flags compared below can come from nothing but
            // the realignment.
            f.rows().back()->showid = QStringLiteral("7");
        }
        f.controller->realignShowID();
        std::vector<QString> showids;
        for (const TrackRef& r : f.rows())
            showids.push_back(r->showid);
        EXPECT_EQ(showids, c.showids);
    }
    ControllerFixture empty;
    empty.controller->realignShowID();
    EXPECT_TRUE(empty.rows().empty());
}

TEST(StatusLine, FollowsTheCheckBoxEdits)
{
    ControllerFixture f;
    auto& o = f.outlets;
    // Integer division pairs the rows: i = 0 and 1 give group 1, i = 8 and 9 give group 5.
    for (int i = 0; i < 10; ++i)
        f.rows().push_back(rowInGroup(1 + i / 2));
    f.controller->setStatusLabel();
    EXPECT_EQ(o.statusBottomLabel->text(), "10 songs");
    EXPECT_FALSE(o.statusBottomLabel->isHidden());
    EXPECT_TRUE(o.autoMarkButton->isEnabled());
    EXPECT_FALSE(o.deleteButton->isEnabled());

    struct Step { TrackValue value; int row; const char* text; int marked; };
    // The steps build on each other, so their order matters: rows 3 and 7 are marked, then cleared
    // one after the other. Integers and booleans are both accepted as the check-box value, and
    // with the last mark gone the text returns to the plain song count.
    const Step steps[] = {
        {1, 3, "1 of 10 marked", 1},
        {true, 7, "2 of 10 marked", 2},
        {0, 3, "1 of 10 marked", 1},
        {false, 7, "10 songs", 0},
    };
    for (const Step& s : steps) {
        // Read before the edit, so that each step is held to exactly one reload, not to a running
        // total.
        const int reloads = o.tableview->reloadCount;
        f.controller->tableViewSetObjectValue(s.value, QStringLiteral("checkbox"), s.row);
        EXPECT_EQ(o.statusBottomLabel->text(), s.text);
        EXPECT_EQ(o.deleteButton->isEnabled(), s.marked > 0);
        EXPECT_EQ(f.controller->getCheckedCount(), s.marked);
        EXPECT_EQ(o.tableview->reloadCount, reloads + 1);
    }
}

TEST(StatusLine, EmptyTableHidesTheLineAndKeepsItsText)
{
    ControllerFixture f;
    auto& o = f.outlets;
    // Text from an earlier state: finding it unchanged afterwards shows that an empty table hides
    // the label without rewriting it.
    o.statusBottomLabel->setText(QStringLiteral("3 songs"));
    f.controller->setStatusLabel();
    EXPECT_TRUE(o.statusBottomLabel->isHidden());
    EXPECT_EQ(o.statusBottomLabel->text(), "3 songs");
    EXPECT_FALSE(o.autoMarkButton->isEnabled());
    EXPECT_FALSE(o.deleteButton->isEnabled());
    EXPECT_EQ(f.controller->getCheckedCount(), 0);
    EXPECT_EQ(f.controller->numberOfRowsInTableView(), 0);
}

TEST(StatusLine, MarkedRowsLeaveVisibilityAndAutoMarkAlone)
{
    ControllerFixture f;
    auto& o = f.outlets;
    f.rows() = {rowInGroup(1), rowInGroup(1)};
    f.rows()[0]->checkbox = true;
    // The label and the button are put in the opposite state of what an unmarked, filled table
    // gives them. With a mark present, the update has to change the text and the Delete button and
    // leave these two as they were.
    o.statusBottomLabel->setHidden(true);
    o.autoMarkButton->setEnabled(false);
    f.controller->setStatusLabel();
    EXPECT_EQ(o.statusBottomLabel->text(), "1 of 2 marked");
    EXPECT_TRUE(o.statusBottomLabel->isHidden());
    EXPECT_FALSE(o.autoMarkButton->isEnabled());
    EXPECT_TRUE(o.deleteButton->isEnabled());
}

TEST(CellValues, ByColumnIdentifier)
{
    ControllerFixture f;
    TrackRef alive = rowInGroup(1);
    alive->name = QStringLiteral("Song");
    alive->rating = 4;
    alive->hasartwork = true;
    alive->checkbox = true;
    alive->bitrate = QStringLiteral("256");
    TrackRef dead = rowInGroup(1, true);
    f.rows() = {alive, dead};

    struct Case { const char* column; int row; TrackValue value; bool deadImage; };
    // The dead-track column carries no value, just the image flag, while the artwork flag comes
    // out as the text "Yes" or "No". An unknown column and a row outside 0 to 1, negative ones
    // included, give an empty value rather than an error.
    const Case cases[] = {
        {"dtrack", 0, {}, false},
        {"dtrack", 1, {}, true},
        {"hasartwork", 0, QStringLiteral("Yes"), false},
        {"hasartwork", 1, QStringLiteral("No"), false},
        {"rating", 0, 4, false},
        {"checkbox", 0, true, false},
        {"checkbox", 1, false, false},
        {"name", 0, QStringLiteral("Song"), false},
        {"bitrate", 0, QStringLiteral("256"), false},
        {"nosuchcolumn", 0, {}, false},
        {"name", 2, {}, false},
        {"name", -1, {}, false},
    };
    for (const Case& c : cases) {
        const CellValue cell = f.controller->tableViewObjectValue(QString::fromLatin1(c.column), c.row);
        EXPECT_EQ(cell.value, c.value) << c.column << " " << c.row;
        EXPECT_EQ(cell.deadTrackImage, c.deadImage) << c.column << " " << c.row;
    }
    EXPECT_EQ(f.controller->numberOfRowsInTableView(), 2);
}

TEST(CellEdits, OnlyTheCheckBoxIsStored)
{
    ControllerFixture f;
    TrackRef r = rowInGroup(1);
    r->name = QStringLiteral("Song");
    r->rating = 2;
    f.rows() = {r};
    f.controller->tableViewSetObjectValue(QStringLiteral("Other"), QStringLiteral("name"), 0);
    f.controller->tableViewSetObjectValue(5, QStringLiteral("rating"), 0);
    f.controller->tableViewSetObjectValue(true, QStringLiteral("hasartwork"), 0);
    EXPECT_EQ(r->name, "Song");
    EXPECT_EQ(r->rating, 2);
    EXPECT_FALSE(r->hasartwork);
    EXPECT_FALSE(r->checkbox);
    // Each refused edit still reloads the table, hence 3, but the status text is not set at all,
    // because no mark could have changed.
    EXPECT_EQ(f.outlets.tableview->reloadCount, 3);
    EXPECT_EQ(f.outlets.statusBottomLabel->setCount, 0);

    // A row that is gone by the time the edit arrives changes nothing.
    f.controller->tableViewSetObjectValue(1, QStringLiteral("checkbox"), 1);
    EXPECT_FALSE(r->checkbox);
    // The table has one row, so index 1 is past the end; the edit is dropped, yet the reload still
    // takes place.
    EXPECT_EQ(f.outlets.tableview->reloadCount, 4);
}

} // namespace
} // namespace songsieve::testing
