// SPDX-License-Identifier: MIT
// Grouping: the sort by the enabled criteria, the numbered runs of duplicates, and what the controller
// is handed.

#include "grouping/build_result_proc.h"
#include "library/worker_recorder.h"

#include "core/conversions.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace songsieve::testing {
namespace {

// Each test builds a small track list, calls the grouping worker's main() directly and compares
// the messages it posted with results worked out by hand. The fixture's fill turns Track rows into
// records in a shared list, worker joins that list to the criteria and the message recorder, and
// handed reads the posted groups back as short texts. A run empties the list and the recorder
// keeps its messages, so a loop over cases has to refill the one and clear the other for each
// round. The tests cover the sort and numbering, repeated listings of one track, equivalent
// Unicode spellings, cancelling, and how long the records live.
struct Track {
    QString name;
    QString artist = QStringLiteral("Artist");
    QString album = QStringLiteral("Album");
    QString time = QStringLiteral("3:25");
    QString pid = QStringLiteral("0"); // as the XML reader leaves a track without one
};

// Each letter found in the text switches one criterion on: n for name, a for artist, l for album,
// t for time. Order does not matter, and an empty text leaves all four off.
SearchParameters criteria(const QString& which)
{
    SearchParameters p;
    p.issamename = which.contains('n');
    p.issameartist = which.contains('a');
    p.issamealbum = which.contains('l');
    p.issametime = which.contains('t');
    return p;
}

class GroupingTest : public ::testing::Test {
protected:
    FakePlatform fake;
    MessageRecorder recorder;
    // The worker gets this same list and not a copy, so a test can see after main() that it was
    // emptied.
    std::shared_ptr<TrackList> list = std::make_shared<TrackList>();

