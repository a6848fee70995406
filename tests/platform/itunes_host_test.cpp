// SPDX-License-Identifier: MIT
// The stand-in answers each of the program's script texts as its callers read them.
#include "library_builder.h"

#include "core/conversions.h"
#include "platform/hfs_path.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Non-ASCII letters, quotes, a backslash and a line feed in one name. SetUp gives it to the second
// playlist, so a lookup by this name must answer {2}.
const QString kSpecialName = QStringLiteral("Ünïcödé \"q\" \\ back\nline");
// Put into a script text unescaped, its first quote would end the string literal and the rest
// would read as code. Here it is the name of the fifth playlist: properly quoted it must simply be
// found, as {5}.
const QString kInjection = QStringLiteral("x\" & (do shell script \"touch /tmp/x\") & \"");

// Gives a test its own temporary folder, a library file of three tracks and five playlists, and a
// host over it, so a test may delete tracks and have the file rewritten without touching another
// test.
class HostTest : public ::testing::Test {
protected:
    // The order matters: the audio file's path goes into track 101's Location, and the library
    // file must be on disk before makeHost builds a host over it. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        present = dir.filePath(QStringLiteral("a b.mp3"));
        ASSERT_TRUE(writeFile(present, "audio"));
        // Three cases of a location: 101 names a file that exists and is answered with its path,
        // 102 names a file that is not there, 103 is a stream. The last two must both answer msng.
        const std::vector<LibraryTrack> tracks = {
            {101, QStringLiteral("AAAA0000AAAA0001"),
             {{QStringLiteral("Name"), stringElement(QStringLiteral("Song \"A\""))},
              {QStringLiteral("Artist"), stringElement(QStringLiteral("Artist"))},
              {QStringLiteral("Album"), stringElement(QStringLiteral("Album"))},
              {QStringLiteral("Total Time"), integerElement(205000)},
              {QStringLiteral("Bit Rate"), integerElement(320)},
              {QStringLiteral("Size"), integerElement(1234567)},
              {QStringLiteral("Date Added"), QStringLiteral("<date>2010-05-12T08:33:21Z</date>")},
              {QStringLiteral("Rating"), integerElement(60)},
              {QStringLiteral("Play Count"), integerElement(7)},
              {QStringLiteral("Artwork Count"), integerElement(2)},
              {QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
              {QStringLiteral("Location"), stringElement(fileUrl(present))}}},
            // Keys in other letter cases, a size that is no number, a date that does not parse.
            {102, QStringLiteral("AAAA0000AAAA0002"),
             {{QStringLiteral("name"), stringElement(QStringLiteral("Second"))},
              {QStringLiteral("TOTAL TIME"), integerElement(3723000)},
              {QStringLiteral("size"), QStringLiteral("<integer>12a</integer>")},
              {QStringLiteral("date added"), QStringLiteral("<date>someday</date>")},
              {QStringLiteral("rating"), integerElement(100)},
              {QStringLiteral("location"), stringElement(fileUrl(dir.filePath(QStringLiteral("gone.mp3"))))}}},
            {103, QStringLiteral("AAAA0000AAAA0003"),
             {{QStringLiteral("Name"), stringElement(QStringLiteral("Stream"))},
              {QStringLiteral("Track Type"), stringElement(QStringLiteral("URL"))},
              {QStringLiteral("Location"), stringElement(QStringLiteral("http://radio.example/stream"))}}},
        };
        // A script's playlist index is the position in this list, counted from 1: Library 1,
        // kSpecialName 2, Smart 3, Mix 4, kInjection 5. Mix holds an item 999 that no track has,
        // so it has two items but counts one track.
        const std::vector<LibraryPlaylist> playlists = {
            {QStringLiteral("Library"), true, false, {101, 102, 103}},
            {kSpecialName, false, false, {102, 101}},
            {QStringLiteral("Smart"), false, true, {101}},
            {QStringLiteral("Mix"), false, false, {103, 999}},
            {kInjection, false, false, {101}},
        };
        libraryPath = dir.filePath(QStringLiteral("Library.xml"));
        ASSERT_TRUE(writeFile(libraryPath, libraryXml(tracks, playlists)));
        host = makeHost();
    }

    // Builds a host over the library file as it stands at the time of the call. Tests assign the
    // result to host again when they need a fresh one or another way of reading.
    std::unique_ptr<ItunesHost> makeHost(const PieceReading& reading = {})
    {
        HostOptions options;
        options.reading = reading;
        options.libraryFile = libraryPath;
        // With no delay, a test can read the library file straight after a deletion, without a
        // flush, and expect the rewritten content.
        options.rewriteDelayMs = 0;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        // Shared with the fixture, so a test can look up afterwards what the host asked it to
        // play.
        options.workspace = workspace;
        return std::make_unique<ItunesHost>(options);
    }

    QString run(const QString& source) { return describe(host->run(source)); }

    QTemporaryDir dir;
    // The name has a space, so the Location URL and the plain path that the scripts answer are
    // different texts.
    QString present;
    QString libraryPath;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    // Declared last and so destroyed first: the temporary folder with the library file is still
    // there while the host shuts down.
    std::unique_ptr<ItunesHost> host;
};

