// SPDX-License-Identifier: MIT
// iTunes and the Finder misbehaving: not answering, answering slowly, failing one kind of script. The
// program keeps working, and a deletion never takes a track that was not marked nor leaves a row for
// a track that is gone.

#include "reliability/session.h"

#include <random>

namespace songsieve::testing {
namespace {

// Puts a whole Session through searches and deletions while its host is told to fail, keep silent
// or answer slowly. A fault is set before the operation it should hit and replaced by another
// setFault call afterwards. Searches are judged against the groups of an earlier undisturbed
// search, deletions against the host's own records. Alert sheets pile up in the session's outlets,
// so they are cleared wherever a count must belong to one search.
const ScriptKind kSearchScripts[] = {ScriptKind::Version, ScriptKind::PlaylistIndex, ScriptKind::TracksCount,
                                     ScriptKind::FirstUserPlaylistNames, ScriptKind::NonSmartUserPlaylistNames,
                                     ScriptKind::PlaylistTrackCount, ScriptKind::TrackChunk,
                                     ScriptKind::LocationByPersistentId};

TEST(ItunesFaults, ASearchSurvivesEachFailingScriptAndTheNextSearchIsWhole)
{
    Session session;
    ASSERT_TRUE(session.search());
    const auto expected = session.groups();
    // With no groups, or just one, the comparisons below would prove little.
    ASSERT_GT(expected.size(), 1u);

    for (ScriptKind kind : kSearchScripts) {
        const std::string what = scriptKindName(kind).toStdString();
        session.outlets.alerts->sheets.clear();
        session.host->setFault(HostFault::FailScript, kind, 0);
        // What the failing search finds is not compared; it only has to end and give the button
        // back.
        ASSERT_TRUE(session.search()) << what << ": the search must end";
        // Only a failing track count is required to raise an alert; for the other scripts none is
        // demanded or forbidden.
        if (kind == ScriptKind::TracksCount) {
            EXPECT_EQ(session.outlets.alerts->sheets.size(), 1) << what << ": the \"Can't access iTunes\" alert";
        }
        EXPECT_TRUE(session.outlets.searchButton->isEnabled()) << what;

        session.host->setFault(HostFault::None);
        session.outlets.alerts->sheets.clear();
        ASSERT_TRUE(session.search()) << what;
        EXPECT_EQ(Session::describe(session.groups()), Session::describe(expected)) << what << ": the next search finds everything again";
    }
}

TEST(ItunesFaults, SilentAndSlowITunes)
{
    Session session;
    ASSERT_TRUE(session.search());
    const auto expected = session.groups();

    session.host->setFault(HostFault::Silent);
    ASSERT_TRUE(session.search());
    ASSERT_EQ(session.outlets.alerts->sheets.size(), 1);
    EXPECT_TRUE(session.outlets.alerts->sheets.front().startsWith(QLatin1String("Can't access iTunes.")));
    // The silent search must leave no operation waiting in the queue.
    EXPECT_EQ(session.controller->queue.operationCount(), 0);
    session.outlets.alerts->pressSheetButton(0);

    session.host->setFault(HostFault::Slow, ScriptKind::Version, 2);
    session.outlets.alerts->sheets.clear();
    ASSERT_TRUE(session.search());
    // A slow answer is still an answer: full results and no alert, unlike silence.
    EXPECT_EQ(Session::describe(session.groups()), Session::describe(expected));
    EXPECT_TRUE(session.outlets.alerts->sheets.isEmpty());
}

// Many deletions with random marks, cancels and failing scripts, checked against the host's record.
TEST(ItunesFaults, DeletionTakesOnlyMarkedTracksAndLeavesOnlyLivingRows)
{
    Session session;
    // A fixed seed gives the same sequence of numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    // Kept across rounds and in upper case, so a track deleted in round 2 may not turn up as a row
    // in round 5 either.
    std::set<QString> everDeleted;
    int deletionsRun = 0;

    for (int round = 0; round < 12; ++round) {
        // The last round's fault must go before the search, which needs a healthy host.
        session.host->setFault(HostFault::None);
        session.outlets.alerts->sheets.clear();
        ASSERT_TRUE(session.search()) << "round " << round;
        if (session.rows().empty())
            break;

        std::set<QString> marked;
        for (const auto& r : session.rows()) {
            // Marks about one row in three. If none is drawn, the first row is marked below, so
            // every deletion has work to do.
            r->checkbox = std::uniform_int_distribution<int>(0, 2)(random) == 0;
            if (r->checkbox)
                marked.insert(r->pid);
        }
        if (marked.empty()) {
            session.rows().front()->checkbox = true;
            marked.insert(session.rows().front()->pid);
        }

        const int faultChoice = std::uniform_int_distribution<int>(0, 4)(random);
        const ScriptKind failing[] = {ScriptKind::DeleteTrack, ScriptKind::DeleteFile, ScriptKind::Mute, ScriptKind::Stop};
        // Choices 0 to 3 pick the failing script; 4 leaves the host healthy, one round in five on
        // average.
        if (faultChoice < 4)
            session.host->setFault(HostFault::FailScript, failing[faultChoice], 0);
        // About one round in four draws a point to cancel at. The counter is raised before it is
        // compared, so it starts at 1 and -1 never matches.
        const int cancelAfter = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                    ? std::uniform_int_distribution<int>(0, int(marked.size()))(random)
                                    : -1;
        int deletedCount = 0;
        session.controller->messageObserver = [&](QStringView name) {
            session.messages << name.toString();
            if (name == u"deleteAddCount" && ++deletedCount == cancelAfter)
                session.controller->cancelButtonClick();
        };

        // Limits the records to this deletion, since the marks they are checked against are this
        // round's.
        session.host->clearRecords();
        const bool withFiles = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        ASSERT_TRUE(session.deleteMarked(withFiles)) << "round " << round;
        ++deletionsRun;
        // The observer above refers to this round's locals, so it is replaced before they go out
        // of scope.
        session.controller->messageObserver = [&](QStringView name) { session.messages << name.toString(); };

        const HostRecords records = session.host->records();
        for (const QString& pid : records.deletedTracks) {
            // Accepts the host's ID as it is or in upper case. A marked track that was not deleted
            // passes, since a fault or a cancel may have spared it.
            EXPECT_TRUE(marked.count(pid.toUpper()) || marked.count(pid)) << "round " << round << ": unmarked " << pid.toStdString();
            everDeleted.insert(pid.toUpper());
        }
        for (const auto& r : session.rows())
            EXPECT_FALSE(everDeleted.count(r->pid.toUpper())) << "round " << round << ": a row for deleted " << r->pid.toStdString();
        for (const QString& path : records.deletedFiles)
            EXPECT_TRUE(withFiles) << "round " << round << ": a file deleted unasked: " << path.toStdString();
        EXPECT_TRUE(session.outlets.searchButton->isEnabled()) << "round " << round;
    }
    // Guards against the early break: if the rows ran out too soon, the checks above would have
    // hardly run.
    EXPECT_GT(deletionsRun, 3);
    EXPECT_FALSE(everDeleted.empty());
}

} // namespace
} // namespace songsieve::testing
