// SPDX-License-Identifier: MIT
// Looser matching: which real-looking titles and artists come out as the same key, the version a
// title's suffix names, and the grouping with the options on and off.
#include "grouping/build_result_proc.h"
#include "grouping/match_keys.h"
#include "library/worker_recorder.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Checks looser matching on two levels: the keys alone, then the groups that come of them. The
// first two tests put titles and artists through nameMatchKey and artistMatchKey and compare the
// keys. The last makes tracks with track(), and groupsOf() runs them through BuildResultProc and
// spells the outcome as a string with one character per track. The tracks are shared handles
// reused from case to case, so a run leaves its gids in the same records the next run starts from.
struct TitleCase {
    const char* title;
    const char* key;
    // The kind of recording a suffix names, or empty when the suffix, such as a remaster or bonus
    // track note, leaves the title a plain copy.
    const char* version;
};

TEST(MatchKeys, TitlesLoseTheirSuffixesAndCredits)
{
    const TitleCase cases[] = {
        {"Hey Jude", "heyjude", ""},
        {"Hey Jude (Remastered 2009)", "heyjude", ""},
        {"Hey Jude - Remastered 2015", "heyjude", ""},
        {"HEY JUDE [2018 Mix]", "heyjude", "mix"},
        {"Bohemian Rhapsody - Live Aid", "bohemianrhapsody", "live"},
        {"Bohemian Rhapsody (Live at Wembley '86) [Remastered]", "bohemianrhapsody", "live"},
        {"Let It Be - Single Version", "letitbe", ""},
        {"Let It Be [Bonus Track]", "letitbe", ""},
        {"Lose Yourself (feat. Nobody)", "loseyourself", ""},
        {"Lose Yourself ft. Nobody", "loseyourself", ""},
        {"Lose Yourself featuring Nobody (Radio Edit)", "loseyourself", ""}, // the credit takes the rest
        {"Lose Yourself (Radio Edit) [feat. Nobody]", "loseyourself", "edit"},
        {"Blue Monday '88 - 12\" Remix", "bluemonday88", "remix"},
        {"Hurt – Acoustic", "hurt", "acoustic"},
        {"Smells Like Teen Spirit (Demo)", "smellsliketeenspirit", "demo"},
        {"Yesterday (Instrumental)", "yesterday", "instrumental"},
        {"Wonderwall [Karaoke Version]", "wonderwall", "karaoke"},
        {"Don't Stop Me Now", "dontstopmenow", ""},
        {"Don\u2019t  Stop Me Now!", "dontstopmenow", ""},
        {"Ｈｅｙ Ｊｕｄｅ", "heyjude", ""},                 // full-width letters
        {"Cafe\u0301 del Mar", "caf\u00e9delmar", ""},     // one é, however it is written
        {"Stra\u00dfe", "strasse", ""},                     // case folding
        // Part of the title, not a suffix: kept.
        {"(I Can't Get No) Satisfaction", "icantgetnosatisfaction", ""},
        {"Symphony No. 5 - I. Allegro con brio", "symphonyno5iallegroconbrio", ""},
        {"Symphony No. 5 - II. Andante con moto", "symphonyno5iiandanteconmoto", ""},
        {"Ob-La-Di, Ob-La-Da", "obladioblada", ""},
        {"Song 2 (Take 3)", "song2take3", ""},
        {"Left Behind", "leftbehind", ""},
        {"(Live)", "live", ""}, // nothing would be left: the whole title stays
        {"...", "...", ""},     // punctuation alone keeps its characters
    };
    for (const TitleCase& c : cases) {
        // Both conversions are UTF-8, so accented and full-width titles arrive intact and the key
        // is compared byte for byte with the table.
        const NameKey k = nameMatchKey(QString::fromUtf8(c.title));
        EXPECT_EQ(k.key.toStdString(), c.key) << c.title;
        EXPECT_EQ(k.version.toStdString(), c.version) << c.title;
    }
}

