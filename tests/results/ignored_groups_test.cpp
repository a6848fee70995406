// SPDX-License-Identifier: MIT
// Groups that are not duplicates: the list file, which groups it covers, and the Track menu's
// "Not Duplicates" through the controller.
#include "results/ignored_groups.h"
#include "support/controller_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Builds a copy for the list and table tests. The default name and the artist give the caption
// "Song - Band" in the saved file.
TrackRef copy(int gid, const char* pid, const char* name = "Song")
{
    TrackRef r = rowInGroup(gid);
    r->pid = QString::fromLatin1(pid);
    r->name = QString::fromLatin1(name);
    r->artist = QStringLiteral("Band");
    return r;
}

// Puts the table into one line, such as "1:C3 1:D4", so that one comparison checks the rows left,
// their order and their new group numbers.
QString gidsAndPids(const TrackList& rows)
{
    QStringList out;
    for (const TrackRef& r : rows)
        out << r->gid + QLatin1Char(':') + r->pid;
    return out.join(u' ');
}

// A file that cannot be opened reads as empty, so comparing with the expected text also fails when
// nothing was saved.
QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(IgnoredGroups, ASavedListIsReadBackAndCoversTheGroupsWhollyOnOneLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ignored/list.txt")); // the folder is made
    IgnoreList list(file);
    EXPECT_TRUE(list.load()); // no file: an empty list
    // The saved line shows what add does with the copies: IDs are put in capitals and sorted, b2
    // and A1 becoming "A1 B2", while the caption comes from the first copy passed, hence "Song"
    // and not "Tune".
    EXPECT_TRUE(list.add({copy(1, "b2"), copy(1, "A1", "Tune")}));
    EXPECT_FALSE(list.add({copy(2, "C3"), copy(2, "0")})); // a copy without an ID cannot be known again
    EXPECT_FALSE(list.add({copy(2, "C3"), copy(2, "")}));
    ASSERT_TRUE(list.save());
    EXPECT_EQ(contents(file), QByteArray("# Groups of copies that are not duplicates: their persistent IDs, a tab, a caption.\n"
                                         "A1 B2\tSong - Band\n"));

    IgnoreList again(file);
    ASSERT_TRUE(again.load());
    ASSERT_EQ(again.groups().size(), 1u);
    struct Case { QStringList pids; bool covered; };
    // A group is covered when its IDs all lie within one saved group. A1 alone is covered, but A1
    // B2 C3 is not, because C3 is new. An empty group is not covered either.
    const Case cases[] = {
        {{"A1", "B2"}, true}, {{"A1"}, true}, {{"A1", "B2", "C3"}, false}, {{"C3"}, false}, {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(again.covers(c.pids), c.covered) << c.pids.join(u',').toStdString();
    again.remove(0);
    again.remove(5); // nothing there
    EXPECT_TRUE(again.groups().empty());
}

TEST(IgnoredGroups, LinesWithoutAGroupAreSkipped)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // D4 and E5 are accepted despite the extra spaces, small letters and absent caption. F6 is
    // dropped because one ID makes no group. In the last line the word that is not hexadecimal is
    // left out, and the two IDs remaining still form a group.
    f.write("# comment\n\n  D4  e5 \n F6\tonly one\nA7 not-hex B8\tcaption\n");
    f.close();
    IgnoreList list(file);
    ASSERT_TRUE(list.load());
    ASSERT_EQ(list.groups().size(), 2u);
    EXPECT_EQ(list.groups()[0].pids, (QStringList{"D4", "E5"}));
    EXPECT_EQ(list.groups()[1].pids, (QStringList{"A7", "B8"}));
    EXPECT_EQ(list.groups()[1].caption, QStringLiteral("caption"));
}

TEST(IgnoredGroups, CoveredGroupsLeaveTheTableAndTheOthersAreNumberedAgain)
{
    TrackList rows;
    for (const TrackRef& r : {copy(1, "A1"), copy(1, "B2"), copy(2, "C3"), copy(2, "D4"), copy(2, "E5"), copy(3, "F6"),
                              copy(3, "A7")})
        rows.push_back(r);
    IgnoreList list;
    // The gid 0 matches no group of the table: groups are recognised by persistent IDs, since gids
    // are given out anew.
    list.add({copy(0, "A1"), copy(0, "B2")});
    list.add({copy(0, "C3"), copy(0, "D4")}); // group 2 has gained E5: shown again
    // The result counts groups, not rows: A1 and B2 go as one. Groups 2 and 3 then become 1 and 2.
    EXPECT_EQ(removeIgnoredGroups(rows, list), 1);
    EXPECT_EQ(gidsAndPids(rows), QStringLiteral("1:C3 1:D4 1:E5 2:F6 2:A7"));
}

TEST(IgnoredGroups, NotDuplicatesTakesTheSelectedRowsGroupsOffTheTableAndRemembersThem)
{
    QTemporaryDir dir;
    ControllerFixture f;
    f.controller->ignoredGroups = std::make_shared<IgnoreList>(dir.filePath(QStringLiteral("list.txt")));
    for (const TrackRef& r : {copy(1, "A1"), copy(1, "B2"), copy(2, "C3"), copy(2, "D4"), copy(3, "E5"), copy(3, "F6")})
        f.rows().push_back(r);
    // Row 1 is B2 alone, yet A1 has to leave with it, as whole groups are taken. Rows 4 and 5 are
    // both in group 3, which must be written to the file once.
    f.outlets.tableview->select({1, 4, 5}); // group 1 once, group 3 twice
    f.controller->notDuplicatesMenuClick();
    EXPECT_EQ(gidsAndPids(f.rows()), QStringLiteral("1:C3 1:D4"));
    EXPECT_EQ(f.outlets.statusBottomLabel->text(), QStringLiteral("2 songs"));
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("list.txt"))),
              QByteArray("# Groups of copies that are not duplicates: their persistent IDs, a tab, a caption.\n"
                         "A1 B2\tSong - Band\nE5 F6\tSong - Band\n"));
    EXPECT_TRUE(f.outlets.alerts->modals.isEmpty());
}

} // namespace
} // namespace songsieve::testing
