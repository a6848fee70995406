// SPDX-License-Identifier: MIT
// Sorting by a column header: rows move inside their groups only.
#include "support/controller_fixture.h"
#include "results/column_sort.h"
#include "support/controller_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace songsieve::testing {
namespace {

using Setter = std::function<void(TrackRecord&, const QString&)>;

// One scenario for the ColumnSort suite. Values are text so that one table can serve fields of
// different types; the setter converts them. Positions in expected are indexes into rows, listed
// in the order after the clicks: {1, 0, 2} means that the second row now comes first.
struct SortCase {
    const char* name;
    const char* column;
    Setter set;                 // puts a row's value in place
    std::vector<std::pair<int, QString>> rows; // gid and value, in the order before the click
    int clicks;                 // 1 ascending, 2 descending, 3 ascending again
    std::vector<int> expected;  // the rows' original positions afterwards
};

const Setter kName = [](TrackRecord& r, const QString& v) { r.name = v; };
const Setter kBitrate = [](TrackRecord& r, const QString& v) { r.bitrate = v; };
// The sizestring column sorts by size. With the same sizestring in each row, a sort by that text
// would move nothing, and SizeAsByteCounts would get {0, 1} instead of {1, 0}.
const Setter kSize = [](TrackRecord& r, const QString& v) { r.size = v; r.sizestring = QStringLiteral("same"); };
// The same device as for size: time is equal throughout, so the order has to come from the seconds
// in timev.
const Setter kTime = [](TrackRecord& r, const QString& v) { r.timev = v.toInt(); r.time = QStringLiteral("x"); };
const Setter kRating = [](TrackRecord& r, const QString& v) { r.rating = v.toInt(); };
const Setter kPlaycount = [](TrackRecord& r, const QString& v) { r.playcount = v; };
const Setter kChecked = [](TrackRecord& r, const QString& v) { r.checkbox = v == QLatin1String("1"); };
const Setter kArtwork = [](TrackRecord& r, const QString& v) { r.hasartwork = v == QLatin1String("1"); };
// The Kind cases set a location because the sort takes the extension from it. In "/m.x/c" the dot
// belongs to the folder, so that row counts as having no extension and comes first.
const Setter kLocation = [](TrackRecord& r, const QString& v) { r.location = v; };
// Values are seconds since the epoch. The equal dateadded texts leave dateaddedv as the field that
// can order the rows.
const Setter kDate = [](TrackRecord& r, const QString& v) {
    r.dateaddedv = QDateTime::fromSecsSinceEpoch(v.toLongLong(), Qt::UTC);
    r.dateadded = QStringLiteral("same");
};

// TextSecondClickDescending, traced: b A c | Y z becomes A b c | Y z on the first click and c b A
// | z Y on the second, which is {2, 0, 1, 4, 3}. CaseOnlyDifferenceKeepsOrder shows that
// descending is not a plain reversal, since equal rows stay as they were. GroupsNeverMove has gids
// 5, 2, 9 in that order, so a sort that also ordered the groups by gid would fail.
const SortCase kSortCases[] = {
    {"TextIgnoringCase", "name", kName, {{1, "b"}, {1, "A"}, {1, "c"}, {2, "z"}, {2, "Y"}}, 1, {1, 0, 2, 4, 3}},
    {"TextSecondClickDescending", "name", kName, {{1, "b"}, {1, "A"}, {1, "c"}, {2, "Y"}, {2, "z"}}, 2, {2, 0, 1, 4, 3}},
    {"TextThirdClickAscending", "name", kName, {{1, "b"}, {1, "A"}, {1, "c"}}, 3, {1, 0, 2}},
    {"TextNotNumeric", "name", kName, {{1, "9"}, {1, "10"}}, 1, {1, 0}},
    {"CaseOnlyDifferenceKeepsOrder", "name", kName, {{1, "abc"}, {1, "ABC"}, {1, "Abc"}}, 2, {0, 1, 2}},
    {"GroupsNeverMove", "name", kName, {{5, "z"}, {5, "y"}, {2, "b"}, {2, "a"}, {9, "m"}}, 1, {1, 0, 3, 2, 4}},
    {"BitrateAsNumbers", "bitrate", kBitrate, {{1, "128"}, {1, "96"}}, 1, {1, 0}},
    {"SizeAsByteCounts", "sizestring", kSize, {{1, "10000000"}, {1, "9000000"}}, 1, {1, 0}},
    // Sizes of 2 GiB and more: 5 GB, 3 GB, exactly 2 GiB, one byte below it.
    {"SizePast32Bits", "sizestring", kSize,
     {{1, "5000000000"}, {1, "3000000000"}, {1, "2147483648"}, {1, "2147483647"}}, 1, {3, 2, 1, 0}},
    {"SizePast32BitsDescending", "sizestring", kSize,
     {{1, "2147483648"}, {1, "3000000000"}, {1, "2147483647"}, {1, "5000000000"}}, 2, {3, 1, 0, 2}},
    {"SizeNearThe64BitLimits", "sizestring", kSize,
     {{1, "9223372036854775807"}, {1, "99999999999999999999"}, {1, "9223372036854775806"}, {1, "-99999999999999999999"}},
     1, {3, 2, 0, 1}},
    {"TimeBySeconds", "time", kTime, {{1, "600"}, {1, "540"}, {1, "3600"}}, 1, {1, 0, 2}},
    {"RatingDescending", "rating", kRating, {{1, "2"}, {1, "5"}, {1, "0"}}, 2, {1, 0, 2}},
    {"PlaycountAsNumbers", "playcount", kPlaycount, {{1, "10"}, {1, "9"}, {1, "100"}}, 1, {1, 0, 2}},
    {"PlaycountPast32Bits", "playcount", kPlaycount, {{1, "4294967296"}, {1, "2147483648"}, {1, "2147483647"}}, 1, {2, 1, 0}},
    {"DateAddedEarlierFirst", "dateadded", kDate, {{1, "3000"}, {1, "1000"}, {1, "2000"}}, 1, {1, 2, 0}},
    {"UnmarkedBeforeMarked", "checkbox", kChecked, {{1, "1"}, {1, "0"}, {1, "1"}, {1, "0"}}, 1, {1, 3, 0, 2}},
    {"ArtworkDescending", "hasartwork", kArtwork, {{1, "0"}, {1, "1"}}, 2, {1, 0}},
    // The Kind column: the extension in capitals; a location without one comes first.
    {"KindByExtension", "kind", kLocation,
     {{1, "/m/a.mp3"}, {1, "/m/b.AIFF"}, {1, "/m.x/c"}, {1, "/m/d.flac"}, {2, "/m/e.m4a"}, {2, "/m/f.aac"}}, 1,
     {2, 1, 3, 0, 5, 4}},
    {"DeadTrackColumnChangesNothing", "dtrack", kName, {{1, "b"}, {1, "a"}}, 1, {0, 1}},
};

class ColumnSort : public ::testing::TestWithParam<SortCase> {};

// Clicks the header as often as the case asks, then checks both the row order and what the table
// view was told.
TEST_P(ColumnSort, SortsInsideEachGroup)
{
    const SortCase& c = GetParam();
    ControllerFixture f;
    // Keeps the row references in their first order. The sort works on f.rows(), so this copy
    // stays as the reference for the positions.
    std::vector<TrackRef> original;
    for (const auto& [gid, value] : c.rows) {
        TrackRef r = rowInGroup(gid);
        c.set(*r, value);
        original.push_back(r);
    }
    f.rows() = original;
    const QString column = QString::fromLatin1(c.column);
    for (int i = 0; i < c.clicks; ++i)
        f.controller->tableViewDidClickTableColumn(column);

    // Rows are looked up by identity, not by value: UnmarkedBeforeMarked has two rows with "1",
    // and they must be found as 0 and 2. A row that is not among the originals would get the
    // position original.size(), which no case expects.
    std::vector<int> positions;
    for (const TrackRef& r : f.rows())
        positions.push_back(int(std::find(original.begin(), original.end(), r) - original.begin()));
    EXPECT_EQ(positions, c.expected);

    const auto& tv = *f.outlets.tableview;
    // The first click on a fresh controller sorts ascending and each further click on the same
    // header flips it, so odd counts end ascending. The whole map is compared, so an indicator
    // left on another column fails too. This also holds for dtrack, where the rows do not move.
    const SortIndicator expected = c.clicks % 2 ? SortIndicator::Ascending : SortIndicator::Descending;
    EXPECT_EQ(tv.indicators, (std::map<std::string, SortIndicator>{{c.column, expected}}));
    EXPECT_EQ(tv.highlightedColumn, column);
    EXPECT_EQ(tv.reloadCount, c.clicks);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnSort, ::testing::ValuesIn(kSortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stability needs a long group to show: a sort that does not keep equal rows in order may still do
// so by chance on a few rows.
TEST(ColumnSortState, EqualRowsKeepTheirOrderInALargeGroup)
{
    ControllerFixture f;
    const QString names[] = {"b", "A", "B", "a", "c"};
    for (int i = 0; i < 200; ++i) {
        f.rows().push_back(rowInGroup(1));
        // Since 7 and 5 share no factor, the names cycle as b, B, c, A, a. Ignoring case that
        // gives 80 rows of a, 80 of b and 40 of c, with the equal ones scattered. The pid records
        // the place before the sort.
        f.rows().back()->name = names[(i * 7) % 5];
        f.rows().back()->pid = QString::number(i);
    }
    f.controller->tableViewDidClickTableColumn(QStringLiteral("name"));
    for (size_t i = 1; i < f.rows().size(); ++i) {
        const TrackRecord& a = *f.rows()[i - 1];
        const TrackRecord& b = *f.rows()[i];
        const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        ASSERT_LE(order, 0) << i;
        if (order == 0) {
            ASSERT_LT(a.pid.toInt(), b.pid.toInt()) << i;
        }
    }
}

// The direction belongs to the current column: name is left descending, yet bitrate starts
// ascending. The final check also needs the numeric comparison, because as text "128" would come
// before "96".
TEST(ColumnSortState, AnotherColumnStartsAscendingAndTakesTheIndicator)
{
    ControllerFixture f;
    f.rows() = {rowInGroup(1), rowInGroup(1)};
    f.rows()[0]->bitrate = QStringLiteral("96");
    f.rows()[1]->bitrate = QStringLiteral("128");
    f.controller->tableViewDidClickTableColumn(QStringLiteral("name"));
    f.controller->tableViewDidClickTableColumn(QStringLiteral("name"));
    EXPECT_FALSE(f.controller->sortAscending);
    f.controller->tableViewDidClickTableColumn(QStringLiteral("bitrate"));
    EXPECT_TRUE(f.controller->sortAscending);
    EXPECT_EQ(f.controller->sortKey, QStringLiteral("bitrate"));
    EXPECT_TRUE(f.controller->sortNumeric);
    EXPECT_EQ(f.outlets.tableview->indicators,
              (std::map<std::string, SortIndicator>{{"bitrate", SortIndicator::Ascending}}));
    EXPECT_EQ(f.rows()[0]->bitrate, "96");
}

// The numeric flag is not the same as "sorts by number": timev has it off, yet the TimeBySeconds
// case puts 540 before 3600, which a text comparison would not.
TEST(ColumnSortState, SortKeysByColumn)
{
    struct Case { const char* column; const char* key; bool numeric; };
    const Case cases[] = {
        {"dateadded", "dateaddedv", false}, {"time", "timev", false},      {"sizestring", "size", true},
        {"rating", "rating", true},         {"bitrate", "bitrate", true},   {"playcount", "playcount", true},
        {"name", "name", false},            {"checkbox", "checkbox", false}, {"dtrack", "dtrack", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortKeyForColumn(QString::fromLatin1(c.column)), QString::fromLatin1(c.key));
        EXPECT_EQ(sortsNumerically(QString::fromLatin1(c.column)), c.numeric) << c.column;
    }
}

// Checks the comparison by itself. A result of 0 across groups means "no order", not equality: a
// row of another group compares 0 with both a and B, although a comes before B.
TEST(ColumnSortState, CompareRowsAcrossGroupsAndDirections)
{
    TrackRecord a = TrackRecord::scriptInitial(), b = a;
    a.gid = b.gid = QStringLiteral("1");
    a.name = QStringLiteral("a");
    b.name = QStringLiteral("B");
    RowSortState state{QStringLiteral("name"), false, true};
    EXPECT_EQ(compareRows(a, b, state), -1);
    EXPECT_EQ(compareRows(b, a, state), 1);
    state.sortAscending = false;
    EXPECT_EQ(compareRows(a, b, state), 1);
    b.gid = QStringLiteral("01"); // different texts: different groups
    EXPECT_EQ(compareRows(a, b, state), 0);
    b.gid = a.gid;
    // "a" and "A" differ in case alone, so they tie, and the descending state still set here does
    // not change that. Without a sort key any two rows tie.
    b.name = QStringLiteral("A");
    EXPECT_EQ(compareRows(a, b, state), 0);
    EXPECT_EQ(compareRows(a, b, RowSortState{std::nullopt, false, true}), 0);
}

// A new search resets what the header shows but not the remembered column and direction, so the
// next click on name counts as a second one.
TEST(ColumnSortState, NewSearchClearsIndicatorsButKeepsDirection)
{
    ControllerHarness h;
    // Clears first so that the second call starts from the same two rows, and puts both into one
    // group, as rows of different groups would not change places.
    auto fill = [&] {
        h.c().tableDataSource->clear();
        for (const char* name : {"a", "b"}) {
            h.c().tableDataSource->push_back(rowInGroup(1));
            h.c().tableDataSource->back()->name = QString::fromLatin1(name);
        }
    };
    fill();
    h.c().tableViewDidClickTableColumn(QStringLiteral("name"));
    EXPECT_EQ(h.outlets.tableview->indicators.size(), 1u);

    h.search();
    ASSERT_EQ(h.workers.started().size(), 1u); // the search did start
    EXPECT_TRUE(h.outlets.tableview->indicators.empty());
    EXPECT_TRUE(h.outlets.tableview->highlightedColumn.isEmpty());

    // The new rows arrive unsorted; the same header now sorts descending.
    fill();
    h.c().tableViewDidClickTableColumn(QStringLiteral("name"));
    EXPECT_FALSE(h.c().sortAscending);
    EXPECT_EQ(h.outlets.tableview->indicators,
              (std::map<std::string, SortIndicator>{{"name", SortIndicator::Descending}}));
    EXPECT_EQ(h.c().tableDataSource->front()->name, "b");
}

} // namespace
} // namespace songsieve::testing
