// SPDX-License-Identifier: MIT
// Keeping by priorities: one copy kept per group by an ordered list of criteria, against the single
// rules it generalises and on hand-made groups (ties, dead copies, missing values).
#include "support/controller_fixture.h"
#include "marking/mark_rules.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// One row: its group, its values and whether its file is missing. Empty texts are unknown values.
struct Copy {
    // The defaults are the same for all rows, so copies tie on every criterion whose field a case
    // does not set. Designated initialisers must follow the declaration order, so moving a field
    // breaks the cases below.
    int gid = 1;
    const char* bitrate = "128";
    // 0 stands for an unknown time, which loses to a known one even under time-shortest.
    int timev = 200;
    const char* size = "1000";
    int rating = 0;
    const char* playcount = "0";
    qint64 added = 1000; // seconds since 1970; 0: no date added
    bool artwork = false;
    const char* location = "/M/a.mp3";
    bool dead = false;
};

TrackRef rowOf(const Copy& c)
{
    TrackRef r = rowInGroup(c.gid, c.dead);
    r->bitrate = QString::fromUtf8(c.bitrate);
    r->timev = c.timev;
    r->size = QString::fromUtf8(c.size);
    r->rating = c.rating;
    r->playcount = QString::fromUtf8(c.playcount);
    // An added value of 0 becomes a valid date, 1970 itself, and not a missing one; the criteria
    // have to treat it as undated.
    r->dateaddedv = QDateTime::fromSecsSinceEpoch(c.added, Qt::UTC);
    r->hasartwork = c.artwork;
    r->location = QString::fromUtf8(c.location);
    return r;
}

std::string marksOf(const TrackList& rows)
{
    std::string out;
    for (const TrackRef& r : rows)
        out += r->checkbox ? 'x' : '.';
    return out;
}

// A list that does not parse fails the test with the parser's own message, and the caller goes on
// with an empty list instead of reading a missing value.
KeepPriorities prioritiesOf(const char* list)
{
    QString error;
    const std::optional<KeepPriorities> p = parseKeepPriorities(QString::fromUtf8(list), &error);
    EXPECT_TRUE(p.has_value()) << list << ": " << error.toStdString();
    return p.value_or(KeepPriorities{});
}

struct KeepCase {
    const char* title;
    // The criteria kind= and folder= name what should go: kind=MP3 prefers a copy of another kind.
    // When all copies left are MP3 it separates nothing, and the next criterion decides.
    const char* keep;
    std::vector<Copy> rows;
    const char* expected; // per row: x marked, . kept
};

// In EachCriterionDecidesInTurn the bitrate drops the last row, although it has the most plays and
// the earliest date. Artwork then drops the first row, 5 plays beat 2 and drop the second, and of
// the two rows left the date 2000 beats 4000, so the fourth stays. A criterion sees just the
// copies that the ones before it left tied, and a tie after the last one goes to the earlier row.
const KeepCase kKeepCases[] = {
    {"TieGoesToTheEarlierRow", "bitrate-highest", {{.bitrate = "128"}, {.bitrate = "256"}, {.bitrate = "256"}}, "x.x"},
    {"NextCriterionBreaksTheTie", "bitrate-highest,artwork-with",
     {{.bitrate = "256"}, {.bitrate = "256", .artwork = true}, {.bitrate = "128", .artwork = true}}, "x.x"},
    {"EachCriterionDecidesInTurn", "bitrate-highest,artwork-with,playcount-most,added-earliest",
     {{.bitrate = "320", .playcount = "9", .added = 1000},
      {.bitrate = "320", .playcount = "2", .added = 3000, .artwork = true},
      {.bitrate = "320", .playcount = "5", .added = 4000, .artwork = true},
      {.bitrate = "320", .playcount = "5", .added = 2000, .artwork = true},
      {.bitrate = "256", .playcount = "99", .added = 500, .artwork = true}},
     "xxx.x"},
    {"ADeadCopyNeverWins", "bitrate-highest",
     {{.bitrate = "320", .dead = true}, {.bitrate = "128"}, {.bitrate = "256"}}, "xx."},
    {"ADeadCopyLosesEveryCriterion", "added-earliest,rating-highest",
     {{.rating = 5, .added = 10, .dead = true}, {.rating = 1, .added = 0}}, "x."},
    {"AllDeadKeepsTheFirst", "bitrate-highest",
     {{.bitrate = "128", .dead = true}, {.bitrate = "320", .dead = true}}, ".x"},
    {"UnknownBitrateLosesEvenToTheLowest", "bitrate-lowest", {{.bitrate = ""}, {.bitrate = "256"}, {.bitrate = "128"}}, "xx."},
    {"UnknownValuesTieAndPassOn", "bitrate-highest,added-earliest",
     {{.bitrate = "", .added = 2000}, {.bitrate = "", .added = 1000}}, "x."},
    {"UnknownSizeLoses", "size-smallest", {{.size = ""}, {.size = "5000"}}, "x."},
    {"ZeroTimeIsUnknown", "time-shortest", {{.timev = 0}, {.timev = 200}, {.timev = 200}}, "x.x"},
    {"UndatedIsNeitherEarliestNorLatest", "added-earliest", {{.added = 0}, {.added = 2000}, {.added = 1000}}, "xx."},
    {"UndatedLosesLatestToo", "added-latest", {{.added = 0}, {.added = 1000}}, "x."},
    {"NoPlayCountIsNeverPlayed", "playcount-least", {{.playcount = ""}, {.playcount = "3"}}, ".x"},
    {"UnratedIsTheLowestRating", "rating-lowest", {{.rating = 3}, {.rating = 0}}, "x."},
    {"ArtworkWithout", "artwork-without", {{.artwork = true}, {.artwork = false}, {.artwork = false}}, "x.x"},
    {"KindKeepsTheFirstOfTheOtherKinds", "kind=MP3",
     {{.location = "/M/a.mp3"}, {.location = "/M/b.m4a"}, {.location = "/M/c.m4a"}}, "x.x"},
    {"KindAllOfItThenTheNext", "kind=MP3,bitrate-highest",
     {{.bitrate = "128", .location = "/M/a.mp3"}, {.bitrate = "256", .location = "/M/b.MP3"}}, "x."},
    {"FolderThenPlayCount", "folder=/M/old,playcount-most",
     {{.playcount = "5", .location = "/M/old/a.mp3"}, {.playcount = "1", .location = "/M/new/b.mp3"},
      {.playcount = "3", .location = "/M/new/c.mp3"}},
     "xx."},
    {"GroupByGroup", "bitrate-highest",
     {{.gid = 1, .bitrate = "128"}, {.gid = 1, .bitrate = "256"}, {.gid = 2, .bitrate = "320"}, {.gid = 2, .bitrate = "96"}},
     "x..x"},
};