TEST_F(HostTest, AnswersTheSearchScripts)
{
    ASSERT_TRUE(host->libraryLoaded());
    // The rendered text puts quotes around a string but does not escape those inside it, so the
    // expected value is the raw name between two quotes.
    const QString specialQuoted = u'"' + kSpecialName + u'"';
    const QString injectionQuoted = u'"' + kInjection + u'"';
    // Two kinds of "not there" are told apart: a playlist name that matches nothing is an answer,
    // {-1}, while a playlist index outside 1 to 5 or an unknown persistent ID makes the script
    // fail. Persistent IDs, like names, match in either letter case.
    const struct {
        QString script;
        QString expected;
    } cases[] = {
        {scripts::version(), QStringLiteral("\"12.9.5.5\"")},
        {scripts::tracksCount(), QStringLiteral("3")},
        {scripts::playlistIndex(QStringLiteral("Library")), QStringLiteral("{1}")},
        {scripts::playlistIndex(QStringLiteral("mIX")), QStringLiteral("{4}")}, // = ignores case
        {scripts::playlistIndex(kSpecialName), QStringLiteral("{2}")},
        {scripts::playlistIndex(kInjection), QStringLiteral("{5}")},
        {scripts::playlistIndex(QStringLiteral("x")), QStringLiteral("{-1}")},
        {scripts::playlistIndex(QString()), QStringLiteral("{-1}")},
        {scripts::firstUserPlaylistNames(),
         u'{' + specialQuoted + QStringLiteral(", \"Smart\", \"Mix\", ") + injectionQuoted + u'}'},
        {scripts::nonSmartUserPlaylistNames(), u'{' + specialQuoted + QStringLiteral(", \"Mix\", ") + injectionQuoted + u'}'},
        {scripts::playlistTrackCount(1), QStringLiteral("3")},
        {scripts::playlistTrackCount(2), QStringLiteral("2")},
        {scripts::playlistTrackCount(4), QStringLiteral("1")}, // an item of no track is no track
        {scripts::playlistTrackCount(0), QStringLiteral("<none>")},
        {scripts::playlistTrackCount(6), QStringLiteral("<none>")},
        {scripts::locationByPersistentId(QStringLiteral("AAAA0000AAAA0001")), QStringLiteral("{\"") + present + QStringLiteral("\"}")},
        {scripts::locationByPersistentId(QStringLiteral("aaaa0000aaaa0001")), QStringLiteral("{\"") + present + QStringLiteral("\"}")},
        {scripts::locationByPersistentId(QStringLiteral("AAAA0000AAAA0002")), QStringLiteral("{msng}")},
        {scripts::locationByPersistentId(QStringLiteral("AAAA0000AAAA0003")), QStringLiteral("{msng}")},
        {scripts::locationByPersistentId(QStringLiteral("FFFF")), QStringLiteral("<none>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.expected) << qPrintable(c.script);
}

// The rendered answer has two outer braces: a list whose first item is the list of tracks, each
// track being a list of twelve fields. Other tests reach a field as
// item(1).item(track).item(field).
TEST_F(HostTest, ChunkGivesTheTwelveFieldsOfEachTrackInPlaylistOrder)
{
    // The total time of 205000 ms is 205 s, shown as 3:25. The artwork count of 2 becomes a list
    // of two entries, not a number.
    const QString first = QStringLiteral("{\"Song \"A\"\", \"Artist\", \"Album\", \"3:25\", 320, 1234567, 2010-05-12T08:33:21Z, 60, "
                                         "\"AAAA0000AAAA0001\", 7, \"") + present + QStringLiteral("\", {\"artwork 1\", \"artwork 2\"}}");
    // 3723000 ms is 3723 s, or 3600 + 2 * 60 + 3, hence 1:02:03. The size 12a comes through as
    // text, the date that does not parse as msng, and the absent bit rate and play count as 0.
    const QString second = QStringLiteral("{\"Second\", \"\", \"\", \"1:02:03\", 0, \"12a\", msng, 100, \"AAAA0000AAAA0002\", 0, msng, {}}");
    // With no total time the time field is empty text rather than 0:00, and the web address is not
    // given as a file path.
    const QString third = QStringLiteral("{\"Stream\", \"\", \"\", \"\", 0, 0, msng, 0, \"AAAA0000AAAA0003\", 0, msng, {}}");
    // Both ends are counted from 1 and included. Playlist 2 lists 102 before 101, so its chunk has
    // the order reversed. A range that runs past the end gives no partial answer: 2 to 4 of three
    // tracks fails as a whole.
    const struct {
        int playlist, from, to;
        QString expected;
    } cases[] = {
        {1, 1, 3, QStringLiteral("{{") + first + QStringLiteral(", ") + second + QStringLiteral(", ") + third + QStringLiteral("}}")},
        {2, 1, 2, QStringLiteral("{{") + second + QStringLiteral(", ") + first + QStringLiteral("}}")},
        {1, 2, 2, QStringLiteral("{{") + second + QStringLiteral("}}")},
        {1, 3, 2, QStringLiteral("{{}}")},  // an empty repeat
        {1, 2, 4, QStringLiteral("<none>")}, // past the end: the script fails
        {1, 0, 1, QStringLiteral("<none>")},
        {9, 1, 1, QStringLiteral("<none>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(scripts::trackChunk(c.playlist, c.from, c.to)), c.expected) << c.playlist << " " << c.from << "-" << c.to;
}

// A file read in pieces of one entry is held as an outline until a script asks for its tracks: the
// search's first scripts are answered from it as from the whole file, and the tracks are read, from
// the file as it is then, when they are asked for.
TEST_F(HostTest, ASearchIsAnsweredFromTheOutlineUntilTheTracksAreAskedFor)
{
    const PieceReading inPieces{1, 2};
    const QString names = QStringLiteral("{\"") + kSpecialName + QStringLiteral("\", \"Smart\", \"Mix\", \"") + kInjection + QStringLiteral("\"}");
    const QString stream = QStringLiteral("{\"Stream\", \"\", \"\", \"\", 0, 0, msng, 0, \"AAAA0000AAAA0003\", 0, msng, {}}");
    // tracksRead is the state expected after the script has run, so the first step with true is
    // the one that made the host read the tracks.
    struct Step {
        QString script;
        QString expected;
        bool tracksRead;
    };
    // The library's count comes from the outline, but Mix's does not: its two items, 103 and 999,
    // must be matched with the tracks before the answer can be 1. Once read, the tracks stay read
    // for the next step.
    const std::vector<Step> searchThenTracks = {
        {scripts::version(), QStringLiteral("\"12.9.5.5\""), false},
        {scripts::firstUserPlaylistNames(), names, false},
        {scripts::playlistIndex(QStringLiteral("Mix")), QStringLiteral("{4}"), false},
        {scripts::playlistTrackCount(1), QStringLiteral("3"), false},
        {scripts::tracksCount(), QStringLiteral("3"), false},
        {scripts::playlistTrackCount(4), QStringLiteral("1"), true}, // its items matched to tracks
        {scripts::trackChunk(4, 1, 1), QStringLiteral("{{") + stream + QStringLiteral("}}"), true},
    };
    // Shows that a chunk makes the host read the tracks by itself, with no playlist count before
    // it.
    const std::vector<Step> chunkFirst = {
        {scripts::tracksCount(), QStringLiteral("3"), false},
        {scripts::trackChunk(1, 3, 3), QStringLiteral("{{") + stream + QStringLiteral("}}"), true},
    };
    const std::vector<Step> locationFirst = {
        {scripts::locationByPersistentId(QStringLiteral("AAAA0000AAAA0002")), QStringLiteral("{msng}"), true},
    };
    // The Finder keeps a file that a track still names: it reads the tracks to know.
    const std::vector<Step> fileFirst = {
        {scripts::deleteFile(hfsPathFromPosix(present, QStringLiteral("Macintosh HD"))), QStringLiteral("<none>"), true},
    };
    // A new host for each list, so that tracks read for one list cannot hide which script of the
    // next one needs them.
    for (const auto* steps : {&searchThenTracks, &chunkFirst, &locationFirst, &fileFirst}) {
        host = makeHost(inPieces);
        EXPECT_FALSE(host->tracksRead());
        for (const Step& step : *steps) {
            EXPECT_EQ(run(step.script), step.expected) << qPrintable(step.script);
            EXPECT_EQ(host->tracksRead(), step.tracksRead) << qPrintable(step.script);
        }
        // Going from the outline to the tracks of an unchanged file does not count as a reload.
        EXPECT_EQ(host->reloads(), 0);
    }

    // The file changes between the outline and the first script that needs the tracks: they are
    // read from the file as it is now.
    host = makeHost(inPieces);
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("3"));
    QByteArray changed = readFile(libraryPath);
    // Cuts track 103 out of the file's text, from its key line to the end of its dictionary. The
    // playlist items that name 103 stay behind.
    const qsizetype from = changed.indexOf("\t\t<key>103</key>");
    // The 8 is the seven characters of </dict> and the line feed after it; taking off the start
    // offset turns that end position into a length.
    changed.remove(from, changed.indexOf("</dict>", from) + 8 - from);
    ASSERT_TRUE(writeFile(libraryPath, changed));
    // The host read its outline when there were three tracks. The library playlist now has two
    // that exist, so position 3 is past the end and the script fails instead of answering from the
    // old content.
    EXPECT_EQ(run(scripts::trackChunk(1, 3, 3)), QStringLiteral("<none>"));
    EXPECT_EQ(host->reloads(), 1);
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("2"));
    // A deletion reads the file whole, with its bytes, and rewrites it.
    EXPECT_EQ(run(scripts::deleteTrack(QStringLiteral("AAAA0000AAAA0002"))), QStringLiteral("msng"));
    // Two tracks were left after the cut; the deletion of 102 leaves 101.
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("1"));
    // Read with no flush before it, which relies on the rewrite delay of 0 set in makeHost.
    EXPECT_FALSE(readFile(libraryPath).contains("AAAA0000AAAA0002"));
    EXPECT_TRUE(readFile(libraryPath).contains("AAAA0000AAAA0001"));
}

// Checks the fields through the typed accessors and the program's own conversions, where the chunk
// test above compares rendered text.
TEST_F(HostTest, ChunkFieldsReadAsTheScriptReaderReadsThem)
{
    const auto result = host->run(scripts::trackChunk(1, 1, 1));
    ASSERT_TRUE(result);
    const ScriptValue& track = result->item(1).item(1);
    ASSERT_EQ(track.numberOfItems(), 12);
    // 3 * 60 + 25 = 205, the track's 205000 ms in seconds.
    EXPECT_EQ(TimestringToSec(track.item(4).stringValue()), 205);
    // Ratings run from 0 to 100 with 20 to a star, so 60 gives 3.
    EXPECT_EQ(track.item(8).int32Value() / 20, 3);
    EXPECT_EQ(decodeScriptDate(track.item(7).bytes()), parseLibraryDate(u"2010-05-12T08:33:21Z"));
    EXPECT_EQ(track.item(11).stringValue(), present);
    EXPECT_EQ(track.item(12).numberOfItems(), 2);
    // Read as a string, a missing value is the text msng and not an empty string, so a caller has
    // to compare with that word to notice a track without a file.
    EXPECT_EQ(host->run(scripts::trackChunk(1, 2, 2))->item(1).item(1).item(11).stringValue(), QStringLiteral("msng"));
}

// The texts are near misses of real scripts: a space too many, a number written another way, a
// name in other letters. Both recognise and run must turn them down, which pins the matching to
// the exact text.
TEST_F(HostTest, OnlyTheProgramsOwnTextsAreAnswered)
{
    // The @@ marks where the name sits in the finished script. Replacing it afterwards puts text
    // between the quotes without the escaping that playlistIndex would have applied.
    const QString index = scripts::playlistIndex(QStringLiteral("@@"));
    const qsizetype at = index.indexOf(QStringLiteral("@@"));
    const QString chunk = scripts::trackChunk(1, 1, 3);
    // Numbers must be in their plain form: 01 and +1 are refused although they mean 1, and
    // 99999999999 is refused as it does not fit a 32-bit int (at most 2147483647).
    const QString texts[] = {
        QString(),
        QStringLiteral("tell application \"iTunes\" to quit"),
        scripts::version() + u' ',
        scripts::version().trimmed(),
        // The injection put in unescaped ends the literal early: another script.
        QString(index).replace(at, 2, kInjection),
        // A literal whose last backslash escapes the closing quote.
        QString(index).replace(at, 2, QStringLiteral("abc\\")),
        QString(chunk).replace(QStringLiteral("from 1 to 3"), QStringLiteral("from 01 to 3")),
        QString(chunk).replace(QStringLiteral("from 1 to 3"), QStringLiteral("from +1 to 3")),
        QString(chunk).replace(QStringLiteral("from 1 to 3"), QStringLiteral("from 1 to 3 + 1")),
        QString(scripts::playlistTrackCount(1)).replace(QStringLiteral("playlist 1"), QStringLiteral("playlist 99999999999")),
        QString(scripts::deleteTrack(QStringLiteral("AAAA0000AAAA0001"))).replace(QStringLiteral("iTunes"), QStringLiteral("itunes")),
    };
    for (const QString& text : texts) {
        EXPECT_FALSE(ItunesHost::recognise(text)) << qPrintable(text);
        EXPECT_FALSE(host->run(text)) << qPrintable(text);
    }
    // The last text is a deletion of track 101 with the application's name in lower case. Had it
    // been carried out, the count would be 2.
    EXPECT_EQ(host->trackCount(), 3);
    // Refused texts are recorded too, so the list of scripts shows what was asked and not just
    // what was answered.
    EXPECT_EQ(host->records().scripts.size(), qsizetype(std::size(texts)));
}

// Compares the kind that recognise returns. If a quote or backslash in the value were escaped
// wrongly, the literal would end too early or too late, and the rest of the text would no longer
// match the script.
TEST_F(HostTest, StringPlaceholdersComeBackIntact)
{
    // The hard cases are values that end in a backslash or a quote, since those stand right before
    // the closing quote, and the empty value, where the two quotes touch.
    const QString values[] = {kSpecialName, kInjection, QStringLiteral("\\\\\""), QStringLiteral("\""), QStringLiteral("\\"),
                              QStringLiteral("line\r\nbreak"), QString()};
    for (const QString& value : values) {
        for (auto [kind, text] : {std::pair{ScriptKind::PlaylistIndex, scripts::playlistIndex(value)},
                                  std::pair{ScriptKind::DeleteFile, scripts::deleteFile(value)},
                                  std::pair{ScriptKind::Play, scripts::play(value)}}) {
            EXPECT_EQ(ItunesHost::recognise(text), kind) << qPrintable(value);
        }
    }
}

// Five scripts are run but four events are expected: playing the file that does not exist fails
// and leaves no event, though its script is still counted.
TEST_F(HostTest, CommandsAreRecordedInOrder)
{
    EXPECT_TRUE(host->run(scripts::mute()));
    EXPECT_TRUE(host->run(scripts::stop()));
    EXPECT_TRUE(host->run(scripts::play(hfsPathFromPosix(present, QStringLiteral("Macintosh HD")))));
    EXPECT_FALSE(host->run(scripts::play(hfsPathFromPosix(dir.filePath(QStringLiteral("gone.mp3")), QStringLiteral("Macintosh HD")))));
    EXPECT_TRUE(host->run(scripts::unmute()));
    // A copy of the records, taken after the last command; scripts run later would not show in it.
    const HostRecords r = host->records();
    EXPECT_EQ(r.events, (QStringList{QStringLiteral("mute"), QStringLiteral("stop"), QStringLiteral("play ") + present,
                                     QStringLiteral("unmute")}));
    EXPECT_EQ(r.mutes, 1);
    EXPECT_EQ(r.unmutes, 1);
    EXPECT_EQ(r.stops, 1);
    // The failed play must not reach the workspace either, so the one path here is that of the
    // existing file.
    EXPECT_EQ(workspace->played, QStringList{present});
    EXPECT_EQ(r.scripts.size(), 5);
}

// Track 101 is in the library and in playlists 2, 3 and 5. After its deletion playlist 2 falls
// from two tracks to one and playlist 3 from one to none, while the playlists keep their indexes.
TEST_F(HostTest, DeletingATrackRemovesItEverywhere)
{
    EXPECT_TRUE(host->run(scripts::deleteTrack(QStringLiteral("AAAA0000AAAA0001"))));
    EXPECT_FALSE(host->run(scripts::deleteTrack(QStringLiteral("AAAA0000AAAA0001")))) << "no such track any more";
    EXPECT_FALSE(host->run(scripts::deleteTrack(QStringLiteral("0123456789ABCDEF"))));
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("2"));
    EXPECT_EQ(run(scripts::playlistTrackCount(2)), QStringLiteral("1"));
    EXPECT_EQ(run(scripts::playlistTrackCount(3)), QStringLiteral("0"));
    EXPECT_EQ(run(scripts::locationByPersistentId(QStringLiteral("AAAA0000AAAA0001"))), QStringLiteral("<none>"));
    // Playlist 2 held 102 and then 101, so its first track is still 102.
    EXPECT_TRUE(run(scripts::trackChunk(2, 1, 1)).contains(QStringLiteral("AAAA0000AAAA0002")));
    // The two deletions that failed, the repeated one and the one of an unknown ID, leave no
    // record.
    EXPECT_EQ(host->records().deletedTracks, QStringList{QStringLiteral("AAAA0000AAAA0001")});
}

// A deletion acts on exactly one track and on that track's own playlist items.
namespace {

// Ends inside the open Tracks dictionary; libraryOf adds the entries and closes it.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>";
// The dictionary key and the inner Track ID are separate arguments so that a test can make them
// differ. The entry starts with its line feed and ends without one, so a file with the entry
// removed has the same bytes as a file built without it.
QByteArray trackEntry(const char* key, const char* trackId, const char* pid)
{
    return QByteArray("\n\t\t<key>") + key + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + trackId
        + "</integer>\n\t\t\t<key>Persistent ID</key><string>" + pid + "</string>\n\t\t</dict>";
}
// Starts with its line feed like trackEntry, for the same comparison byte by byte.
QByteArray itemEntry(const char* trackId)
{
    return QByteArray("\n\t\t\t\t<dict><key>Track ID</key><integer>") + trackId + "</integer></dict>";
}
// Builds both the file to start from and the file expected after a deletion, so the tests also
// notice a rewrite that changes spacing or anything else around the removed entry.
QByteArray libraryOf(const QList<QByteArray>& tracks, const QList<QByteArray>& items)
{
    QByteArray x = kHead;
    for (const QByteArray& t : tracks)
        x += t;
    // The library playlist comes first and has no items of its own; the items given go to Mix,
    // which is therefore playlist 2 in the scripts.
    x += "\n\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict><key>Name</key><string>Library</string>"
         "<key>Master</key><true/></dict>\n\t\t<dict><key>Name</key><string>Mix</string>"
         "<key>Playlist Items</key>\n\t\t\t<array>";
    for (const QByteArray& i : items)
        x += i;
    x += "\n\t\t\t</array></dict>\n\t</array>\n</dict>\n</plist>\n";
    return x;
}

} // namespace

// When an ID fits two tracks the host must not pick one: the script fails, the reason is logged,
// and file, count and records stay as they were.
TEST(HostIdentity, APersistentIdNamingSeveralTracksDeletesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lib.xml"));
    const QByteArray a = trackEntry("1", "1", "ABCD00000000000A");
    const QByteArray b = trackEntry("2", "2", "abcd00000000000a"); // the same ID in other letters
    const QByteArray c = trackEntry("3", "3", "EEEE00000000000E");
    const QByteArray original = libraryOf({a, b, c}, {itemEntry("1"), itemEntry("2"), itemEntry("3")});
    ASSERT_TRUE(writeFile(path, original));
    // Kept here as well as in the options, so that the test can search the lines the host logged.
    auto log = std::make_shared<RecordingLog>();
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 0;
    options.log = log;
    ItunesHost host(options);

    // Both spellings, and one with mixed letters and spaces around it, must find the same two
    // tracks. The logged message repeats the ID as it was asked, trimmed but in its own letter
    // case.
    for (const char* pid : {"ABCD00000000000A", "abcd00000000000a", " Abcd00000000000A "}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(host.run(scripts::deleteTrack(QString::fromLatin1(pid)))) << "the row stays marked";
        EXPECT_TRUE(log->contains(QStringLiteral("iTunes stand-in: the persistent ID %1 names 2 tracks; nothing deleted")
                                      .arg(QString::fromLatin1(pid).trimmed())))
            << log->lines().join(u'\n').toStdString();
    }
    // Would write out a pending rewrite, so the checks below also show that none was waiting.
    host.flush();
    EXPECT_EQ(host.trackCount(), 3);
    EXPECT_EQ(host.rewritesDone(), 0);
    EXPECT_EQ(readFile(path), original);
    EXPECT_TRUE(host.records().deletedTracks.isEmpty());

    // A unique ID still deletes its one track.
    ASSERT_TRUE(host.run(scripts::deleteTrack(QStringLiteral("eeee00000000000e"))));
    // Item 3 goes with track 3, and the two tracks that share an ID are left byte for byte, as are
    // their items.
    EXPECT_EQ(readFile(path), libraryOf({a, b}, {itemEntry("1"), itemEntry("2")}));
}

// Deleting the track under key 11 must leave the item in Mix. Deleting the one under key 10 must
// take the item along, even though the entry that remains still says Track ID 10.
TEST(HostIdentity, PlaylistItemsGoWithTheTrackThatOwnsTheirTrackId)
{
    // Two entries give Track ID 10; the one filed under key 10 owns the playlist item naming 10.
    const QByteArray owner = trackEntry("10", "10", "0000000000000010");
    // Filed under key 11 while its inner Track ID says 10.
    const QByteArray other = trackEntry("11", "10", "0000000000000011");
    const QByteArray item = itemEntry("10");
    // mixCount is the number of tracks that playlist 2 has after the deletion.
    struct Case {
        const char* pid;
        QByteArray expected;
        int mixCount;
    };
    const Case cases[] = {
        {"0000000000000011", libraryOf({owner}, {item}), 1},
        {"0000000000000010", libraryOf({other}, {}), 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.pid);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lib.xml"));
        ASSERT_TRUE(writeFile(path, libraryOf({owner, other}, {item})));
        HostOptions options;
        options.libraryFile = path;
        options.rewriteDelayMs = 0;
        ItunesHost host(options);
        // Two entries claim Track ID 10, yet the one item counts as one track.
        ASSERT_EQ(describe(host.run(scripts::playlistTrackCount(2))), QStringLiteral("1"));
        ASSERT_TRUE(host.run(scripts::deleteTrack(QString::fromLatin1(tc.pid))));
        EXPECT_EQ(describe(host.run(scripts::playlistTrackCount(2))), QString::number(tc.mixCount));
        EXPECT_EQ(readFile(path), tc.expected);
    }
}

// Each setFault replaces the one before: version fails under Silent and answers again as soon as
// the fault is limited to TracksCount.
TEST_F(HostTest, FaultModes)
{
    host->setFault(HostFault::Silent);
    EXPECT_FALSE(host->run(scripts::version()));
    EXPECT_FALSE(host->run(scripts::tracksCount()));

    host->setFault(HostFault::FailScript, ScriptKind::TracksCount);
    EXPECT_FALSE(host->run(scripts::tracksCount()));
    EXPECT_EQ(run(scripts::version()), QStringLiteral("\"12.9.5.5\""));

    // The kind given is Version but the script timed below is tracksCount: the delay is expected
    // there too, unlike FailScript, which left the other kind alone.
    host->setFault(HostFault::Slow, ScriptKind::Version, 30);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("3"));
    // Checks a lower bound alone, so a busy machine cannot make the test fail by being slow.
    EXPECT_GE(timer.elapsed(), 30);

    host->setFault(HostFault::None);
    EXPECT_EQ(run(scripts::tracksCount()), QStringLiteral("3"));
}

TEST(HostLibraries, RealLibrariesLoad)
{
    // An empty firstUserPlaylist stands for a library that has no user playlist to name.
    const struct {
        const char* file;
        int tracks;
        QString firstUserPlaylist;
    } cases[] = {
        {"mac-itunes10-library.xml", 55, QStringLiteral("Music")},
        {"windows-itunes10-small.xml", 6, QStringLiteral("Music")},
        {"itunes12-no-playlists.xml", 8, QString()},
    };
    for (const auto& c : cases) {
        HostOptions options;
        options.libraryFile = fixturePath(QString::fromLatin1(c.file));
        ItunesHost host(options);
        EXPECT_TRUE(host.libraryLoaded()) << c.file;
        EXPECT_EQ(describe(host.run(scripts::tracksCount())), QString::number(c.tracks)) << c.file;
        const auto names = host.run(scripts::firstUserPlaylistNames());
        ASSERT_TRUE(names) << c.file;
        // With no user playlist the first item is a missing value, whose stringValue would be the
        // text msng; it is mapped to the empty string that the table uses.
        EXPECT_EQ(names->item(1).kind() == ScriptValue::Kind::Missing ? QString() : names->item(1).stringValue(),
                  c.firstUserPlaylist)
            << c.file;
        // Every track of the library reads in chunks of 50, as the script reader asks.
        int seen = 0;
        for (int first = 1; first <= c.tracks; first += 50) {
            // Cut off at the last track, because a chunk past the end fails as a whole. With 55
            // tracks the chunks are 1 to 50 and 51 to 55.
            const int last = std::min(first + 49, c.tracks);
            const auto chunk = host.run(scripts::trackChunk(1, first, last));
            ASSERT_TRUE(chunk) << c.file;
            seen += chunk->item(1).numberOfItems();
        }
        EXPECT_EQ(seen, c.tracks) << c.file;
    }
}

// Both lists come from the same file, so a name found in the first and not in the second was left
// out for being smart and not because the library lacks it.
TEST(HostLibraries, SmartPlaylistsAreLeftOutOfTheNonSmartNames)
{
    HostOptions options;
    options.libraryFile = fixturePath(QStringLiteral("mac-itunes10-library.xml"));
    ItunesHost host(options);
    const QString all = describe(host.run(scripts::firstUserPlaylistNames()));
    const QString nonSmart = describe(host.run(scripts::nonSmartUserPlaylistNames()));
    EXPECT_TRUE(all.contains(QStringLiteral("\"Top 25 Most Played\"")));
    EXPECT_FALSE(nonSmart.contains(QStringLiteral("\"Top 25 Most Played\"")));
    EXPECT_TRUE(nonSmart.contains(QStringLiteral("\"Music\"")));
    EXPECT_FALSE(all.contains(QStringLiteral("\"Library\""))) << "the library is no user playlist";
}

TEST(HostLibraries, AnUnreadableFileIsAnITunesThatDoesNotAnswer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.xml"));
    const QByteArray whole = readFile(fixturePath(QStringLiteral("mac-itunes10-library.xml")));
    // Half of a well-formed file leaves its elements open, so the XML cannot be parsed to the end.
    ASSERT_TRUE(writeFile(path, whole.left(whole.size() / 2)));
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 0;
    options.trashFolder = dir.filePath(QStringLiteral("Trash"));
    ItunesHost host(options);
    EXPECT_FALSE(host.libraryLoaded());
    const auto error = host.loadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, path);
    // libxml2's words for the first fault, with its line (as xmllint gives them for the same file).
    EXPECT_EQ(error->reason, QStringLiteral("the library file is not well-formed XML: line 995: StartTag: invalid element name"))
        << error->reason.toStdString();
    // Even version fails, which needs nothing from the library: to its callers the whole
    // application is silent, not just the scripts about tracks.
    for (const QString& script : {scripts::tracksCount(), scripts::version(), scripts::firstUserPlaylistNames(),
                                  scripts::nonSmartUserPlaylistNames(), scripts::playlistIndex(QStringLiteral("Library")),
                                  scripts::trackChunk(1, 1, 50), scripts::deleteTrack(QStringLiteral("5A57A1ED3D4BA2B4"))})
        EXPECT_FALSE(host.run(script)) << qPrintable(script);
    // The Finder is another application: it still answers.
    EXPECT_TRUE(host.run(scripts::mute()));
    host.flush();
    EXPECT_EQ(readFile(path), whole.left(whole.size() / 2)) << "a file that was not read is never written";

    // No file named at all.
    ItunesHost none(HostOptions{});
    // Default options name no library file. That is a load error as well, with an empty file name.
    ASSERT_TRUE(none.loadError());
    EXPECT_TRUE(none.loadError()->file.isEmpty());
    EXPECT_FALSE(none.run(scripts::tracksCount()));
}

