// SPDX-License-Identifier: MIT
// The script reader: chunks of fifty, the twelve fields of a track, dates rounded to the minute, and
// answers that do not hold what was asked.

#include "library/add_proc.h"
#include "library/worker_recorder.h"

#include "core/conversions.h"

#include "platform/script_texts.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace songsieve::testing {
namespace {

// Runs AddProc against a fake script runner that plays a generated playlist, then checks the
// scripts sent, the messages posted and the records left in the list. The fixture's handler
// consults playlistSize, dead, answered and pidAt when a script arrives, so a test sets them
// before calling main(). The worker shares the fixture's list and parameters, and main() runs on
// the test's own thread, so the results can be read as soon as it returns or throws.
const QDateTime kAdded(QDate(2012, 3, 4), QTime(10, 15, 40), Qt::UTC);

// Builds one track's answer. The reader tells the fields apart by position, so the order of the
// twelve values matters. A null location becomes a path made from the index, such as
// "/music/1.mp3".
ScriptValue trackFields(int index, const QString& location = {}, const QDateTime& added = kAdded, QString pid = {})
{
    // Tests for null, not for empty: an empty ID passed on purpose must stay empty, to stand for a
    // track that has no persistent ID.
    if (pid.isNull())
        pid = QStringLiteral("PID%1").arg(index);
    return ScriptValue::list({
        ScriptValue::text(QStringLiteral("Song %1").arg(index)), ScriptValue::text("Artist"), ScriptValue::text("Album"),
        ScriptValue::text("1:02:03"), ScriptValue::integer(192), ScriptValue::integer(4000000),
        ScriptValue::date(encodeScriptDate(added)), ScriptValue::integer(60), ScriptValue::text(pid),
        ScriptValue::integer(3),
        location.isNull() ? ScriptValue::text(QStringLiteral("/music/%1.mp3").arg(index)) : ScriptValue::text(location),
        ScriptValue::list({ScriptValue::text("art")}),
    });
}

class AddProcTest : public ::testing::Test {
protected:
    FakePlatform fake;
    MessageRecorder recorder;
    std::shared_ptr<TrackList> list = std::make_shared<TrackList>();
    std::shared_ptr<SearchParameters> params = std::make_shared<SearchParameters>();
    int playlistSize = 0;
    // Which tracks iTunes reports without a file, and how many track lists each chunk answers with.
    std::function<bool(int)> dead = [](int) { return false; };
    // Takes the chunk's first place and its number of places; a negative result means that the
    // script gets no answer at all.
    std::function<int(int first, int n)> answered = [](int, int n) { return n; };
    // The persistent ID of the track at each place of the playlist.
    std::function<QString(int)> pidAt = [](int i) { return QStringLiteral("PID%1").arg(i); };

    void SetUp() override
    {
        fake.scripts->setHandler([this](const QString& source) -> std::optional<ScriptValue> {
            if (source == scripts::playlistTrackCount(3))
                return ScriptValue::integer(playlistSize);
            // Works out the expected chunk bounds on its own: 120 tracks give 1-50, 51-100 and
            // 101-120. A script asking for other bounds matches none of them and gets no answer.
            for (int first = 1; first <= playlistSize; first += 50) {
                const int last = std::min(first + 49, playlistSize);
                if (source != scripts::trackChunk(3, first, last))
                    continue;
                std::vector<ScriptValue> tracks;
                const int n = answered(first, last - first + 1);
                if (n < 0)
                    return std::nullopt;
                for (int i = first; i < first + n; ++i)
                    tracks.push_back(trackFields(i, dead(i) ? QStringLiteral("msng") : QString(), kAdded, pidAt(i)));
                // The tracks sit one level down: the outer list has a single element, the list of
                // tracks.
                return ScriptValue::list({ScriptValue::list(std::move(tracks))});
            }
            return std::nullopt;
        });
    }
    std::shared_ptr<AddProc> worker()
    {
        // Takes the platform at the time of the call, so a test that replaces fake.scripts must do
        // so before asking for a worker.
        return std::make_shared<AddProc>(WorkerContext{fake.platform(), recorder.channel}, list, params, 3);
    }
};

TEST_F(AddProcTest, ReadsInChunksOfFifty)
{
    playlistSize = 120;
    worker()->main();
    EXPECT_EQ(fake.scripts->received(), (QStringList{scripts::playlistTrackCount(3), scripts::trackChunk(3, 1, 50),
                                                     scripts::trackChunk(3, 51, 100), scripts::trackChunk(3, 101, 120)}));
    EXPECT_EQ(recorder.prgs(), (std::vector<int>{50, 50, 20}));
    EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
    ASSERT_EQ(list->size(), 120u);
    EXPECT_EQ(list->back()->name, "Song 120");
    EXPECT_TRUE(fake.log->contains("Applescript Parsing"));
    EXPECT_TRUE(fake.log->contains("120"));
}

TEST_F(AddProcTest, EmptyOrSilentPlaylist)
{
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        // A new runner has neither the handler from SetUp nor the answers of the previous pass, so
        // in the second pass the count script gets no answer.
        fake.scripts = std::make_shared<FakeScriptRunner>();
        if (answers)
            fake.scripts->answer(scripts::playlistTrackCount(3), ScriptValue::integer(0));
        recorder.messages.clear();
        worker()->main();
        EXPECT_EQ(fake.scripts->received().size(), 1);
        EXPECT_EQ(recorder.names(), QStringList{"addFinish"});
        EXPECT_TRUE(list->empty());
    }
}