TEST(KeepByPriorities, KeepsExactlyOneCopyPerGroup)
{
    for (const KeepCase& c : kKeepCases) {
        SCOPED_TRACE(c.title);
        TrackList rows;
        for (const Copy& copy : c.rows)
            rows.push_back(rowOf(copy));
        // This matters where the first row is the one to keep, as in AllDeadKeepsTheFirst: a mark
        // that was merely added to would stay there.
        rows.front()->checkbox = true; // marks made before are replaced
        markRowsByPriorities(rows, prioritiesOf(c.keep));
        EXPECT_EQ(marksOf(rows), c.expected);
    }
}

// With one value criterion and every value known, the kept copy is the one the single rule keeps
// with except one: for every group of small values, dead copies and ties among them.
TEST(KeepByPriorities, OneCriterionKeepsWhatTheSingleRuleKeepsWithExceptOne)
{
    struct Single { const char* name; int code; };
    // The artwork rules, codes 8 and 9, cannot be compared this way: on a tie the single rule
    // keeps the last matching row, while the priorities keep the first.
    const Single singles[] = {
        {"bitrate-highest", 0}, {"bitrate-lowest", 1},   {"time-longest", 2},    {"time-shortest", 3},
        {"size-largest", 4},    {"size-smallest", 5},    {"added-earliest", 6},  {"added-latest", 7},
        {"rating-highest", 10}, {"rating-lowest", 11},   {"playcount-most", 12}, {"playcount-least", 13},
    };
    // Every group of three rows with values 1 to 3 and any of them dead: 27 x 8 groups.
    TrackList byRule, byPriority;
    // Every combination gets its own group number, so one pass over a list judges all 216 groups
    // separately.
    int gid = 0;
    // The number is read as three base 3 digits, the lowest for the first row. For example, 5
    // gives the digits 2, 1, 0 and so the values 3, 2, 1.
    for (int values = 0; values < 27; ++values) {
        // Bit i makes row i dead: 5 means the first and third rows, 7 the whole group.
        for (int deadMask = 0; deadMask < 8; ++deadMask) {
            ++gid;
            int v = values;
            for (int i = 0; i < 3; ++i, v /= 3) {
                // Values start at 1 because 0 would mean an unknown time, which the priorities let
                // lose but the single rule for the shortest time compares as a number.
                const int value = 1 + v % 3;
                // Copy holds bare pointers into this text, so it has to live until both rowOf
                // calls below have read it.
                const QByteArray text = QByteArray::number(value);
                Copy copy{.gid = gid, .timev = value, .rating = value, .added = 1000 * value, .dead = bool(deadMask & (1 << i))};
                copy.bitrate = copy.size = copy.playcount = text.constData();
                byRule.push_back(rowOf(copy));
                // A second record is built because a TrackRef shares its record: with the same one
                // in both lists, the second marking would overwrite the first and the comparison
                // would prove nothing.
                byPriority.push_back(rowOf(copy));
            }
        }
    }
    // The two lists serve all twelve criteria in turn, which works because each marking replaces
    // the earlier marks. Rows stand in the same order in both, so the mark strings can be compared
    // directly.
    for (const Single& s : singles) {
        SCOPED_TRACE(s.name);
        markRowsByValue(byRule, s.code, true);
        markRowsByPriorities(byPriority, prioritiesOf(s.name));
        EXPECT_EQ(marksOf(byPriority), marksOf(byRule));
    }
}