// Scripts from several threads at once while tracks are deleted (run it under ThreadSanitizer too).
TEST(HostThreads, ScriptsFromManyThreadsAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Library.xml"));
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("mac-itunes10-library.xml")), path));
    // The copy takes over the permissions of the fixture, which may be read-only; this host has to
    // rewrite its library.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    HostOptions options;
    options.libraryFile = path;
    // Short enough for rewrites to fall among the scripts instead of being left to the flush at
    // the end.
    options.rewriteDelayMs = 5;
    ItunesHost host(options);
    const auto chunk = host.run(scripts::trackChunk(1, 1, 55));
    ASSERT_TRUE(chunk);
    // The IDs are collected before the readers start, so the deletions below do not depend on
    // positions that shift as tracks go.
    QStringList pids;
    for (const ScriptValue& track : chunk->item(1).items())
        pids << track.item(9).stringValue();

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const auto count = host.run(scripts::tracksCount());
                // The count and the chunk are two scripts, and a deletion may come between them.
                // The chunk then asks for one track too many and fails, which is not a fault here,
                // so it is simply not counted.
                if (count && host.run(scripts::trackChunk(1, 1, std::max(1, int(count->int32Value())))))
                    ++answered;
                host.run(scripts::nonSmartUserPlaylistNames());
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        // Each deletion while the readers are at work.
        const int seen = answered;
        // Waits until a reader has had another full answer, so that the deletions are spread over
        // the reading. The limit of 100000 turns keeps the test from hanging if no answer comes.
        for (int spin = 0; answered == seen && spin < 100000; ++spin)
            std::this_thread::yield();
        EXPECT_TRUE(host.run(scripts::deleteTrack(pids[i])));
    }
    done = true;
    for (auto& t : readers)
        t.join();
    host.flush();
    // 55 tracks less the 20 deleted.
    EXPECT_EQ(host.trackCount(), 35);
    EXPECT_GT(answered.load(), 0);
}