TEST_F(AddProcTest, TrackFieldsBecomeARecord)
{
    playlistSize = 1;
    worker()->main();
    ASSERT_EQ(list->size(), 1u);
    const TrackRecord& r = *list->front();
    EXPECT_EQ(r.name, "Song 1");
    EXPECT_EQ(r.artist, "Artist");
    EXPECT_EQ(r.album, "Album");
    EXPECT_EQ(r.time, "1:02:03");
    // 1 * 3600 + 2 * 60 + 3 seconds.
    EXPECT_EQ(r.timev, 3723);
    EXPECT_EQ(r.bitrate, "192");
    EXPECT_EQ(r.size, "4000000");
    // 4000000 / 1024 / 1000 is 3.906; dividing by 1024 twice would give 3.8 instead.
    EXPECT_EQ(r.sizestring, "3.9 MB");
    EXPECT_EQ(r.rating, 3);
    EXPECT_EQ(r.pid, "PID1");
    EXPECT_EQ(r.playcount, "3");
    EXPECT_EQ(r.location, "/music/1.mp3");
    EXPECT_TRUE(r.hasartwork);
    EXPECT_FALSE(r.isdead);
    EXPECT_FALSE(r.checkbox);
    EXPECT_EQ(r.gid, "0");
    EXPECT_EQ(r.showid, "0");
    EXPECT_FALSE(r.hasKey("isfile"));
    EXPECT_FALSE(r.hasKey("trackid"));
}

TEST_F(AddProcTest, DateAddedRoundsToTheMinute)
{
    struct Case {
        QDateTime given;
        QDateTime expected;
    };
    const QDate d(2012, 3, 4), old(1999, 6, 1);
    const std::vector<Case> cases = {
        {QDateTime(d, QTime(10, 15, 40), Qt::UTC), QDateTime(d, QTime(10, 16, 0), Qt::UTC)},
        {QDateTime(d, QTime(10, 15, 29), Qt::UTC), QDateTime(d, QTime(10, 15, 0), Qt::UTC)},
        {QDateTime(d, QTime(10, 15, 30), Qt::UTC), QDateTime(d, QTime(10, 16, 0), Qt::UTC)},
        // Halves away from zero on the scale that starts in 2001: before it, a half goes back.
        {QDateTime(old, QTime(10, 15, 30), Qt::UTC), QDateTime(old, QTime(10, 15, 0), Qt::UTC)},
        {QDateTime(d, QTime(10, 15, 0), Qt::UTC), QDateTime(d, QTime(10, 15, 0), Qt::UTC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.given.toString(Qt::ISODate)));
        EXPECT_EQ(AddProc::roundedDateAdded(encodeScriptDate(c.given)), c.expected);
    }
    // The same rounding seen through a whole record: 10:15:40 is stored as 10:16:00, and the text
    // is made from the rounded date, not the given one.
    const auto record = AddProc::recordOfTrack(trackFields(1, {}, cases[0].given));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->dateaddedv, cases[0].expected);
    EXPECT_EQ(record->dateadded, dateAddedText(cases[0].expected));
}