    // Replaces whatever the list held. Fields not set here keep their xmlInitial values, among
    // them the group number that the tests read later.
    void fill(const std::vector<Track>& tracks)
    {
        list->clear();
        for (const Track& t : tracks) {
            TrackRecord r = TrackRecord::xmlInitial();
            r.name = t.name;
            r.artist = t.artist;
            r.album = t.album;
            r.time = t.time;
            // The time is stored both as text and as seconds, because the order goes by the
            // number: 9:00 is 540 and comes before 10:00 at 600, while as text "10:00" would come
            // first.
            r.timev = TimestringToSec(t.time);
            r.pid = t.pid;
            list->push_back(makeTrack(std::move(r)));
        }
    }
    // The parameters are copied, so a temporary from criteria() may be passed. The returned
    // pointer is the caller's to hold for as long as the worker is needed.
    std::shared_ptr<BuildResultProc> worker(const SearchParameters& p)
    {
        return std::make_shared<BuildResultProc>(WorkerContext{fake.platform(), recorder.channel}, list,
                                                 std::make_shared<const SearchParameters>(p));
    }
    // "name:gid" (or "pid:gid") of every "step2", in the order handed over.
    QStringList handed(bool byPid = false) const
    {
        QStringList out;
        // The group number is the one recorded at posting, not the one the record holds now, so a
        // later change to the record cannot alter what this returns.
        for (const auto& m : recorder.messages)
            if (m.name == "step2")
                out << (byPid ? m.record->pid : m.record->name) + ":" + m.gidWhenPosted;
        return out;
    }
};

TEST_F(GroupingTest, Groups)
{
    struct Case {
        const char* what;
        QString criteria;
        std::vector<Track> tracks;
        QStringList expected;
    };
    // Values left out of a row keep the defaults of Track, so all rows here have the ID "0" and
    // count as different tracks. In the case of two pairs, b a c B A sorts to a A b B c: equal
    // names keep their list order, the pairs get 1 and 2, and c, being alone, uses up no number.
    const std::vector<Case> cases = {
        {"no candidate", "na", {}, {}},
        {"one candidate", "na", {{"A"}}, {}},
        {"letter case does not count", "n", {{"B"}, {"A"}, {"a"}}, {"A:1", "a:1"}},
        {"letter case beyond ASCII", "n", {{"Émile"}, {"x"}, {"émile"}}, {"Émile:1", "émile:1"}},
        {"three equal are one group", "na", {{"S"}, {"S"}, {"S"}}, {"S:1", "S:1", "S:1"}},
        {"two pairs numbered in sort order", "n", {{"b"}, {"a"}, {"c"}, {"B"}, {"A"}}, {"a:1", "A:1", "b:2", "B:2"}},
        {"other artist", "na", {{"S", "X"}, {"S", "Y"}}, {}},
        {"other album only matters when asked", "na", {{"S", "X", "1"}, {"S", "X", "2"}}, {"S:1", "S:1"}},
        {"other album", "nal", {{"S", "X", "1"}, {"S", "X", "2"}}, {}},
        {"same time text", "nt", {{"S", "X", "1", "3:25"}, {"S", "X", "1", "3:25"}}, {"S:1", "S:1"}},
        {"other time", "nt", {{"S", "X", "1", "3:25"}, {"S", "X", "1", "3:26"}}, {}},
        {"empty times are not duplicates", "nt", {{"S", "X", "1", ""}, {"S", "X", "1", ""}}, {}},
        {"no criterion: everything is one group", "", {{"P"}, {"Q"}, {"R"}}, {"P:1", "Q:1", "R:1"}},
        {"time sorts by number", "nt", {{"S", "", "", "10:00"}, {"T", "", "", "1:00"}, {"S", "", "", "9:00"}, {"S", "", "", "10:00"}, {"S", "", "", "9:00"}},
         {"S:1", "S:1", "S:2", "S:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.messages.clear();
        fill(c.tracks);
        const int n = int(c.tracks.size());
        worker(criteria(c.criteria))->main();
        EXPECT_EQ(handed(), c.expected);
        // One progress message goes with each neighbouring pair of the sorted list, so five tracks
        // give four. The max is for the empty list, where n - 1 would be -1.
        EXPECT_EQ(recorder.count("progress"), std::max(0, n - 1));
        // A run with nothing to compare must still announce its end.
        EXPECT_EQ(recorder.finals(), QStringList{"buildFinish"});
        EXPECT_TRUE(list->empty());
    }
}

TEST_F(GroupingTest, AGroupIsOfDistinctTracks)
{
    // Rows with one persistent ID are one track listed more than once: never a duplicate of itself.
    auto t = [](const char* name, const char* pid) { return Track{name, "Artist", "Album", "3:25", pid}; };
    struct Case {
        const char* what;
        QString criteria;
        std::vector<Track> tracks;
        QStringList expected; // "pid:gid"
    };
    // In "numbers stay consecutive" the two rows of A share an ID apart from letter case, so they
    // form no group and take no number. B gets 1, C is again one track listed twice, and D gets 2.
    const std::vector<Case> cases = {
        {"one track twice", "n", {t("S", "P1"), t("S", "P1")}, {}},
        {"one track twice and another", "n", {t("S", "P1"), t("S", "P1"), t("S", "P2")}, {"P1:1", "P2:1"}},
        {"the later listing is left out", "n", {t("S", "P1"), t("S", "P2"), t("S", "P1")}, {"P1:1", "P2:1"}},
        {"letter case of the ID does not count", "n", {t("S", "ab12"), t("S", "AB12")}, {}},
        {"letter case, and another", "n", {t("S", "ab12"), t("S", "AB12"), t("S", "cd34")}, {"ab12:1", "cd34:1"}},
        {"numbers stay consecutive", "n",
         {t("A", "P1"), t("A", "p1"), t("B", "P2"), t("B", "P3"), t("C", "P4"), t("C", "P4"), t("D", "P5"), t("D", "P6")},
         {"P2:1", "P3:1", "P5:2", "P6:2"}},
        {"three listings of two tracks and one of a third", "n",
         {t("S", "P1"), t("S", "P2"), t("S", "P1"), t("S", "P2"), t("S", "P3")}, {"P1:1", "P2:1", "P3:1"}},
        {"no criterion: one run of all", "", {t("P", "X"), t("Q", "Y"), t("R", "X"), t("S", "x")}, {"X:1", "Y:1"}},
        {"without an ID there is no telling", "n", {t("S", ""), t("S", ""), t("T", "0"), t("T", "0")},
         {":1", ":1", "0:2", "0:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.messages.clear();
        fill(c.tracks);
        // Taken before main() empties the list. These references keep the records alive so that
        // their group numbers can be counted afterwards.
        std::vector<TrackRef> originals(list->begin(), list->end());
        worker(criteria(c.criteria))->main();
        EXPECT_EQ(handed(true), c.expected);
        // Repeated listings are still compared, so they count towards progress. No lower bound is
        // needed, as each case has at least two tracks.
        EXPECT_EQ(recorder.count("progress"), int(c.tracks.size()) - 1);
        EXPECT_EQ(recorder.finals(), QStringList{"buildFinish"});
        EXPECT_TRUE(list->empty());
        // A listing left out keeps the group number it had.
        EXPECT_EQ(std::count_if(originals.begin(), originals.end(), [](const TrackRef& r) { return r->gid != "0"; }),
                  c.expected.size());
    }
}

TEST_F(GroupingTest, CanonicallyEquivalentTextsAreOneText)
{
    // Taggers write "é" as one letter or as "e" and a combining accent: the same name either way.
    auto t = [](const QString& name, const QString& artist, const QString& album, const char* pid) {
        return Track{name, artist, album, "3:25", pid};
    };
    const QString composed = QStringLiteral("Caf\u00e9"), decomposed = QStringLiteral("Cafe\u0301");
    const QString stem = QStringLiteral("Heart Fire Blue "); // sixteen units: the accent falls past them
    struct Case {
        const char* what;
        QString criteria;
        std::vector<Track> tracks;
        QStringList expected; // "pid:gid"
    };
    // Only canonical equivalence joins texts. A full-width letter or a ligature is merely a
    // compatibility form, so it stays apart, though letter case is still ignored among full-width
    // letters. The two sort cases matter because a group is a run of neighbours: ordered by raw
    // code units, "Fa" would fall between the two spellings of "Éa" and split the pair.
    const std::vector<Case> cases = {
        {"name", "n", {t(composed, "A", "L", "P1"), t("x", "A", "L", "P2"), t(decomposed, "A", "L", "P3")}, {"P1:1", "P3:1"}},
        {"name past the first sixteen units", "n", {t(stem + composed, "A", "L", "P1"), t(stem + decomposed, "A", "L", "P2")},
         {"P1:1", "P2:1"}},
        {"artist after the name", "na", {t("S", composed, "L", "P1"), t("S", decomposed, "L", "P2")}, {"P1:1", "P2:1"}},
        {"album after the name and artist", "nal", {t("S", "A", decomposed, "P1"), t("S", "A", composed, "P2")},
         {"P1:1", "P2:1"}},
        {"artist alone", "a", {t("S", decomposed, "L", "P1"), t("T", composed, "L", "P2")}, {"P1:1", "P2:1"}},
        {"album alone", "l", {t("S", "A", composed, "P1"), t("T", "A", decomposed, "P2")}, {"P1:1", "P2:1"}},
        {"letter case of a decomposed letter", "n",
         {t(QStringLiteral("E\u0301MILE"), "A", "L", "P1"), t(QStringLiteral("\u00e9mile"), "A", "L", "P2")},
         {"P1:1", "P2:1"}},
        {"a capital with no composed form", "n",
         {t(QStringLiteral("J\u030Cem"), "A", "L", "P1"), t(QStringLiteral("\u01F0em"), "A", "L", "P2")}, {"P1:1", "P2:1"}},
        {"combining marks in either order", "n",
         {t(QStringLiteral("a\u0323\u0307"), "A", "L", "P1"), t(QStringLiteral("a\u0307\u0323"), "A", "L", "P2"),
          t(QStringLiteral("\u1EA1\u0307"), "A", "L", "P3")},
         {"P1:1", "P2:1", "P3:1"}},
        {"Hangul syllable and its letters", "n",
         {t(QStringLiteral("\uD55C\uAE00"), "A", "L", "P1"), t(QStringLiteral("\u1112\u1161\u11AB\u1100\u1173\u11AF"), "A", "L", "P2")},
         {"P1:1", "P2:1"}},
        {"the Angstrom sign is the letter", "n", {t(QStringLiteral("\u212B"), "A", "L", "P1"), t(QStringLiteral("\u00E5"), "A", "L", "P2")},
         {"P1:1", "P2:1"}},
        {"an accent keeps names apart", "n", {t("Cafe", "A", "L", "P1"), t(composed, "A", "L", "P2")}, {}},
        {"another accent keeps names apart", "n", {t(QStringLiteral("Cafe\u0300"), "A", "L", "P1"), t(composed, "A", "L", "P2")}, {}},
        {"width keeps names apart", "n",
         {t(QStringLiteral("\uFF21BC"), "A", "L", "P1"), t("ABC", "A", "L", "P2"), t(QStringLiteral("\uFF41bc"), "A", "L", "P3")},
         {"P1:1", "P3:1"}},
        {"a ligature is not its letters", "n", {t(QStringLiteral("\uFB01re"), "A", "L", "P1"), t("fire", "A", "L", "P2")}, {}},
        // Equal rows must meet in the sort: "Fa" sorts between "e" and "\u00e9".
        {"the sort brings equivalent names together", "n",
         {t(QStringLiteral("E\u0301a"), "A", "L", "P1"), t(QStringLiteral("\u00C9b"), "A", "L", "P2"),
          t(QStringLiteral("\u00C9a"), "A", "L", "P3"), t("Fa", "A", "L", "P4")},
         {"P1:1", "P3:1"}},
        {"the sort brings equivalent albums together", "nal",
         {t("S", "A", QStringLiteral("E\u0301a"), "P1"), t("S", "A", QStringLiteral("\u00C9b"), "P2"),
          t("S", "A", QStringLiteral("\u00C9a"), "P3"), t("S", "A", "Fa", "P4")},
         {"P1:1", "P3:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.messages.clear();
        fill(c.tracks);
        worker(criteria(c.criteria))->main();
        // Compared by ID, since the names in a group may look alike and differ only in their code
        // units.
        EXPECT_EQ(handed(true), c.expected);
    }
}

TEST_F(GroupingTest, HandedRecordsAreTheListsOwnAndKeepTheirGroup)
{
    fill({{"b"}, {"a"}, {"B"}, {"A"}});
    // Copies of the pointers in list order, so the checks below can compare identity and not just
    // content.
    std::vector<TrackRef> originals(list->begin(), list->end());
    worker(criteria("n"))->main();
    // Stops here if the groups were not handed over, as the loop below would then have little or
    // nothing to check.
    ASSERT_EQ(handed().size(), 4);
    for (const auto& m : recorder.messages)
        if (m.name == "step2") {
            EXPECT_NE(std::find(originals.begin(), originals.end(), m.record), originals.end());
            // The number must still be on the record after the run, not only at the moment of
            // posting.
            EXPECT_EQ(m.record->gid, m.gidWhenPosted);
        }
    // Sorted, the names run a A b B, so the first row filled in, "b", belongs to the second group.
    EXPECT_EQ(originals[0]->gid, "2");
    EXPECT_EQ(originals[1]->gid, "1");
}

TEST_F(GroupingTest, TimeCriterionComparesNumbersOrder)
{
    GroupingComparator order{std::make_shared<const SearchParameters>(criteria("nt"))};
    TrackRecord a = TrackRecord::xmlInitial(), b = TrackRecord::xmlInitial();
    a.name = b.name = "S";
    // Only the seconds are set. The time texts of both records are the same, so the order below
    // can come only from the number.
    a.timev = 540;
    b.timev = 600;
    EXPECT_EQ(order.compare(a, b), -1);
    EXPECT_EQ(order.compare(b, a), 1);
    // Ignoring case, "r" comes before "S", so a now sorts after b although its time is shorter. By
    // raw character codes "S" would come first.
    b.name = "r";
    EXPECT_EQ(order.compare(a, b), 1); // the name decides first
    // With no criterion any two records are equal, which is why such a search makes one group of
    // the whole list.
    EXPECT_EQ(GroupingComparator{std::make_shared<const SearchParameters>(criteria(""))}.compare(a, b), 0);
}

TEST_F(GroupingTest, CancelStopsAtTheNextPair)
{
    fill({{"A"}, {"a"}, {"B"}, {"b"}, {"C"}});
    auto w = worker(criteria("n"));
    // The handler cancels during the run, at the first progress message, which belongs to the pair
    // A and a. B and b would have been group 2 but are never reached.
    recorder.onMessage = [&](const RecordedMessage& m) {
        if (m.name == "progress")
            w->cancel();
    };
    w->main();
    EXPECT_EQ(recorder.count("progress"), 1);
    EXPECT_EQ(handed(), (QStringList{"A:1", "a:1"})); // the pair being compared is completed
    // A cancelled run ends with this message in place of buildFinish, and the list is emptied all
    // the same.
    EXPECT_EQ(recorder.finals(), QStringList{"addCancel"});
    EXPECT_TRUE(list->empty());
}

// The records no group holds are freed when the grouping ends; a program that ends with its search
// (the console's) keeps them to the end of the process instead.
TEST_F(GroupingTest, TheRecordsLeftOutAreFreedUnlessKeptToTheProcessEnd)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        fill({{"A"}, {"A"}, {"B"}});
        // A weak pointer watches the lone "B" without keeping it alive. It has to be taken before
        // main() empties the list.
        const std::weak_ptr<TrackRecord> single = (*list)[2];
        WorkerContext context{fake.platform(), recorder.channel};
        context.recordsKeptToProcessEnd = kept;
        // The worker is a temporary and is gone after this statement, so it cannot be what keeps
        // the record alive in the check below.
        std::make_shared<BuildResultProc>(context, list, std::make_shared<const SearchParameters>(criteria("n")))->main();
        EXPECT_EQ(handed(), (QStringList{"A:1", "A:1"}));
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(single.expired(), !kept);
        // Removes this round's messages, so that the next round's handed() shows only its own.
        recorder.messages.clear();
    }
}

} // namespace
} // namespace songsieve::testing