// Held as an outline, read whole when asked, read again as an outline when the file changes: the
// readers on other threads always get whole answers, however the reloads fall between them.
TEST(HostThreads, OutlinesAndWholeReadsFromManyThreads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Library.xml"));
    const QByteArray bytes = readFile(fixturePath(QStringLiteral("mac-itunes10-library.xml")));
    ASSERT_TRUE(writeFile(path, bytes));
    HostOptions options;
    options.libraryFile = path;
    options.reading = PieceReading{1, 2};
    ItunesHost host(options);
    // Makes sure the host starts from an outline; otherwise the change from outline to whole
    // tracks would go untested.
    ASSERT_FALSE(host.tracksRead());

    std::atomic<bool> done{false};
    // The threads just count; the totals are checked once they have been joined.
    std::atomic<int> wholeChunks{0};
    std::atomic<int> wrongChunks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!done) {
                const auto count = host.run(scripts::tracksCount()); // a search's start: the file as it is now
                const auto chunk = host.run(scripts::trackChunk(1, 1, 55));
                if (!count || count->int32Value() != 55 || !chunk || chunk->item(1).numberOfItems() != 55)
                    ++wrongChunks;
                else
                    ++wholeChunks;
            }
        });
    // The same bytes put in place again and again (whole, as the programs save it): another file
    // each time for the host, read anew.
    for (int i = 0; i < 40; ++i) {
        // An empty result means that the save succeeded.
        ASSERT_FALSE(saveAtomically(path, bytes).has_value());
        // Leaves the readers time to work between two saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    done = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrongChunks.load(), 0);
    EXPECT_GT(wholeChunks.load(), 0);
    // Without a reload the readers would have met one unchanging file, and the test would have
    // shown nothing about replacing it.
    EXPECT_GT(host.reloads(), 0);
}

} // namespace

