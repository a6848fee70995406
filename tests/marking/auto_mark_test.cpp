// SPDX-License-Identifier: MIT
// The auto-mark window: the rule chosen by radio tag and combo box, the kind list, the folder panel,
// and the hand-marking commands.
#include "support/controller_fixture.h"
#include "marking/mark_rules.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// The default bitrate gives all rows the same value, so a test that passes just locations cannot
// have its marks changed by a bitrate difference.
TrackRef trackAt(int gid, const QString& location, const QString& bitrate = QStringLiteral("128"), bool dead = false)
{
    TrackRef r = rowInGroup(gid, dead);
    r->location = location;
    r->bitrate = bitrate;
    return r;
}

// The position in the result has to equal the radio tag, because the tests compare the loop index
// with the tag. Another order would pair a rule with the wrong combo box.
std::vector<std::shared_ptr<MemoryComboBox>> ruleCombos(const MemoryOutlets& o)
{
    // In the order of the radio tags 0 to 6.
    return {o.markBitrateCMB, o.markTimeCMB,      o.markSizeCMB,   o.markRatingCMB,
            o.markPlayCountCMB, o.markDateAddedCMB, o.markArtworkCMB};
}

TEST(AutoMarkChoice, TagAndComboIndexGiveTheCode)
{
    struct Case { int tag; int index; int code; };
    // Tags 0 to 2 give 2 * tag + index, so tag 2 with index 1 gives 5. Tags 5 and 6 continue with
    // 6 to 9, and tags 3 and 4 take 10 to 13, so no single formula covers the table. Tags without
    // a rule give -1.
    const Case cases[] = {
        {0, 0, 0},  {0, 1, 1},  {1, 0, 2},   {1, 1, 3},   {2, 0, 4},   {2, 1, 5},  {3, 0, 10},
        {3, 1, 11}, {4, 0, 12}, {4, 1, 13},  {5, 0, 6},   {5, 1, 7},   {6, 0, 8},  {6, 1, 9},
        {7, 0, 100}, {8, 0, 200}, {9, 0, -1}, {-1, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markTypeForChoice(c.tag, c.index), c.code) << c.tag << "/" << c.index;

        // Through the window: only the chosen rule's combo box counts, the others show the other item.
        ControllerFixture f;
        // One row is needed: on an empty table OK returns before it writes the log line checked
        // below.
        f.rows().push_back(trackAt(1, QStringLiteral("/M/a.mp3")));
        const auto combos = ruleCombos(f.outlets);
        // Reading a wrong combo box gives the other code of a pair and fails the test. For tags 7,
        // 8, 9 and -1 no position matches, so all seven boxes show item 1 and the code must not
        // change.
        for (size_t i = 0; i < combos.size(); ++i)
            combos[i]->selectItem(int(i) == c.tag ? c.index : 1 - c.index);
        f.outlets.markRadioGroup->selectTag(c.tag);
        f.controller->markOkButtonClick();
        EXPECT_EQ(f.fakes.log->lines(), QStringList{QStringLiteral("markTyp = %1").arg(c.code)}) << c.tag;
    }
    EXPECT_EQ(markTypeForChoice(0, 7), 1); // any index but 0 is the second variant
}

TEST(AutoMarkOk, AppliesTheChosenRuleAndUpdatesTheStatusLine)
{
    ControllerFixture f;
    // One group, whose third row is dead but shares the best bitrate. The steps below run on the
    // same rows, so each result also shows that OK replaces the marks of the step before.
    f.rows() = {trackAt(1, "/M/a.mp3", "128"), trackAt(1, "/M/b.m4a", "256"), trackAt(1, "/N/c.mp3", "256", true)};
    f.controller->markButtonClick();
    auto& o = f.outlets;

    o.markRadioGroup->selectTag(0);
    o.markExceptOneCK->setChecked(false);
    f.controller->markOkButtonClick();
    // The best alive bitrate is 256: row 1 is marked for its 128, row 3 for being dead.
    EXPECT_EQ(f.marks(), "x.x");
    EXPECT_EQ(o.statusBottomLabel->text(), "2 of 3 marked");
    EXPECT_TRUE(o.deleteButton->isEnabled());

    o.markRadioGroup->selectTag(7);
    o.markKindCMB->type(QStringLiteral("M4A"));
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), ".xx");

    o.markRadioGroup->selectTag(8);
    o.markFolderTF->setText(QStringLiteral("/N"));
    // With except one off this rule would mark just row 3, as rows 1 and 2 lie outside /N. With it
    // on, row 1 is marked too, so that a single row stays.
    o.markExceptOneCK->setChecked(true);
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "x.x"); // every row but the last alive one outside /N

    // A tag without a rule gives -1, which still marks the dead row.
    o.markRadioGroup->selectTag(42);
    o.markExceptOneCK->setChecked(false);
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "..x");
    EXPECT_EQ(o.statusBottomLabel->text(), "1 of 3 marked");

    EXPECT_EQ(f.fakes.log->lines(), (QStringList{"markTyp = 0", "markTyp = 100", "markTyp = 200", "markTyp = -1"}));
    EXPECT_TRUE(o.markWindow->isVisible()); // OK leaves the window open

    // Cancel closes the window but does not take back what the last OK marked.
    f.controller->markCancelButtonClick();
    EXPECT_FALSE(o.markWindow->isVisible());
    EXPECT_EQ(f.marks(), "..x");
}

