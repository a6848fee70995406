// SPDX-License-Identifier: MIT
// Every rule over many small random groups (a fixed seed, so every run sees the same groups): with
// except one on, exactly one row of every group stays unmarked, and it is the row the rule keeps;
// without it, the marks do not depend on the order of the rows. The expectations come from a plain
// reading of each rule, written here from the values the generator chose, not from the rule code.
#include "marking/mark_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace songsieve {
namespace {

// What the generator gives a row, with the number each text means written beside it.
struct IntText {
    const char* text;
    int value;
};
const IntText kBitrates[] = {{"", 0}, {"128", 128}, {"256", 256}, {"320", 320}, {" 96 kbps", 96}, {"-3", -3}};
const IntText kSizes[] = {{"", 0}, {"4000000", 4000000}, {"9000000", 9000000}, {"-1", -1}};
const IntText kPlayCounts[] = {{"", 0}, {"0", 0}, {"3", 3}, {"10", 10}};
const int kTimes[] = {0, 180, 240, 241};
const int kRatings[] = {0, 20, 60, 100};

// Dates added, and their instants in seconds; none for a track without a date added (no date, or
// the 1970 a record starts with).
struct DateChoice {
    std::optional<qint64> seconds; // the date set; none: an invalid date
    std::optional<qint64> instant; // what the rule compares
};
const DateChoice kDates[] = {
    {std::nullopt, std::nullopt}, {0, std::nullopt},     {1000000000, 1000000000},
    {1200000000, 1200000000},     {-60, -60}, // a minute before 1970: a real date
};

struct LocationChoice {
    const char* path;
    std::optional<const char*> kind; // none: no location, no kind
    bool inFolderA;                  // inside /M/A
};
const LocationChoice kLocations[] = {
    {"/M/A/a.mp3", "MP3", true}, {"/M/A/B/b.m4a", "M4A", true}, {"/M/AB/c.mp3", "MP3", false},
    {"/M/B/d.MP3", "MP3", false}, {"/M/B/track", "", false},    {"", std::nullopt, false},
};

struct Generated {
    TrackRef record;
    bool dead;
    int bitrate, size, playcount, time, rating;
    std::optional<qint64> added;
    bool artwork;
    LocationChoice location;
};

template <typename T, size_t N>
const T& pick(std::mt19937& random, const T (&choices)[N])
{
    return choices[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

Generated generateRow(std::mt19937& random, int gid)
{
    Generated g;
    TrackRecord r = TrackRecord::scriptInitial();
    r.gid = QString::number(gid);
    g.dead = std::bernoulli_distribution(0.25)(random);
    r.isdead = g.dead;
    const IntText& bitrate = pick(random, kBitrates);
    r.bitrate = QString::fromUtf8(bitrate.text);
    g.bitrate = bitrate.value;
    const IntText& size = pick(random, kSizes);
    r.size = QString::fromUtf8(size.text);
    g.size = size.value;
    const IntText& playcount = pick(random, kPlayCounts);
    r.playcount = QString::fromUtf8(playcount.text);
    g.playcount = playcount.value;
    g.time = pick(random, kTimes);
    r.timev = g.time;
    g.rating = pick(random, kRatings);
    r.rating = g.rating;
    const DateChoice& date = pick(random, kDates);
    r.dateaddedv = date.seconds ? QDateTime::fromSecsSinceEpoch(*date.seconds, Qt::UTC) : QDateTime();
    g.added = date.instant;
    g.artwork = std::bernoulli_distribution(0.5)(random);
    r.hasartwork = g.artwork;
    g.location = pick(random, kLocations);
    r.location = QString::fromUtf8(g.location.path);
    r.name = QStringLiteral("row");
    g.record = makeTrack(std::move(r));
    return g;
}

struct Kind { const char* text; };
struct Folder { const char* text; };
using Rule = std::variant<int, Kind, Folder>;

std::string ruleName(const Rule& rule)
{
    if (const int* code = std::get_if<int>(&rule))
        return "code " + std::to_string(*code);
    if (const Kind* kind = std::get_if<Kind>(&rule))
        return std::string("kind ") + kind->text;
    return std::string("folder ") + std::get<Folder>(rule).text;
}

void applyRule(TrackList& rows, const Rule& rule, bool exceptOne)
{
    if (const int* code = std::get_if<int>(&rule))
        markRowsByValue(rows, *code, exceptOne);
    else if (const Kind* kind = std::get_if<Kind>(&rule))
        markRowsByKind(rows, QString::fromUtf8(kind->text), exceptOne);
    else
        markRowsByFolder(rows, QString::fromUtf8(std::get<Folder>(rule).text), exceptOne);
}

// The plain reading of a rule on one row: the value it compares (none: the row has no such value),
// and whether higher is better; for the artwork, kind and folder rules, whether the row is one the
// rule keeps.
struct Reading {
    enum Kind { Best, Keeps, DeadOnly } kind;
    bool higherIsBetter = true;
    std::optional<qint64> value; // Best
    bool keeps = false;          // Keeps
};

Reading readRow(const Rule& rule, const Generated& g)
{
    if (const Kind* kind = std::get_if<Kind>(&rule)) {
        const bool matches = g.location.kind && QString::fromUtf8(*g.location.kind) == QString::fromUtf8(kind->text);
        return {Reading::Keeps, true, std::nullopt, !matches};
    }
    if (std::holds_alternative<Folder>(rule))
        return {Reading::Keeps, true, std::nullopt, !g.location.inFolderA};
    switch (std::get<int>(rule)) {
    case 0: return {Reading::Best, true, g.bitrate};
    case 1: return {Reading::Best, false, g.bitrate};
    case 2: return {Reading::Best, true, g.time};
    case 3: return {Reading::Best, false, g.time};
    case 4: return {Reading::Best, true, g.size};
    case 5: return {Reading::Best, false, g.size};
    case 6: return {Reading::Best, false, g.added}; // earliest
    case 7: return {Reading::Best, true, g.added};  // latest
    case 8: return {Reading::Keeps, true, std::nullopt, g.artwork};
    case 9: return {Reading::Keeps, true, std::nullopt, !g.artwork};
    case 10: return {Reading::Best, true, g.rating};
    case 11: return {Reading::Best, false, g.rating};
    case 12: return {Reading::Best, true, g.playcount};
    case 13: return {Reading::Best, false, g.playcount};
    default: return {Reading::DeadOnly};
    }
}

struct Expected {
    size_t kept;                 // the row left unmarked with except one on
    std::vector<bool> markedOff; // the marks without except one
};

// The value rules keep the first alive row with the group's best value; the artwork, kind and folder
// rules the last alive row they keep; without such a row the first alive row, and when every row is
// dead the first row.
Expected expectedFor(const Rule& rule, const std::vector<Generated>& group)
{
    std::vector<Reading> readings;
    for (const auto& g : group)
        readings.push_back(readRow(rule, g));
    const Reading::Kind kind = readings.front().kind;

    std::optional<qint64> best;
    for (size_t i = 0; i < group.size(); ++i) {
        const auto& v = readings[i].value;
        if (group[i].dead || !v)
            continue;
        if (!best || (readings[i].higherIsBetter ? *v > *best : *v < *best))
            best = v;
    }
    std::optional<size_t> kept;
    for (size_t i = 0; i < group.size(); ++i) {
        if (group[i].dead)
            continue;
        if (kind == Reading::Best && !kept && best && readings[i].value == best)
            kept = i;
        if (kind == Reading::Keeps && readings[i].keeps)
            kept = i; // the last one
    }
    for (size_t i = 0; i < group.size() && !kept; ++i)
        if (!group[i].dead)
            kept = i;
    Expected e{kept.value_or(0), {}};

    for (size_t i = 0; i < group.size(); ++i) {
        bool marked = group[i].dead;
        if (kind == Reading::Best && best && readings[i].value)
            marked = marked || (readings[i].higherIsBetter ? *readings[i].value < *best : *readings[i].value > *best);
        if (kind == Reading::Keeps)
            marked = marked || !readings[i].keeps;
        e.markedOff.push_back(marked);
    }
    return e;
}

std::vector<Rule> allRules()
{
    std::vector<Rule> rules;
    for (int code = -1; code <= 13; ++code)
        rules.push_back(code);
    rules.push_back(Kind{"MP3"});
    rules.push_back(Kind{"M4A"});
    rules.push_back(Kind{""});
    rules.push_back(Folder{"/M/A"});
    rules.push_back(Folder{"/M/A/"}); // the same folder
    return rules;
}

std::string describe(const std::vector<Generated>& group)
{
    std::string out;
    for (const auto& g : group) {
        out += g.dead ? "[dead " : "[";
        out += "br " + std::to_string(g.bitrate) + " size " + std::to_string(g.size) + " time " +
               std::to_string(g.time) + " rating " + std::to_string(g.rating) + " plays " +
               std::to_string(g.playcount) + " added " + (g.added ? std::to_string(*g.added) : "none") +
               (g.artwork ? " art " : " noart ") + g.location.path + "] ";
    }
    return out;
}

TEST(ExceptOneProperty, EveryRuleOnRandomGroups)
{
    std::mt19937 random(20240611);
    constexpr int kRounds = 40;
    constexpr int kGroupsPerList = 50;
    for (int round = 0; round < kRounds; ++round) {
        // One list of many groups, each of one to five rows; then every group in other orders.
        std::vector<std::vector<Generated>> groups;
        for (int gid = 1; gid <= kGroupsPerList; ++gid) {
            const int size = std::uniform_int_distribution<int>(1, 5)(random);
            std::vector<Generated> group;
            for (int k = 0; k < size; ++k)
                group.push_back(generateRow(random, gid));
            groups.push_back(std::move(group));
        }
        std::vector<std::vector<std::vector<Generated>>> orders{groups};
        for (int o = 0; o < 3; ++o) {
            auto shuffled = groups;
            for (auto& group : shuffled)
                std::shuffle(group.begin(), group.end(), random);
            orders.push_back(std::move(shuffled));
        }

        for (const Rule& rule : allRules()) {
            for (const bool exceptOne : {false, true}) {
                std::vector<std::vector<bool>> firstOffMarks; // by row identity, per group
                for (size_t o = 0; o < orders.size(); ++o) {
                    TrackList rows;
                    for (const auto& group : orders[o])
                        for (const auto& g : group)
                            rows.push_back(g.record);
                    applyRule(rows, rule, exceptOne);

                    for (size_t gi = 0; gi < orders[o].size(); ++gi) {
                        const auto& group = orders[o][gi];
                        const Expected e = expectedFor(rule, group);
                        SCOPED_TRACE(ruleName(rule) + (exceptOne ? ", except one" : "") + ", order " +
                                     std::to_string(o) + ": " + describe(group));
                        int unmarked = 0;
                        for (size_t i = 0; i < group.size(); ++i) {
                            const bool marked = group[i].record->checkbox;
                            unmarked += !marked;
                            bool expected = e.markedOff[i];
                            if (exceptOne) {
                                // Every row but the kept one; the dead-only rule marks its dead rows.
                                const bool deadOnly = readRow(rule, group[i]).kind == Reading::DeadOnly;
                                expected = i != e.kept && (!deadOnly || group[i].dead);
                            }
                            EXPECT_EQ(marked, expected) << "row " << i;
                        }
                        if (exceptOne) {
                            EXPECT_FALSE(group[e.kept].record->checkbox) << "the kept row is marked";
                            if (readRow(rule, group.front()).kind != Reading::DeadOnly)
                                EXPECT_EQ(unmarked, 1);
                            else
                                EXPECT_GE(unmarked, 1);
                        }

                        // The same marks, row by row, whatever the order: compare by identity with
                        // the first order.
                        std::vector<bool> byIdentity;
                        for (const auto& original : orders[0][gi])
                            byIdentity.push_back(original.record->checkbox);
                        if (o == 0) {
                            firstOffMarks.push_back(byIdentity);
                        } else if (!exceptOne) {
                            EXPECT_EQ(byIdentity, firstOffMarks[gi]) << "the marks depend on the order";
                        }
                    }
                }
            }
        }
    }
}

// Hand-made groups around the date added: an undated row next to dated ones, in either order.
TEST(ExceptOneProperty, UndatedRowsAreNeitherEarliestNorLatest)
{
    struct Case {
        const char* title;
        int code;
        bool exceptOne;
        std::vector<std::optional<qint64>> dates; // none: no date at all; 0: 1970 itself
        const char* marks;
    };
    const Case cases[] = {
        {"earliest, dated first", 6, true, {1000, std::nullopt}, ".x"},
        {"earliest, undated first", 6, true, {std::nullopt, 1000}, "x."},
        {"earliest, 1970 first", 6, true, {0, 2000, 1000}, "xx."},
        {"earliest, 1970 last", 6, true, {2000, 1000, 0}, "x.x"},
        {"latest, 1970 first", 7, true, {0, 1000, 2000}, "xx."},
        {"latest, undated last", 7, true, {1000, 2000, std::nullopt}, "x.x"},
        {"earliest without except one leaves the undated row", 6, false, {0, 2000, 1000}, ".x."},
        {"latest without except one leaves the undated row", 7, false, {std::nullopt, 1000, 2000}, ".x."},
        {"no dated row: the first alive row", 6, true, {0, std::nullopt}, ".x"},
        {"no dated row, without except one: nothing", 7, false, {0, std::nullopt}, ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TrackList rows;
        for (const auto& d : c.dates) {
            TrackRecord r = TrackRecord::scriptInitial();
            r.gid = QStringLiteral("1");
            r.dateaddedv = d ? QDateTime::fromSecsSinceEpoch(*d, Qt::UTC) : QDateTime();
            rows.push_back(makeTrack(std::move(r)));
        }
        markRowsByValue(rows, c.code, c.exceptOne);
        QString marks;
        for (const auto& r : rows)
            marks += r->checkbox ? u'x' : u'.';
        EXPECT_EQ(marks, QString::fromLatin1(c.marks));
    }
}

} // namespace
} // namespace songsieve