// Read in the background, the library answers each script as it does when read first: a script,
// the load error and the rewrite's check wait for the read instead of finding no library.
TEST_F(HostTest, ALibraryReadInTheBackgroundIsWaitedFor)
{
    // The same settings as makeHost apart from the background reading, with the file as a
    // parameter so that a missing one can be tried too.
    auto background = [&](const QString& file) {
        HostOptions options;
        options.libraryFile = file;
        options.rewriteDelayMs = 0;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        options.loadInBackground = true;
        return std::make_unique<ItunesHost>(options);
    };
    const QString scriptsAsked[] = {scripts::tracksCount(), scripts::playlistIndex(QStringLiteral("mIX")),
                                    scripts::nonSmartUserPlaylistNames(), scripts::playlistTrackCount(2)};
    // A new host for each script, so that each of them is the first to meet a read that may not be
    // finished.
    for (const QString& script : scriptsAsked) {
        SCOPED_TRACE(script.toStdString());
        auto late = background(libraryPath);
        // The expected value comes from the fixture's own host, which works on the same file.
        EXPECT_EQ(describe(late->run(script)), run(script)); // asked at once
        // Having answered, the host must have finished its read.
        EXPECT_FALSE(late->isLoading());
    }
    {
        auto late = background(libraryPath);
        // No reason means that the file can be rewritten. Asked first on a new host, this has to
        // wait for the read too.
        EXPECT_EQ(late->cannotRewriteReason(), std::nullopt);
        EXPECT_TRUE(late->libraryLoaded());
    }
    {
        // A read that fails in the background must be reported like any other: waiting for it ends
        // with the error and its file, and scripts fail instead of hanging.
        auto late = background(dir.filePath(QStringLiteral("missing.xml")));
        const auto error = late->loadError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->file, dir.filePath(QStringLiteral("missing.xml")));
        EXPECT_EQ(describe(late->run(scripts::tracksCount())), QStringLiteral("<none>"));
    }
}