TEST(KeepByPriorities, ParsesTheNamesOfTheSingleRules)
{
    struct Case { const char* list; const char* error; }; // error: none when the list is good
    // Spaces around an item are dropped. A property may appear once whatever its direction, so
    // bitrate-highest with bitrate-lowest is refused, but kind= may be repeated with another
    // value. A kind= without a value counts as an unknown name.
    const Case cases[] = {
        {"bitrate-highest,artwork-with,playcount-most,added-earliest", nullptr},
        {" size-smallest , kind=MP3 , folder=/Music/Old ", nullptr},
        {"kind=MP3,kind=M4A", nullptr},
        {"loudest", "unknown criterion 'loudest'"},
        {"dead", "unknown criterion 'dead'"},
        {"kind=", "unknown criterion 'kind='"},
        {"bitrate-highest,,rating-highest", "an empty criterion in 'bitrate-highest,,rating-highest'"},
        {"", "an empty criterion in ''"},
        {"bitrate-highest,bitrate-lowest", "'bitrate' is named twice"},
        {"added-earliest,rating-lowest,added-earliest", "'added' is named twice"},
    };
    for (const Case& c : cases) {
        QString error;
        const auto p = parseKeepPriorities(QString::fromUtf8(c.list), &error);
        EXPECT_EQ(p.has_value(), c.error == nullptr) << c.list;
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
        }
    }
    // The caller may pass no error string. The names read back must equal the list, in the same
    // order, since the order decides which copy is kept.
    const auto p = parseKeepPriorities(QStringLiteral("time-shortest,kind=MP3,folder=/A,added-latest"), nullptr);
    ASSERT_TRUE(p);
    QStringList names;
    for (const KeepCriterion& c : *p)
        names << nameOfKeepCriterion(c);
    EXPECT_EQ(names, (QStringList{"time-shortest", "kind=MP3", "folder=/A", "added-latest"}));
}

TEST(KeepByPrioritiesWindow, ByPriorityAppliesTheListInItsOrder)
{
    ControllerFixture f;
    f.rows() = {rowOf({.bitrate = "320", .location = "/Old/a.mp3"}), rowOf({.bitrate = "128", .location = "/New/b.m4a"}),
                rowOf({.bitrate = "256", .location = "/New/c.mp3"})};
    f.controller->markButtonClick();
    auto& o = f.outlets;
    o.markRadioGroup->selectTag(10);
    // The list items "kind" and "folder" carry no value of their own; it comes from this combo box
    // and the folder field when OK is clicked.
    o.markKindCMB->type(QStringLiteral("M4A"));
    o.markFolderTF->setText(QStringLiteral("/Old"));
    o.markExceptOneCK->setChecked(false); // by priority always keeps one

    // The folder drops the first row despite its 320, the kind drops the second, and the third is
    // left before the bitrate is compared.
    o.markPriorityList->items = QStringList{"folder", "kind", "bitrate-highest"};
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "xx.");
    EXPECT_EQ(o.statusBottomLabel->text(), "2 of 3 marked");
    EXPECT_EQ(f.fakes.log->lines(),
              (QStringList{"markTyp = 300", "keep = folder=/Old,kind=M4A,bitrate-highest"}));

    // With the bitrate first, 128 settles it at once and the folder has nothing left to decide.
    o.markPriorityList->items = QStringList{"bitrate-lowest", "folder"};
    f.controller->markOkButtonClick();
    EXPECT_EQ(f.marks(), "x.x");

    // Nothing chosen, or an empty kind and folder: no mark changes.
    o.markFolderTF->setText(QString());
    // An item whose text is empty is left out, so this list ends up without a criterion, just like
    // the cleared one below.
    o.markPriorityList->items = QStringList{"folder"};
    f.controller->markOkButtonClick();
    o.markPriorityList->items.clear();
    f.controller->markOkButtonClick();
    // The marks of the last good list stay: without a criterion the click neither clears them nor
    // marks anything new.
    EXPECT_EQ(f.marks(), "x.x");
    // The first four lines belong to the two clicks above, two lines for each.
    EXPECT_EQ(f.fakes.log->lines().mid(4),
              (QStringList{"markTyp = 300", "keep: nothing marked (no criterion)", "markTyp = 300",
                           "keep: nothing marked (no criterion)"}));
}

} // namespace
} // namespace songsieve::testing