TEST(AutoMarkOk, KindAndFolderTextsPassedAsTheyStand)
{
    ControllerFixture f;
    f.rows() = {trackAt(1, "/M/a.mp3"), trackAt(1, "/M/b.m4a")};
    f.outlets.markRadioGroup->selectTag(7);
    // The leading space is the point: trimmed, the text would match row 1 and mark it. The
    // expected marks also rely on except one being off in a new fixture, since with it on one of
    // the two rows would be marked.
    f.outlets.markKindCMB->type(QStringLiteral(" MP3"));
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "..");

    f.outlets.markRadioGroup->selectTag(8);
    // Without the trailing space both rows would be inside the folder and marked.
    f.outlets.markFolderTF->setText(QStringLiteral("/M "));
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "..");
}

TEST(AutoMarkOk, EmptyTableDoesNothing)
{
    ControllerFixture f;
    // The tag names a valid rule, so it is the empty table that stops the click.
    f.outlets.markRadioGroup->selectTag(0);
    f.controller->markOkButtonClick();
    EXPECT_TRUE(f.fakes.log->lines().isEmpty());
    // The counters also catch a reload or a status text that would leave the window looking the
    // same.
    EXPECT_EQ(f.outlets.tableview->reloadCount, 0);
    EXPECT_EQ(f.outlets.statusBottomLabel->setCount, 0);
}

TEST(AutoMarkOpen, PreparesTheRuleComboBoxesAndShowsTheWindow)
{
    ControllerFixture f;
    // A choice made before the opening must survive it, while the other six boxes must show their
    // first item.
    f.outlets.markTimeCMB->selectItem(1);
    f.controller->markButtonClick();
    const auto combos = ruleCombos(f.outlets);
    for (size_t i = 0; i < combos.size(); ++i)
        EXPECT_EQ(combos[i]->selectedIndex(), i == 1 ? 1 : 0) << i;
    EXPECT_TRUE(f.outlets.markWindow->isVisible());
    EXPECT_EQ(f.outlets.markWindow->frontCount, 1);
}

TEST(AutoMarkOpen, KindListInOrderOfFirstAppearance)
{
    struct Case { std::vector<QString> locations; QStringList items; int selected; };
    // Kinds are compared in upper case, so .mp3 and .MP3 make one item. MP3 is selected wherever
    // it stands, at index 2 in the second case; without it the first item is selected, and -1
    // means an empty list. A dot in a folder name, as in /M/x.d/b, gives no kind.
    const Case cases[] = {
        {{"/M/a.mp3", "/M/b.m4a", "/M/c.MP3"}, {"MP3", "M4A"}, 0},
        {{"/M/a.m4a", "/M/b.flac", "/M/c.Mp3", "/M/d.aac"}, {"M4A", "FLAC", "MP3", "AAC"}, 2},
        {{"/M/a.m4a", "/M/b.flac"}, {"M4A", "FLAC"}, 0},
        {{"/M/a", "", "/M/x.d/b"}, {}, -1},
    };
    for (const Case& c : cases) {
        ControllerFixture f;
        for (const QString& location : c.locations)
            f.rows().push_back(trackAt(1, location));
        f.controller->markButtonClick();
        EXPECT_EQ(f.outlets.markKindCMB->items, c.items);
        EXPECT_EQ(f.outlets.markKindCMB->selectedIndex(), c.selected);
        EXPECT_FALSE(f.controller->kindListNotFilled);
    }
}

