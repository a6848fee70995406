// SPDX-License-Identifier: MIT
// The walk of the library file: the records' values, the playlists, progress, and the files that must
// not be trusted.

#include "library/reader_fixture.h"

#include "core/conversions.h"

namespace songsieve::testing {
namespace {

using F = LibraryXml::Fields;
const QString kMusic = QStringLiteral("Music");

// The tests with a table run all their cases on one fixture, so the list, the log and the messages
// carry over unless the loop clears them. run() calls main() on the test's own thread, which is
// why results can be checked as soon as it returns.
class WalkTest : public ReaderTest {};

TEST_F(WalkTest, TrackValuesBecomeRecordFields)
{
    const QDateTime added(QDate(2010, 5, 12), QTime(8, 33, 21), Qt::UTC);
    // The fields are added to a track that already has a name and an artist, and key names the
    // record value that is then compared. The type inside expected counts too: a text "0" is not
    // equal to the number 0.
    struct Case {
        const char* what;
        F fields;
        QString key;
        TrackValue expected;
    };
    // Some expected values show the rounding. 320501 ms is 5 minutes 20.501 seconds and reads
    // 5:21, while a rating of 99 gives 4 stars, not 5. 3723000 ms is 1:02:03, or 3723 seconds. A
    // size of 4000000 reads 3.9 MB, which matches 4000000 / 1024 / 1000 = 3.906. In the ARTIST
    // case the track's own artist "A" stays and "Loud" is joined to it.
    const std::vector<Case> cases = {
        {"no total time", {}, "time", QString()},
        {"no total time, timev", {}, "timev", 0},
        {"total time in ms", {{"Total Time", LibraryXml::num(320501)}}, "time", QStringLiteral("5:21")},
        {"timev from the time text", {{"Total Time", LibraryXml::num(3723000)}}, "timev", 3723},
        {"two name values are joined", {{"Name", "<string> Part </string><key>name</key><string> Two\n</string>"}}, "name",
         QStringLiteral("PartTwo")},
        {"keys in any case", {{"ARTIST", LibraryXml::str("Loud")}}, "artist", QStringLiteral("ALoud")},
        {"rating to stars", {{"Rating", LibraryXml::num(99)}}, "rating", 4},
        {"artwork count", {{"Artwork Count", LibraryXml::num(2)}}, "hasartwork", true},
        {"no artwork", {{"Artwork Count", LibraryXml::num(0)}}, "hasartwork", false},
        {"no play count keeps 0", {}, "playcount", QStringLiteral("0")},
        {"play count", {{"Play Count", LibraryXml::num(7)}}, "playcount", QStringLiteral("7")},
        {"size and its text", {{"Size", LibraryXml::num(4000000)}}, "sizestring", QStringLiteral("3.9 MB")},
        {"bit rate", {{"Bit Rate", LibraryXml::num(192)}}, "bitrate", QStringLiteral("192")},
        {"persistent id", {{"Persistent ID", LibraryXml::str("87A559A61D33572F")}}, "pid", QStringLiteral("87A559A61D33572F")},
        {"date added in UTC", {{"Date Added", LibraryXml::date("2010-05-12T08:33:21Z")}}, "dateaddedv", added},
        {"no date added", {}, "dateadded", QString()},
        {"location as a path", {{"Location", LibraryXml::str("file://localhost/music/My%20Song%20%5B1%5D.mp3")}}, "location",
         QStringLiteral("/music/My Song [1].mp3")},
        {"album with an entity", {{"Album", LibraryXml::str("Rock & Roll")}}, "album", QStringLiteral("Rock & Roll")},
        {"unicode spaces trimmed", {{"Album", QStringLiteral("<string>\u00A0Wide\u3000</string>")}}, "album", QStringLiteral("Wide")},
        {"not a number reads 0", {{"Rating", LibraryXml::str("lots")}}, "rating", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        LibraryXml xml;
        xml.track(1, QStringLiteral("Song"), QStringLiteral("A"), c.fields).playlist(kMusic, {QStringLiteral("1")});
        useLibrary(xml);
        // Both paths a case can lead to exist, so the candidate check finds the file where the
        // library says and leaves the location as the walk read it.
        fake.files->addFile(QStringLiteral("/music/1.mp3"));
        fake.files->addFile(QStringLiteral("/music/My Song [1].mp3"));
        run(playlistParams(kMusic), 1);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front()->value(c.key), c.expected);
        EXPECT_EQ(list->front()->gid, QStringLiteral("0"));
    }
}

// Progress is sent for full groups of 500 only; a remainder is never reported. The walk counts
// every track of the file, the candidate check only those the playlist holds.
TEST_F(WalkTest, ProgressEveryFiveHundredRecords)
{
    struct Case {
        int tracks;
        bool allInPlaylist;
        std::vector<int> prgs; // the walk's, then the candidate check's
    };
    // 1000 tracks give 1000 / 500 = 2 messages, 999 give one and 499 none. With all 1000 in the
    // playlist, the candidate check adds two more.
    const std::vector<Case> cases = {
        {1000, false, {500, 500}},
        {999, false, {500}},
        {499, false, {}},
        {1000, true, {500, 500, 500, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        list->clear();
        recorder.messages.clear();
        LibraryXml xml;
        QStringList ids;
        for (int i = 1; i <= c.tracks; ++i) {
            xml.track(i, QStringLiteral("T%1").arg(i), QStringLiteral("A"));
            ids << QString::number(i);
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
        }
        // The playlist is written even when it is empty, because a file without the searched
        // playlist would end in the fallback instead of "addFinish".
        xml.playlist(kMusic, c.allInPlaylist ? ids : QStringList{});
        useLibrary(xml);
        run(playlistParams(kMusic), c.tracks);
        EXPECT_EQ(recorder.prgs(), c.prgs);
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addFinish")});
        EXPECT_EQ(int(list->size()), c.allInPlaylist ? c.tracks : 0);
    }
}

// Playlist names are compared without regard to letter case, so "rOcK" matches both "Rock" and
// "ROCK". The first match in file order wins, and T4 of the second one must stay out.
TEST_F(WalkTest, OnlyTheFirstPlaylistOfTheSearchedNameCounts)
{
    LibraryXml xml;
    for (int i = 1; i <= 4; ++i) {
        xml.track(i, QStringLiteral("T%1").arg(i), QStringLiteral("A"));
        fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
    }
    xml.playlist(QStringLiteral("Other"), {"1"})
        .playlist(QStringLiteral("Rock"), {"2", "3"})
        .playlist(QStringLiteral("ROCK"), {"4"})
        .playlist(QStringLiteral("Jazz"), {"1"});
    useLibrary(xml);
    run(playlistParams(QStringLiteral("rOcK")), 4);

    EXPECT_EQ(names(), (QStringList{"T2", "T3"}));
    // "Music Playlist Begin" belongs to the one playlist that is collected. Each other name logs
    // "Music Playlist End", even one that comes before the match: Other, ROCK and Jazz make 3.
    EXPECT_EQ(fake.log->count(QStringLiteral("Music Playlist Begin")), 1);
    EXPECT_EQ(fake.log->count(QStringLiteral("Music Playlist End")), 3);
    EXPECT_EQ(fake.log->count(QStringLiteral("Playlists Begin")), 1);
    EXPECT_EQ(fake.log->count(QStringLiteral("Playlists End")), 1);
}

// The searched playlist's items end where the next playlist begins, whatever that playlist's name
// is, or when it has none.
TEST_F(WalkTest, TheNextPlaylistEndsCollectionWhateverItsName)
{
    const QString name = QStringLiteral("<key>Name</key>");
    // nameXml is put into the file as it stands, without escaping, so a case can hold an empty
    // element, character references or no name at all.
    const struct {
        const char* what;
        QString nameXml;   // the next playlist's name key and value, as written before its items
        QStringList ids;   // its items
        int ends;          // "Music Playlist End" lines: one for each name text the reader delivers
    } cases[] = {
        {"a name", name + "<string>Other</string>", {"2"}, 2},
        {"an empty name", name + "<string></string>", {"2"}, 1},
        {"an empty element", name + "<string/>", {"2"}, 1},
        // Text of XML white space alone is dropped by the reader as blank: no name text arrives.
        {"spaces only", name + "<string>   </string>", {"2"}, 1},
        {"line breaks and tabs", name + "<string>\n\t\n</string>", {"2"}, 1},
        {"a no-break space", name + "<string>\u00A0</string>", {"2"}, 2},
        {"an em space and a no-break space", name + "<string>\u2003\u00A0</string>", {"2"}, 2},
        {"character references", name + "<string>&#160;&#32;</string>", {"2"}, 2},
        {"no name key", QString(), {"2"}, 1},
        {"the name after the items",
         "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>2</integer></dict></array>" + name +
             "<string>Late</string>",
         {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        // The "Begin" and "End" lines are counted for each case, so lines of the case before must
        // be gone.
        fake.log->clear();
        LibraryXml xml;
        for (int i = 1; i <= 3; ++i) {
            xml.track(i, QStringLiteral("T%1").arg(i), QStringLiteral("A"));
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
        }
        // Three playlists in a row: the searched one with track 1, the one under test with track
        // 2, and Other with track 3. A collection that ran on too long would show as T2 or T3 in
        // the list.
        xml.playlist(kMusic, {"1"}).playlistNamedBy(c.nameXml, c.ids).playlist(QStringLiteral("Other"), {"3"});
        useLibrary(xml);
        run(playlistParams(kMusic), 3);
        EXPECT_EQ(names(), QStringList{"T1"});
        EXPECT_EQ(fake.log->count(QStringLiteral("Music Playlist Begin")), 1);
        // Other always adds one "End" line, and the playlist under test adds a second only if a
        // name text arrives. With an empty name the count is therefore 1, yet track 2 must still
        // stay out: the end of collection cannot depend on that log line.
        EXPECT_EQ(fake.log->count(QStringLiteral("Music Playlist End")), c.ends);
    }
}

TEST_F(WalkTest, PlaylistIdsAgainstTheTracks)
{
    // idsLeft is the number of playlist ids that no track used up, as the log reports it at the
    // end of the run.
    struct Case {
        const char* what;
        QStringList playlistIds;
        F track2Fields;
        QStringList expectedNames;
        int idsLeft;
    };
    // Each track takes at most one matching id out of the collected ones. For "1", "2", "2" the
    // two tracks use up one id each, so one "2" is left and T2 appears once. A track that is no
    // file takes its id as well, which leaves 0 although only T1 is kept.
    const std::vector<Case> cases = {
        {"a track listed twice is kept once", {"1", "2", "2"}, {}, {"T1", "T2"}, 1},
        {"an id that matches no track is left over", {"1", "2", "77"}, {}, {"T1", "T2"}, 1},
        {"a non-file track is dropped and its id consumed", {"1", "2"}, {{"Track Type", LibraryXml::str("URL")}}, {"T1"}, 0},
        {"track type in any case", {"1", "2"}, {{"Track Type", LibraryXml::str("FILE")}}, {"T1", "T2"}, 0},
        {"empty item ids add nothing", {"1", " "}, {}, {"T1"}, 0},
        // Ids are texts: a number written otherwise is another id.
        {"an id with a leading zero is another id", {"1", "02"}, {}, {"T1"}, 1},
        {"an id with a sign is another id", {"1", "+2"}, {}, {"T1"}, 1},
        {"white space around an id is trimmed", {"1", " 2\n"}, {}, {"T1", "T2"}, 0},
        {"an id in other digits is another id", {"1", QStringLiteral("\uFF12")}, {}, {"T1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        fake.log->clear();
        LibraryXml xml;
        xml.track(1, "T1", "A").track(2, "T2", "A", c.track2Fields).track(3, "T3", "A").playlist(kMusic, c.playlistIds);
        useLibrary(xml);
        for (int i = 1; i <= 3; ++i)
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
        // The count passed is that of the whole library, 3, not that of the playlist; T3 is in no
        // playlist and is still counted.
        run(playlistParams(kMusic), 3);
        EXPECT_EQ(names(), c.expectedNames);
        EXPECT_TRUE(fake.log->contains(QStringLiteral("Songs count in Music playlist End: %1").arg(c.idsLeft)));
        // The time is exactly zero because the fake clock does not move on during the run. The
        // track count stays 3 whatever the playlist holds, while the list count follows the names
        // kept.
        EXPECT_TRUE(fake.log->contains(QStringLiteral("Finish, track count: 3, list count: %1, time consumed: 0.000000")
                                           .arg(c.expectedNames.size())));
    }
}

// A file track is one whose Track Type, trimmed of white space (Unicode white space too), is "file"
// in lower case; only file tracks become candidates.
TEST_F(WalkTest, TrackTypeTexts)
{
    // The white space cases go beyond ASCII because a trim that knew only ASCII spaces would turn
    // such tracks into non-file ones and drop them without a message.
    const struct {
        const char* what;
        QString trackType;
        bool isFile;
    } cases[] = {
        {"as iTunes writes it", QStringLiteral("File"), true},
        {"capitals", QStringLiteral("FILE"), true},
        {"ASCII white space", QStringLiteral(" \tfile\n "), true},
        {"a no-break space after", QStringLiteral("File\u00A0"), true},
        {"an em space before", QStringLiteral("\u2003FILE"), true},
        {"ideographic and narrow spaces", QStringLiteral("\u3000fIlE\u202F"), true},
        {"mixed ASCII and Unicode spaces", QStringLiteral(" \u00A0File \u2003"), true},
        {"a remote track", QStringLiteral("URL"), false},
        {"a space inside", QStringLiteral("Fi le"), false},
        {"a no-break space inside", QStringLiteral("Fi\u00A0le"), false},
        {"more letters", QStringLiteral("Files"), false},
        {"a zero-width space is no white space", QStringLiteral("File\u200B"), false},
        {"a dotted capital I lowers to more than i", QStringLiteral("F\u0130LE"), false},
        {"only white space", QStringLiteral("\u00A0\u2003"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        recorder.messages.clear();
        LibraryXml xml;
        // The type is written as raw XML, so its spaces and line breaks reach the reader as the
        // table gives them.
        xml.track(1, "T1", "A", {{"Track Type", QStringLiteral("<string>%1</string>").arg(c.trackType)}})
            .playlist(kMusic, {"1"});
        useLibrary(xml);
        fake.files->addFile(QStringLiteral("/music/1.mp3"));
        run(playlistParams(kMusic), 1);
        EXPECT_EQ(names(), c.isFile ? QStringList{"T1"} : QStringList{});
        // A track of another type is no error. The run ends normally, with an empty list.
        EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
    }
}

// A file without the searched playlist cannot say which tracks that playlist holds: the script reader
// is asked instead, and nothing of the walk stays in the list. A playlist that is there but empty is
// an answer.
TEST_F(WalkTest, SearchedPlaylistNotInTheFileFallsBack)
{
    // Every case ends with an empty list, so the list alone cannot tell an empty playlist from a
    // missing one. The messages and the logged reason do.
    struct Case {
        const char* what;
        QByteArray xml;
        std::shared_ptr<const SearchParameters> params;
        QString reason; // empty: the playlist is found
    };
    const QByteArray withMusic = LibraryXml().track(1, "T1", "A").playlist(kMusic, {"1"}).text().toUtf8();
    // Cuts out everything from the Playlists key up to the closing tag of the outer dictionary.
    // What remains is well-formed XML, so the fallback comes from the missing playlist and not
    // from a parse error.
    QByteArray noPlaylists = withMusic;
    noPlaylists.remove(noPlaylists.indexOf("\t<key>Playlists</key>"),
                       noPlaylists.indexOf("</dict>\n</plist>") - noPlaylists.indexOf("\t<key>Playlists</key>"));
    // Guards the cut above: if the builder laid out its text differently, the case could run on a
    // file that still has its playlists.
    ASSERT_FALSE(noPlaylists.contains("Playlists")) << noPlaylists.constData();
    const std::vector<Case> cases = {
        {"another name", withMusic, playlistParams("Nope"), "The library file holds no playlist named \"Nope\""},
        {"no playlist in the parameters", withMusic, std::make_shared<const SearchParameters>(),
         "The library file holds no playlist named \"\""},
        {"no playlists at all", noPlaylists, playlistParams("Library"),
         "The library file holds no playlist named \"Library\""},
        // The playlist's dictionary opens at the track depth, so the walk takes it for a (non-file)
        // track and never reaches the playlists.
        {"a self-closing track section", LibraryXml().emptyTrackSection().playlist(kMusic, {"1"}).text().toUtf8(),
         playlistParams(kMusic), "The library file holds no playlist named \"Music\""},
        {"there, but empty", LibraryXml().track(1, "T1", "A").playlist(kMusic, {}).text().toUtf8(),
         playlistParams("music"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        fake.log->clear();
        recorder.messages.clear();
        useLibrary(c.xml);
        fake.files->addFile("/music/1.mp3");
        run(c.params, 1);
        EXPECT_TRUE(list->empty());
        if (c.reason.isEmpty()) {
            // "xmlDoneParsing" and "addFinish" show that an empty playlist goes through the
            // candidate phase like any other. The search for "music" also finds "Music" here.
            EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlDoneParsing", "addFinish"}));
            continue;
        }
        // The missing playlist is known only at the end of the walk, but still before
        // "xmlDoneParsing". No candidate is looked up, and "xmlErrorParsing" is the only final
        // message.
        EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlErrorParsing"}));
        EXPECT_TRUE(fake.log->contains("Parse XML exception [reason] : " + c.reason)) << fake.log->lines().join('\n').toStdString();
        EXPECT_FALSE(fake.log->contains("Music Playlist Begin"));
        EXPECT_FALSE(fake.log->contains("Begin Processing List"));
    }
}

// The playlist is found and both its tracks are file tracks, yet the result is thrown away: a
// library file whose number of tracks differs from the count passed in does not describe the same
// library.
TEST_F(WalkTest, CountThatDiffersFromITunesFallsBack)
{
    useLibrary(LibraryXml().track(1, "T1", "A").track(2, "T2", "A").playlist(kMusic, {"1", "2"}));
    run(playlistParams(kMusic), 1);
    EXPECT_TRUE(fake.log->contains("trackCount (2) != trueTrackCount (1)"));
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlErrorParsing"}));
}

// Files that fail the walk: everything read so far leaves the list and the script reader takes over.
TEST_F(WalkTest, FailedWalkEmptiesTheListAndFallsBack)
{
    // The common starting point, valid as it is, and each case but the bad date and the empty file
    // damages a copy. The count passed to run() is 2, as in the good file, so a differing count
    // does not explain a failure there.
    const QByteArray good = LibraryXml().track(1, "T1", "A").track(2, "T2", "A").playlist(kMusic, {"1", "2"}).text().toUtf8();
    QByteArray badDate = LibraryXml()
                             .track(1, "T1", "A")
                             .track(2, "T2", "A", {{"Date Added", LibraryXml::date("12 May 2010")}})
                             .playlist(kMusic, {"1", "2"})
                             .text()
                             .toUtf8();
    struct Case {
        const char* what;
        QByteArray bytes;
        bool reasonLogged;
    };
    // The cut falls 8 bytes after the 12 bytes of track 2's key, when track 1 has already been
    // read. The wrong end tag is the last one of the file, after all tracks and the playlist, and
    // even then nothing may stay in the list.
    const std::vector<Case> cases = {
        {"a date added that does not parse", badDate, true},
        {"a file cut short", good.left(good.indexOf("<key>2</key>") + 20), true},
        {"a mismatched end tag", QByteArray(good).replace("</plist>", "</plistx>"), true},
        {"an empty file", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        fake.log->clear();
        recorder.messages.clear();
        useLibrary(c.bytes);
        run(playlistParams(kMusic), 2);
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlErrorParsing"}));
        // Only the beginnings of the two lines are looked for, since the rest of the text differs
        // with the kind of failure.
        bool reason = false, userInfo = false;
        for (const auto& l : fake.log->lines()) {
            reason |= l.startsWith("Parse XML exception [reason] : ");
            userInfo |= l.startsWith("Parse XML exception [userInfo] : ");
        }
        EXPECT_EQ(reason, c.reasonLogged);
        EXPECT_EQ(userInfo, c.reasonLogged);
        EXPECT_FALSE(fake.log->contains("End Parse XML"));
        // The closing steps of the run take place once on the failure path too, although "End
        // Parse XML" is never logged.
        EXPECT_EQ(fake.log->count("Begin XML Finally"), 1);
    }
}

// A failure deep in a large file: the progress of the records before it is reported, nothing after it,
// and a bad record reported before a file cut short after it.
TEST_F(WalkTest, FailureDeepInALargeWalkReportsTheRecordsBeforeIt)
{
    // Large enough for several progress messages before each failure, so the number of messages
    // shows how far the walk is reported to have come.
    constexpr int kTracks = 3000;
    // Builds the library with one unreadable date. Track numbers start at 1, so 0 gives a library
    // without a bad date.
    auto library = [&](int badDateAt) {
        LibraryXml xml;
        QStringList ids;
        for (int i = 1; i <= kTracks; ++i) {
            xml.track(i, QStringLiteral("T%1").arg(i), QStringLiteral("A"),
                      i == badDateAt ? F{{"Date Added", LibraryXml::date("12 May 2010")}} : F{});
            ids << QString::number(i);
        }
        return xml.playlist(kMusic, ids).text().toUtf8();
    };
    // Cuts right before the key of the next track, so track id itself is still complete and counts
    // for the progress.
    auto cutAfterTrack = [](QByteArray bytes, int id) {
        return bytes.left(bytes.indexOf(QStringLiteral("<key>%1</key>").arg(id + 1).toUtf8()));
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        int progressMessages;
        bool dateReported;
    };
    // The messages are the full groups of 500 up to the failure: 1700 gives 3, 2600 gives 5 and
    // 1200 gives 2. The record with the bad date is counted as well, as the last track shows: 3000
    // / 500 = 6, where 2999 would give 5.
    const std::vector<Case> cases = {
        {"a bad date in track 1700", library(1700), 3, true},
        {"a bad date in the last track", library(kTracks), 6, true},
        {"a file cut short after track 2600", cutAfterTrack(library(0), 2600), 5, false},
        {"a bad date in track 1200, then the file cut short", cutAfterTrack(library(1200), 2600), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->clear();
        fake.log->clear();
        recorder.messages.clear();
        useLibrary(c.bytes);
        run(playlistParams(kMusic), kTracks);
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(recorder.prgs(), std::vector<int>(size_t(c.progressMessages), 500));
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("xmlErrorParsing")});
        // In the last case the file has two faults, and the one that comes first in the file has
        // to be the reason given, even if the reader has already come across the later one.
        bool dateReason = false;
        for (const auto& l : fake.log->lines())
            dateReason |= l.startsWith("Parse XML exception [reason] : The date added value");
        EXPECT_EQ(dateReason, c.dateReported);
        // Holds for the bad date in the last track too: the failure ends the walk before the
        // playlists that follow directly after it.
        EXPECT_FALSE(fake.log->contains("Playlists Begin"));
    }
}

// The library file comes from outside: no DTD or external entity is loaded, and nested entities cannot
// blow up the memory.
TEST_F(WalkTest, EntitiesAreNeitherLoadedNorExpanded)
{
    // The file really exists and can be read, so a reader that loaded the entity would have the
    // text in hand and could show it.
    const QString secret = dir.filePath("secret.txt");
    ASSERT_TRUE(LibraryXml::writeFile(secret, "TOPSECRET"));
    QByteArray external = LibraryXml().track(1, "T1", "A").playlist(kMusic, {"1"}).text().toUtf8();
    external.replace("<plist version", "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                                           "\">]>\n<plist version");
    // A document may have only one document type declaration. The builder's own is turned into a
    // comment, which leaves the one with the entity in force. The search text includes PUBLIC, so
    // the declaration just inserted is not touched.
    external.replace("<!DOCTYPE plist PUBLIC", "<!-- ");
    external.replace("PropertyList-1.0.dtd\">", "-->");
    external.replace("<string>T1</string>", "<string>T1&x;</string>");

    useLibrary(external);
    fake.files->addFile("/music/1.mp3");
    run(playlistParams(kMusic), 1);
    // The entity is not read; a library that uses one cannot be read faithfully, so the search falls
    // back to the script reader.
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(recorder.finals(), QStringList{"xmlErrorParsing"});
    // The logged reason may describe the failure, but the content of the file the entity points to
    // must not get into the log.
    for (const QString& line : fake.log->lines())
        EXPECT_FALSE(line.contains("TOPSECRET"));

    // Nested entities: each of l1 to l9 refers ten times to the one before it, so expanding l9
    // would produce 10 to the power of 9 copies of the text of l0 from a file of a few kilobytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY l0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1</integer>"
              "<key>Name</key><string>&l9;</string></dict></dict></dict></plist>\n";
    list->clear();
    recorder.messages.clear();
    useLibrary(laughs);
    run(playlistParams(kMusic), 1);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(recorder.finals(), QStringList{"xmlErrorParsing"});
}

TEST_F(WalkTest, InitReaderKeepsNoRecords)
{
    useLibrary(LibraryXml().track(1, "T1", "A").playlist(kMusic, {"1"}));
    // Made without parameters, it searches no playlist: the file has none to answer for.
    for (const LibraryXml& xml : {LibraryXml().track(1, "T1", "A").playlist(kMusic, {"1"}), LibraryXml().playlist(kMusic, {})}) {
        list->clear();
        fake.log->clear();
        recorder.messages.clear();
        useLibrary(xml);
        // Made from a context alone, the reader gets neither a list nor search parameters, so the
        // walk can only end in the fallback.
        RXMLParser(context()).main();
        EXPECT_TRUE(list->empty());
        EXPECT_TRUE(fake.log->contains("Parse XML exception [reason] : The library file holds no playlist named \"\""));
        EXPECT_EQ(recorder.finals(), QStringList{"xmlErrorParsing"});
    }

    // With the track count iTunes gives, the count is what sends it back.
    useLibrary(LibraryXml().track(1, "T1", "A").playlist(kMusic, {"1"}));
    // Here the playlist is in the file, and the one thing that does not fit is the count: 0 was
    // passed and the file has 1 track.
    RXMLParser(context(), list, playlistParams(kMusic), 0, std::nullopt, false, 5, 10).main();
    EXPECT_TRUE(fake.log->contains("trackCount (1) != trueTrackCount (0)"));
    EXPECT_TRUE(list->empty());
}

// The same run as elsewhere, but on a thread of the queue, with its messages delivered through the
// event loop. Their order has to be the one the work was done in.
TEST_F(WalkTest, RunsOnAQueueThread)
{
    LibraryXml xml;
    QStringList ids;
    for (int i = 1; i <= 600; ++i) {
        xml.track(i, QStringLiteral("T%1").arg(i), "A");
        ids << QString::number(i);
        fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
    }
    useLibrary(xml.playlist(kMusic, ids));
    OperationQueue queue;
    queue.addOperation(reader(playlistParams(kMusic), 600));
    // The event loop has to run here, because messages sent from the worker's thread reach the
    // recorder through it. Only waiting for the queue would leave them undelivered.
    ASSERT_TRUE(runEventLoopUntil([&] { return !recorder.finals().isEmpty(); }));
    // The final message can arrive while main() is still on its way out. Waiting for the operation
    // makes sure that the worker no longer uses the list when the test reads it.
    queue.waitUntilAllOperationsAreFinished();
    // With 600 tracks each phase passes 500 once: one progress message from the walk before
    // "xmlDoneParsing" and one from the candidate check after it.
    EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "progressx", "xmlDoneParsing", "progressx", "addFinish"}));
    EXPECT_EQ(list->size(), 600u);
}

} // namespace
} // namespace songsieve::testing