TEST_F(AddProcTest, TracksWithoutAFile)
{
    playlistSize = 50;
    dead = [](int i) { return i == 3 || i == 20 || i == 50; };
    for (bool ignore : {true, false}) {
        SCOPED_TRACE(ignore);
        list->clear();
        recorder.messages.clear();
        params->isignoredead = ignore;
        worker()->main();
        // Ignored tracks still count as progress: 50 places are reported although only 47 records
        // are kept.
        EXPECT_EQ(recorder.prgs(), std::vector<int>{50});
        ASSERT_EQ(list->size(), ignore ? 47u : 50u);
        int deadCount = 0;
        for (const auto& r : *list)
            deadCount += r->isdead && r->location == "msng";
        EXPECT_EQ(deadCount, ignore ? 0 : 3);
    }
}

TEST_F(AddProcTest, ATrackListedAgainIsNotAppendedAgain)
{
    // Places 3 and 4 list the tracks of places 1 and 2 again (the second in other letter case), place 55,
    // in the second chunk, the track of place 7; places 5 and 6 have no persistent ID.
    playlistSize = 60;
    pidAt = [](int i) -> QString {
        switch (i) {
        case 3: return QStringLiteral("PID1");
        case 4: return QStringLiteral("pid2");
        case 5:
        case 6: return QStringLiteral("");
        case 55: return QStringLiteral("PID7");
        default: return QStringLiteral("PID%1").arg(i);
        }
    };
    worker()->main();
    EXPECT_EQ(recorder.prgs(), (std::vector<int>{50, 10})); // every place of the playlist counts
    EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
    QStringList names;
    for (const auto& r : *list)
        names << r->name;
    ASSERT_EQ(names.size(), 57);
    // Names come from the place, not the ID, so they show which places survived. Songs 5 and 6
    // both stay: two empty IDs do not make the same track.
    EXPECT_EQ(names.mid(0, 5), (QStringList{"Song 1", "Song 2", "Song 5", "Song 6", "Song 7"}));
    // The IDs already seen must outlast a chunk, since place 7 was read in the first one.
    EXPECT_FALSE(names.contains("Song 55"));
    // The first chunk leaves 48 names, so Song 51 is at index 48 and index 50 holds Song 53.
    EXPECT_EQ(names.mid(50), (QStringList{"Song 53", "Song 54", "Song 56", "Song 57", "Song 58", "Song 59", "Song 60"}));
}

TEST_F(AddProcTest, ShortAnswersYieldOnlyWholeRecords)
{
    playlistSize = 120;
    // The first chunk answers with 30 of its 50 tracks, the second not at all, the third in full.
    answered = [](int first, int n) { return first == 1 ? 30 : first == 51 ? -1 : n; };
    worker()->main();
    // Progress follows the places asked for, not the records received, so it still adds up to 120.
    EXPECT_EQ(recorder.prgs(), (std::vector<int>{50, 50, 20}));
    EXPECT_EQ(list->size(), 30u + 20u);
    for (const auto& r : *list) {
        EXPECT_EQ(r->gid, "0");
        EXPECT_EQ(r->artist, "Artist");
    }

    // A track list that is not a track's twelve fields is skipped too.
    EXPECT_FALSE(AddProc::recordOfTrack(ScriptValue::list({ScriptValue::text("only a name")})));
    EXPECT_FALSE(AddProc::recordOfTrack(ScriptValue::missing()));
}

TEST_F(AddProcTest, CancelDuringAChunk)
{
    playlistSize = 120;
    auto w = worker();
    answered = [&](int first, int n) {
        // The cancel arrives while the second chunk is being answered; that answer is still
        // complete, and the worker has to drop it.
        if (first == 51)
            w->cancel();
        return n;
    };
    w->main();
    EXPECT_EQ(recorder.prgs(), std::vector<int>{50}); // no progress for the abandoned chunk
    EXPECT_EQ(recorder.finals(), QStringList{"addCancel"});
    // The fifty tracks of the first chunk, read before the cancel, must not remain either.
    EXPECT_TRUE(list->empty());
    // The count and two chunks; the third chunk is never asked for.
    EXPECT_EQ(fake.scripts->received().size(), 3);
}

TEST_F(AddProcTest, ScriptingFailureStillEndsWithTheFinalMessage)
{
    playlistSize = 120;
    answered = [](int first, int n) -> int {
        if (first == 51)
            throw std::runtime_error("iTunes went away");
        return n;
    };
    // The exception must leave main() and not be swallowed there, yet the final message has to be
    // posted before it does.
    EXPECT_THROW(worker()->main(), std::runtime_error);
    // Fifty of 120 tracks are no playlist: the failure is the final message, and nothing is handed on.
    EXPECT_EQ(recorder.finals(), QStringList{"searchFailed"});
    EXPECT_TRUE(list->empty());
}

} // namespace
} // namespace songsieve::testing