TEST(AutoMarkOpen, KindListFilledOncePerRun)
{
    ControllerFixture f;
    // A row without an extension yields no kinds, yet this opening still counts as the one that
    // fills the list.
    f.rows() = {trackAt(1, "/M/a")};
    f.controller->markButtonClick();
    EXPECT_TRUE(f.outlets.markKindCMB->items.isEmpty());

    // A later search brings kinds; the list stays as the first opening left it.
    f.rows() = {trackAt(1, "/M/a.mp3"), trackAt(1, "/M/b.ogg")};
    f.controller->markButtonClick();
    EXPECT_TRUE(f.outlets.markKindCMB->items.isEmpty());
    EXPECT_EQ(f.outlets.markKindCMB->selectedIndex(), -1);
}

TEST(AutoMarkFolder, ChosenFolderGoesToTheTextField)
{
    ControllerFixture f;
    auto& o = f.outlets;
    o.markFolderTF->setText(QStringLiteral("/before"));

    o.openPanel->answer = std::nullopt; // cancelled
    f.controller->markFolderButtonClick();
    EXPECT_EQ(o.markFolderTF->text(), "/before");

    // An accepted panel with an empty list is a separate path from a cancelled one: there is no
    // first path to take, so the field must keep its text.
    o.openPanel->answer = QStringList{};
    f.controller->markFolderButtonClick();
    EXPECT_EQ(o.markFolderTF->text(), "/before");

    // Of several paths the first is taken, with its quotation marks unchanged.
    o.openPanel->answer = QStringList{QStringLiteral("/Music/My \"Songs\""), QStringLiteral("/other")};
    f.controller->markFolderButtonClick();
    EXPECT_EQ(o.markFolderTF->text(), "/Music/My \"Songs\"");
    EXPECT_EQ(o.markFolderTF->toolTip, "/Music/My \"Songs\"");

    EXPECT_EQ(o.openPanel->title, "Select a folder");
    EXPECT_EQ(o.openPanel->buttonText, "Select");
    // The panel runs and the log line is written on every click, including the two that left the
    // field alone.
    EXPECT_EQ(o.openPanel->runCount, 3);
    EXPECT_EQ(f.fakes.log->count(QStringLiteral("Select mark folder")), 3);
}

TEST(HandMarks, MenuTagsAndMarkNone)
{
    struct Case { int tag; QString before; std::vector<int> selection; QString after; };
    // Tag 0 adds the selected rows to the marks and tag 1 takes them out; tags 2 and 3 mark or
    // clear all rows whatever the selection. An empty selection changes no mark with tags 0 and 1,
    // but the table is still reloaded once.
    const Case cases[] = {
        {0, "x...", {1, 2}, "xxx."},
        {1, "xxx.", {0, 2}, ".x.."},
        {2, "x...", {1}, "xxxx"},
        {3, "x.xx", {1}, "...."},
        {0, ".x..", {}, ".x.."},
        {1, ".x..", {}, ".x.."},
    };
    for (const Case& c : cases) {
        ControllerFixture f;
        for (QChar m : c.before) {
            f.rows().push_back(rowInGroup(1));
            f.rows().back()->checkbox = m == u'x';
        }
        f.outlets.tableview->select(c.selection);
        f.controller->markMenuClick(c.tag);
        EXPECT_EQ(f.marks(), c.after) << c.tag;
        EXPECT_EQ(f.outlets.tableview->reloadCount, 1);
        EXPECT_EQ(f.outlets.deleteButton->isEnabled(), c.after.contains(u'x'));
    }

    ControllerFixture f;
    f.rows() = {rowInGroup(1), rowInGroup(1), rowInGroup(2)};
    for (const TrackRef& r : f.rows())
        r->checkbox = true;
    f.controller->markNone();
    EXPECT_EQ(f.marks(), "...");
    // With no marks left the status line returns to the plain song count instead of "0 of 3
    // marked".
    EXPECT_EQ(f.outlets.statusBottomLabel->text(), "3 songs");
    EXPECT_FALSE(f.outlets.deleteButton->isEnabled());
    EXPECT_EQ(f.outlets.tableview->reloadCount, 1);
}

} // namespace
} // namespace songsieve::testing
