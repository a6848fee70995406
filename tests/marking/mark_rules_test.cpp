// SPDX-License-Identifier: MIT
// The mark rules: value, kind and folder rules over duplicate groups, through the controller.
#include "support/controller_fixture.h"
#include "marking/mark_rules.h"

#include <gtest/gtest.h>

#include <variant>

namespace songsieve::testing {
namespace {

// Runs a table of duplicate groups through the controller's three marking calls and compares the
// marks with a string such as "x.x". Each case holds a rule, its rows and the expected marks.
// setValue puts a row's value into the track field that the rule reads, the parameterised test
// fills a fresh fixture with the rows, and the type held in the variant picks the call. The
// remaining tests call the marking functions directly on an empty list and check the path helpers
// by themselves.
struct Kind { QString text; };
// Kind and Folder both wrap a QString, so only their distinct types let the variant tell a kind
// rule from a folder rule.
struct Folder { QString text; };
using Rule = std::variant<int /* mark type code */, Kind, Folder>;

// One track of a duplicate group. Neighbouring rows with the same gid form a group, so row order
// matters: gids 1, 2, 1 make three groups of one row, and nothing in them is marked.
struct Row {
    int gid;
    bool dead;
    QString value; // the rule's value: a number, a date in seconds since 1970, Y/N for artwork, a location
};

struct MarkCase {
    const char* name;
    Rule rule;
    // When set, exactly one row per group stays unmarked in the cases below, even when the whole
    // group is dead or matches the rule.
    bool exceptOne;
    std::vector<Row> rows;
    // The string runs on across groups without a separator: "x..x" for two groups of two marks the
    // first and the last row.
    QString expected; // per row: x marked, . unmarked
    bool markedBefore = false;
};

// Stores the value in the field that the rule compares. Kind and folder rules both work on the
// location. Value rules come in pairs of codes that share a field and differ in direction: 0 keeps
// the highest bit rate, 1 the lowest. Bit rate, size and play count stay text, so the rules
// themselves have to read the numbers.
void setValue(TrackRecord& r, const Rule& rule, const QString& v)
{
    if (!std::holds_alternative<int>(rule)) {
        r.location = v;
        return;
    }
    switch (std::get<int>(rule)) {
    case 0: case 1: r.bitrate = v; break;
    case 2: case 3: r.timev = v.toInt(); break;
    case 4: case 5: r.size = v; break;
    // The seconds are read as UTC, so the cases do not depend on the time zone of the machine.
    case 6: case 7: r.dateaddedv = QDateTime::fromSecsSinceEpoch(v.toLongLong(), Qt::UTC); break;
    case 8: case 9: r.hasartwork = v == QLatin1String("Y"); break;
    case 10: case 11: r.rating = v.toInt(); break;
    case 12: case 13: r.playcount = v; break;
    // Codes -1 and 100 end here: their rows keep the defaults and differ only in being dead or
    // alive.
    default: break;
    }
}

// A value rule finds the best value among the living rows and marks the rows that differ from it;
// dead rows are marked too. With 128, 256, 256 and code 0 the best is 256, giving "x..". With
// exceptOne only the first best row stays, giving "x.x". If every row is dead, exceptOne keeps the
// first. The artwork, kind and folder rules instead keep the last row that the rule does not
// match, or the first living one if it matches them all: artwork Y, N, Y under code 8 gives "xx.".
const MarkCase kMarkCases[] = {
    // Highest / lowest bit rate and the kept row.
    {"BitrateHighest", 0, false, {{1, false, "128"}, {1, false, "256"}, {1, false, "256"}}, "x.."},
    {"BitrateHighestExceptOne", 0, true, {{1, false, "128"}, {1, false, "256"}, {1, false, "256"}}, "x.x"},
    {"BitrateLowest", 1, false, {{1, false, "128"}, {1, false, "256"}, {1, false, "256"}}, ".xx"},
    {"BitrateLowestExceptOne", 1, true, {{1, false, "128"}, {1, false, "256"}, {1, false, "256"}}, ".xx"},
    {"BitrateReadAsLeadingInteger", 0, false, {{1, false, " 96 kbps"}, {1, false, "128"}}, "x."},
    {"DeadBestIsIgnored", 0, false, {{1, false, "128"}, {1, true, "320"}, {1, false, "256"}}, "xx."},
    {"DeadBestIsIgnoredExceptOne", 0, true, {{1, true, "320"}, {1, false, "128"}, {1, false, "256"}}, "xx."},
    {"AllDead", 0, false, {{1, true, "128"}, {1, true, "256"}, {1, true, "256"}}, "xxx"},
    {"AllDeadExceptOneKeepsFirst", 0, true, {{1, true, "128"}, {1, true, "256"}, {1, true, "256"}}, ".xx"},
    {"TimeShortestExceptOneKeepsFirstTie", 3, true, {{1, false, "200"}, {1, false, "180"}, {1, false, "180"}}, "x.x"},
    {"TimeLongest", 2, false, {{1, false, "200"}, {1, false, "180"}}, ".x"},
    {"SizeByNumberNotText", 4, false, {{1, false, "9000000"}, {1, false, "10000000"}}, "x."},
    {"SizeBeyond32BitsReadsWhole", 4, false, {{1, false, "99999999999"}, {1, false, "3000000000"}}, ".x"},
    {"SizeLargestExceptOneKeepsFiveGB", 4, true,
     {{1, false, "3000000000"}, {1, false, "5000000000"}, {1, false, "2147483648"}}, "x.x"},
    {"SizeSmallestExceptOneAcrossTwoGiB", 5, true,
     {{1, false, "2147483648"}, {1, false, "2147483647"}, {1, false, "3000000000"}}, "x.x"},
    {"SizeBeyond64BitsReadsAsTheLimit", 4, false, {{1, false, "99999999999999999999"}, {1, false, "9223372036854775807"}}, ".."},
    {"PlayCountBeyond32Bits", 12, true, {{1, false, "2147483648"}, {1, false, "4294967296"}}, "x."},
    {"SizeSmallest", 5, false, {{1, false, "9000000"}, {1, false, "10000000"}}, ".x"},
    {"RatingHighest", 10, false, {{1, false, "3"}, {1, false, "5"}}, "x."},
    {"RatingLowest", 11, false, {{1, false, "3"}, {1, false, "5"}}, ".x"},
    {"PlayCountMostByNumber", 12, false, {{1, false, "10"}, {1, false, "9"}}, ".x"},
    {"PlayCountLeast", 13, true, {{1, false, "10"}, {1, false, "9"}, {1, false, "9"}}, "x.x"},
    // A damaged library's negative values: the first alive row starts the search for the best.
    {"HighestAllNegative", 0, false, {{1, false, "-5"}, {1, false, "-3"}}, "x."},
    {"LowestNegativeExceptOne", 1, true, {{1, false, "-3"}, {1, false, "5"}}, ".x"},
    {"LowestNegativeAfterPositive", 13, false, {{1, false, "5"}, {1, false, "-1"}, {1, false, "2"}}, "x.x"},
    // Date added.
    {"EarliestTies", 6, false, {{1, false, "1000"}, {1, false, "1000"}, {1, false, "2000"}}, "..x"},
    {"EarliestTiesExceptOne", 6, true, {{1, false, "1000"}, {1, false, "1000"}, {1, false, "2000"}}, ".xx"},
    {"EarliestAfterLater", 6, false, {{1, false, "3000"}, {1, false, "1000"}, {1, false, "2000"}}, "x.x"},
    {"Latest", 7, false, {{1, false, "1000"}, {1, false, "3000"}, {1, false, "2000"}}, "x.x"},
    {"LatestExceptOne", 7, true, {{1, false, "3000"}, {1, false, "3000"}}, ".x"},
    // Artwork.
    {"WithoutArtworkNoneHasIt", 8, false, {{1, false, "N"}, {1, false, "N"}, {1, false, "N"}}, "xxx"},
    {"WithoutArtworkNoneHasItExceptOne", 8, true, {{1, true, "N"}, {1, false, "N"}, {1, false, "N"}}, "x.x"},
    {"WithoutArtworkLastWithItKept", 8, true, {{1, false, "Y"}, {1, false, "N"}, {1, false, "Y"}}, "xx."},
    {"WithoutArtwork", 8, false, {{1, false, "Y"}, {1, false, "N"}, {1, false, "Y"}}, ".x."},
    {"WithArtwork", 9, false, {{1, false, "Y"}, {1, false, "N"}, {1, false, "Y"}}, "x.x"},
    {"WithArtworkExceptOne", 9, true, {{1, false, "N"}, {1, false, "N"}, {1, false, "Y"}}, "x.x"},
    // No rule: dead rows only.
    {"NoRuleMarksDeadOnly", -1, false, {{1, false, ""}, {1, true, ""}, {1, false, ""}}, ".x."},
    {"NoRuleAllDead", -1, false, {{1, true, ""}, {1, true, ""}}, "xx"},
    {"NoRuleAllDeadExceptOne", -1, true, {{1, true, ""}, {1, true, ""}}, ".x"},
    {"KindCodeThroughValueRuleMarksDeadOnly", 100, false, {{1, false, ""}, {1, true, ""}}, ".x"},
    // Groups.
    {"GroupByGroup", 0, false, {{1, false, "128"}, {1, false, "256"}, {2, false, "320"}, {2, false, "96"}}, "x..x"},
    {"NonAdjacentRunsAreSeparateGroups", 0, false, {{1, false, "128"}, {2, false, "256"}, {1, false, "320"}}, "..."},
    {"HandMarksReplaced", 0, false, {{1, false, "256"}, {1, false, "256"}}, "..", true},
    // Kind.
    {"KindMatchesUpperCasedExtension", Kind{"MP3"}, false,
     {{1, false, "/M/a.mp3"}, {1, false, "/M/b.m4a"}, {1, false, "/M/c.MP3"}}, "x.x"},
    {"KindExceptOneKeepsNonMatching", Kind{"MP3"}, true,
     {{1, false, "/M/a.mp3"}, {1, false, "/M/b.m4a"}, {1, false, "/M/c.MP3"}}, "x.x"},
    {"KindExceptOneKeepsLastNonMatching", Kind{"MP3"}, true,
     {{1, false, "/M/a.mp3"}, {1, false, "/M/b.m4a"}, {1, false, "/M/c.m4a"}}, "xx."},
    {"KindWholeGroupMatches", Kind{"MP3"}, false, {{1, false, "/M/a.mp3"}, {1, false, "/M/b.mp3"}}, "xx"},
    {"KindWholeGroupMatchesExceptOne", Kind{"MP3"}, true,
     {{1, true, "/M/a.mp3"}, {1, false, "/M/b.mp3"}, {1, false, "/M/c.mp3"}}, "x.x"},
    {"KindTextIsNotUpperCased", Kind{"mp3"}, false, {{1, false, "/M/a.mp3"}, {1, false, "/M/b.mp3"}}, ".."},
    {"KindDeadRowMarkedAnyway", Kind{"MP3"}, false,
     {{1, true, "/M/a.m4a"}, {1, false, "/M/b.mp3"}, {1, false, "/M/c.m4a"}}, "xx."},
    {"KindEmptyMatchesNoExtension", Kind{""}, false,
     {{1, false, "/M/x.d/track"}, {1, false, "/M/b.mp3"}, {1, false, ""}}, "x.."},
    // Folder.
    {"FolderContainsItsFiles", Folder{"/Music/A"}, false,
     {{1, false, "/Music/A/x.mp3"}, {1, false, "/Music/AB/x.mp3"}, {1, false, "/Music/A/B/x.mp3"}}, "x.x"},
    {"FolderExceptOne", Folder{"/Music/A"}, true,
     {{1, false, "/Music/A/x.mp3"}, {1, false, "/Music/a/x.mp3"}, {1, false, "/Music/A/y.mp3"}}, "x.x"},
    {"FolderWithTrailingSlashIsThatFolder", Folder{"/Music/A/"}, false,
     {{1, false, "/Music/A/x.mp3"}, {1, false, "/Music/AB/y.mp3"}, {1, false, "/Music/A/B/z.mp3"}}, "x.x"},
    {"FolderWithTrailingSlashExceptOne", Folder{"/Music/A//"}, true,
     {{1, false, "/Music/AB/y.mp3"}, {1, false, "/Music/A/x.mp3"}, {1, false, "/Music/A/B/z.mp3"}}, ".xx"},
    {"RootFolderHoldsEveryFile", Folder{"/"}, false, {{1, false, "/Music/x.mp3"}, {1, false, "/y.mp3"}}, "xx"},
    {"FolderEmptyMatchesAbsolutePaths", Folder{""}, false, {{1, false, "/Music/x.mp3"}, {1, false, ""}}, "x."},
    {"FolderDeadRowMarkedAnyway", Folder{"/Music/A"}, false, {{1, true, "/Other/x.mp3"}, {1, false, "/Other/y.mp3"}}, "x."},
};

class MarkRules : public ::testing::TestWithParam<MarkCase> {};

// The checkbox is set before the call, so a case with markedBefore shows that marking replaces
// earlier marks instead of adding to them.
TEST_P(MarkRules, MarksEachGroup)
{
    const MarkCase& c = GetParam();
    ControllerFixture f;
    for (const Row& in : c.rows) {
        TrackRef r = rowInGroup(in.gid, in.dead);
        setValue(*r, c.rule, in.value);
        r->checkbox = c.markedBefore;
        // Rows go in as listed, because the expected string is matched to them by position.
        f.rows().push_back(r);
    }
    // get_if yields null unless the variant holds that type. After the first two checks only
    // Folder is left, so the std::get in the last branch cannot throw.
    if (const int* code = std::get_if<int>(&c.rule))
        f.controller->markItems(*code, c.exceptOne);
    else if (const Kind* kind = std::get_if<Kind>(&c.rule))
        f.controller->markItemsByKind(kind->text, c.exceptOne);
    else
        f.controller->markItemsByFolder(std::get<Folder>(c.rule).text, c.exceptOne);

    EXPECT_EQ(f.marks(), c.expected);
    // One marking call reloads the table exactly once, however many groups it goes through and
    // even if no row ends up marked.
    EXPECT_EQ(f.outlets.tableview->reloadCount, 1);
}

// The case name becomes part of the test name, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, MarkRules, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkRules, EmptyListMarksNothing)
{
    // With exceptOne there is no first row to fall back on here, so the functions must cope with a
    // list that has no groups.
    TrackList rows;
    markRowsByValue(rows, 0, true);
    markRowsByKind(rows, QStringLiteral("MP3"), true);
    markRowsByFolder(rows, QStringLiteral("/"), false);
    EXPECT_TRUE(rows.empty());
}

// The comparison is exact in case and in code points, and the prefix has to end at a slash:
// "/Music/A" holds "/Music/A/x.mp3" but not "/Music/AB/x.mp3". A folder counts as inside itself,
// and a trailing slash on the folder changes nothing.
TEST(FolderContainment, ExactPrefixFollowedBySlash)
{
    struct Case { const char* folder; const char* path; bool inside; };
    const Case cases[] = {
        {"/Music/A", "/Music/A/x.mp3", true},
        {"/Music/A", "/Music/A/B/x.mp3", true},
        {"/Music/A", "/Music/A", true},
        {"/Music/A", "/Music/AB/x.mp3", false},
        {"/Music/A", "/Music/a/x.mp3", false},
        {"/Music/A", "/Music", false},
        {"/Music/A/", "/Music/A/x.mp3", true},
        {"/Music/A/", "/Music/A/B/x.mp3", true},
        {"/Music/A/", "/Music/A", true},
        {"/Music/A/", "/Music/A/", true},
        {"/Music/A/", "/Music/AB/x.mp3", false},
        {"/", "/x.mp3", true},
        {"/", "x.mp3", false},
        {"", "/x.mp3", true},
        {"", "x.mp3", false},
        {"/Müsik", "/Müsik/x.mp3", true},
        {"/Müsik", "/Mu\u0308sik/x.mp3", false}, // no normalisation
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppController::isSubfolder(QString::fromUtf8(c.folder), QString::fromUtf8(c.path)), c.inside)
            << c.folder << " / " << c.path;
}

// A dot in a folder's name does not count: "/M/x.d/track" has no extension. A trailing slash is
// dropped first, so "/M/a.mp3/" still gives "mp3". The case of the letters is kept.
TEST(PathExtension, TextAfterLastDotOfLastComponent)
{
    struct Case { const char* path; const char* extension; };
    const Case cases[] = {
        {"/M/a.mp3", "mp3"},     {"/M/a.b.M4A", "M4A"}, {"/M/x.d/track", ""}, {"/M/track", ""},
        {"/M/a.", ""},           {"a.flac", "flac"},    {"", ""},             {"/M/a.mp3/", "mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
    // The kind is the extension in upper case, which is why a rule's text must be upper case to
    // match. A null location has no kind at all.
    EXPECT_EQ(kindOfLocation(QStringLiteral("/M/a.Mp3")), QStringLiteral("MP3"));
    EXPECT_EQ(kindOfLocation(QString()), std::nullopt);
}

} // namespace
} // namespace songsieve::testing