TEST(MatchKeys, ArtistsWithoutTheAndWithTheirJoinersAlike)
{
    // Only the equality of the two keys is checked, not their spelling. "Theatre of Tragedy"
    // against "atre of Tragedy" shows that a leading "the" counts only as a whole word.
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"The Beatles", "Beatles", true},
        {"the beatles", "BEATLES", true},
        {"The The", "The", true},
        {"Simon & Garfunkel", "Simon and Garfunkel", true},
        {"Simon + Garfunkel", "simon&garfunkel", true},
        {"Crosby, Stills, Nash & Young", "Crosby Stills Nash and Young", true},
        {"AC/DC", "ACDC", true},
        {"Beyonc\u00e9", "Beyonce\u0301", true},
        {"Band of Horses", "Bnd of Horses", false},
        {"Simon & Garfunkel", "Simon Garfunkel", false}, // a joiner is not nothing
        {"Beyonc\u00e9", "Beyonce", false},              // accents stay
        {"Theatre of Tragedy", "atre of Tragedy", false},
        {"The Andersons", "Andersons", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(artistMatchKey(QString::fromUtf8(c.a)) == artistMatchKey(QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b << ": " << artistMatchKey(QString::fromUtf8(c.a)).toStdString() << " "
            << artistMatchKey(QString::fromUtf8(c.b)).toStdString();
}

// The grouping itself, run as the search runs it: the gid each track gets, "-" for none.
std::string groupsOf(const std::vector<TrackRef>& tracks, const SearchParameters& params)
{
    FakePlatform fakes;
    MessageRecorder recorder;
    auto list = std::make_shared<TrackList>();
    for (const TrackRef& t : tracks) {
        // "0" stands for no group; without this reset a gid from an earlier case could pass for a
        // result of this one.
        t->gid = QStringLiteral("0");
        // The list shares the record with the caller, which is how the gids can be read through
        // tracks after main().
        list->push_back(t);
    }
    BuildResultProc proc(WorkerContext{fakes.platform(), recorder.channel}, list,
                         std::make_shared<const SearchParameters>(params));
    proc.main();
    std::string out;
    // One digit per gid, so the string is readable for groups 1 to 9; gid 10 would come out as
    // ':'.
    for (const TrackRef& t : tracks)
        out += t->gid == QLatin1String("0") ? '-' : char('0' + t->gid.toInt());
    return out;
}

TrackRef track(const char* name, const char* artist, int seconds, const char* pid)
{
    TrackRecord r = TrackRecord::scriptInitial();
    r.name = QString::fromUtf8(name);
    r.artist = QString::fromUtf8(artist);
    r.timev = seconds;
    // 431 seconds give "7:11" and 244 give "4:04", the seconds padded to two digits.
    r.time = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    r.pid = QString::fromLatin1(pid);
    return makeTrack(std::move(r));
}

TEST(MatchGrouping, EachOptionJoinsWhatItSaysAndNothingWhenOff)
{
    // A4 lies 9 seconds from the other Beatles tracks, beyond the tolerance, while B1 and B2 are
    // exactly 2 seconds apart and so test its inclusive edge.
    const std::vector<TrackRef> tracks = {
        track("Hey Jude", "The Beatles", 431, "A1"),
        track("Hey Jude (Remastered 2009)", "Beatles", 431, "A2"),
        track("Hey Jude - Live", "The Beatles", 431, "A3"),
        track("Hey Jude", "Beatles", 440, "A4"),
        track("Mrs. Robinson", "Simon & Garfunkel", 244, "B1"),
        track("Mrs Robinson", "Simon and Garfunkel", 246, "B2"),
    };
    struct Case { const char* title; bool time, names, artists, versions; const char* groups; };
    // With names and artists loose, A1 and A2 agree in keys and length and become group 1, while
    // A3 stays out as a live version until versions merge. The B pair needs the tolerance too, 244
    // against 246. In the last case the tolerance alone joins nothing, because the titles or
    // artists still differ as text.
    const Case cases[] = {
        {"all off: only equal texts and times", false, false, false, false, "------"},
        {"names and artists, time exact", false, true, true, false, "11----"},
        {"names, artists, time within 2 s", true, true, true, false, "11--22"},
        {"and versions with plain copies", true, true, true, true, "111-22"},
        {"time within 2 s alone", true, false, false, false, "------"},
    };
    for (const Case& c : cases) {
        SearchParameters p;
        p.issamename = p.issameartist = p.issametime = true;
        p.match.timeTolerance = c.time;
        p.match.looseNames = c.names;
        p.match.looseArtists = c.artists;
        p.match.mergeVersions = c.versions;
        EXPECT_EQ(groupsOf(tracks, p), c.groups) << c.title;
    }
    // groupsOf() resets gid but not version, so this reads what the runs above left on the shared
    // record of A3.
    EXPECT_EQ(tracks[2]->version, QStringLiteral("live"));
}

} // namespace
} // namespace songsieve::testing
