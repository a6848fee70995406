// SPDX-License-Identifier: MIT
// Carrying a copy's history over to the kept copy through the stand-in: the script texts as iTunes
// receives them, their reading back, the stand-in's answers, and the library file it writes (only
// the changed values and the added playlist items differ, byte for byte).
#include "library_builder.h"

#include "platform/itunes_host.h"
#include "platform/script_texts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Checks the scripts that carry play count, rating, date added and playlist places from one copy
// of a song to another. The first test compares each script with its literal text and has
// ItunesHost::parse read it back. The others run such scripts on a host over a small library file
// and compare the file with an edited copy of its original bytes. They cover successful changes,
// refused ones, and a file that another program changes before the host has written its own
// changes.
TEST(HistoryScripts, TextsAreAppleScriptAndReadBackToTheirValues)
{
    struct Case {
        QString text;
        const char* expected;
        ScriptKind kind;
        QString first, second;
        // The script's numbers in the order in which they are passed; places that a script does
        // not use stay 0.
        std::array<int, 4> numbers;
    };
    const QString pid = QStringLiteral("0FD630F1F29D0DA9");
    // The date script sets the day to 1 before the month, because on the 31st a change to February
    // would roll over into March. Its time is in seconds since midnight: 12 * 3600 + 34 * 60 + 56
    // = 45296.
    const Case cases[] = {
        {scripts::setPlayedCount(pid, 126),
         "tell application \"iTunes\" to set played count of (some track whose persistent ID is \"0FD630F1F29D0DA9\") to 126",
         ScriptKind::SetPlayedCount, pid, {}, {126, 0, 0, 0}},
        {scripts::setRating(pid, 80),
         "tell application \"iTunes\" to set rating of (some track whose persistent ID is \"0FD630F1F29D0DA9\") to 80",
         ScriptKind::SetRating, pid, {}, {80, 0, 0, 0}},
        {scripts::setDateAdded(pid, 2009, 2, 28, 45296),
         "tell application \"iTunes\" \nset tdate to current date \nset day of tdate to 1 \nset year of tdate to 2009 \n"
         "set month of tdate to 2 \nset day of tdate to 28 \nset time of tdate to 45296 \n"
         "set date added of (some track whose persistent ID is \"0FD630F1F29D0DA9\") to tdate \nend tell",
         ScriptKind::SetDateAdded, pid, {}, {2009, 2, 28, 45296}},
        {scripts::playlistPlaces(QStringLiteral("AAAA"), QStringLiteral("BBBB")),
         "tell application \"iTunes\" \nset tplaces to {} \n"
         "repeat with tplaylist in (every user playlist whose smart is false and special kind is none) \n"
         "set tremoved to {} \ntry \nset tremoved to index of (every track of tplaylist whose persistent ID is \"AAAA\") \n"
         "end try \nset tkept to {} \ntry \nset tkept to (every track of tplaylist whose persistent ID is \"BBBB\") \n"
         "end try \nif (count of tremoved) > 0 and (count of tkept) = 0 then \n"
         "set end of tplaces to {name of tplaylist, tremoved} \nend if \nend repeat \n{tplaces} \nend tell",
         ScriptKind::PlaylistPlaces, QStringLiteral("AAAA"), QStringLiteral("BBBB"), {}},
        {scripts::duplicateToPlaylist(pid, QStringLiteral("Chill \"Quiet\" Mix"), 3),
         "tell application \"iTunes\" to duplicate (some track of library playlist 1 whose persistent ID is "
         "\"0FD630F1F29D0DA9\") to (before track 3 of (first user playlist whose name is \"Chill \\\"Quiet\\\" Mix\" "
         "and smart is false and special kind is none))",
         ScriptKind::DuplicateToPlaylist, pid, QStringLiteral("Chill \"Quiet\" Mix"), {3, 0, 0, 0}},
        // A value that looks like a placeholder or closes the literal stays a value.
        {scripts::duplicateToPlaylist(QStringLiteral("%1\" %3"), QStringLiteral("%2\") to 9 --"), 1),
         "tell application \"iTunes\" to duplicate (some track of library playlist 1 whose persistent ID is "
         "\"%1\\\" %3\") to (before track 1 of (first user playlist whose name is \"%2\\\") to 9 --\" "
         "and smart is false and special kind is none))",
         ScriptKind::DuplicateToPlaylist, QStringLiteral("%1\" %3"), QStringLiteral("%2\") to 9 --"), {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The literal text is compared first, since reading back alone would also pass if the
        // builder and the parser changed in the same way.
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
        const auto parsed = ItunesHost::parse(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, c.kind);
        EXPECT_EQ(parsed->text, c.first);
        EXPECT_EQ(parsed->text2, c.second);
        EXPECT_EQ(parsed->numbers, c.numbers);
    }
    // Changed texts are no script of the program's.
    for (const QString& other : {
             // The parser has to match the whole text: a trailing comment, an extra condition, a
             // word in place of the number and a stray quote each make it refuse.
             QStringLiteral("tell application \"iTunes\" to set played count of (some track whose persistent ID is \"A\") to 5 -- x"),
             QStringLiteral("tell application \"iTunes\" to set played count of (some track whose persistent ID is \"A\" or true) to 5"),
             QStringLiteral("tell application \"iTunes\" to set rating of (some track whose persistent ID is \"A\") to x"),
             QStringLiteral("tell application \"iTunes\" to set rating of (some track whose persistent ID is \"A\"\") to 5"),
         })
        EXPECT_FALSE(ItunesHost::parse(other)) << other.toStdString();
}

// A library of three tracks and three playlists written as the tests' builder writes them.
class HistoryHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Track 11 is the copy to keep and 12 the one to remove. Track 13 has no rating, so
        // setting one there has to add the key. Scripts name tracks by persistent ID, while
        // playlist items use the track ID.
        const std::vector<LibraryTrack> tracks = {
            {11, QStringLiteral("KEEP000000000001"),
             {{QStringLiteral("Name"), stringElement(QStringLiteral("Song"))},
              {QStringLiteral("Date Added"), QStringLiteral("<date>2015-03-01T10:00:00Z</date>")},
              {QStringLiteral("Play Count"), integerElement(3)},
              {QStringLiteral("Rating"), integerElement(40)}}},
            {12, QStringLiteral("GONE000000000002"), {{QStringLiteral("Name"), stringElement(QStringLiteral("Song"))}}},
            {13, QStringLiteral("OTHR000000000003"), {{QStringLiteral("Name"), stringElement(QStringLiteral("Other"))}}},
        };
        // The first flag marks the library itself, the second a smart playlist. "Mix" holds track
        // 12 twice, so its places are a list, not a single number.
        const std::vector<LibraryPlaylist> playlists = {
            {QStringLiteral("Library"), true, false, {11, 12, 13}},
            {QStringLiteral("Mix"), false, false, {12, 13, 12}},
            {QStringLiteral("Both"), false, false, {11, 12}},
            {QStringLiteral("Smart"), false, true, {12}},
        };
        library = dir.filePath(QStringLiteral("Library.xml"));
        // Kept so that the tests can compare the file byte for byte.
        original = libraryXml(tracks, playlists);
        ASSERT_TRUE(writeFile(library, original));
        HostOptions options;
        options.libraryFile = library;
        // Without a delay the tests can read the file straight after a script has run, with no
        // flush.
        options.rewriteDelayMs = 0;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        host = std::make_unique<ItunesHost>(options);
        ASSERT_TRUE(host->libraryLoaded());
    }

    // Declared before the host, so the folder outlives it.
    QTemporaryDir dir;
    QString library;
    QByteArray original;
    std::unique_ptr<ItunesHost> host;
};

TEST_F(HistoryHostTest, PlacesNameThePlaylistsWithoutTheKeptCopy)
{
    // "Both" holds the kept copy already; "Smart" is smart; the library is no user playlist.
    const auto places = host->run(scripts::playlistPlaces(QStringLiteral("gone000000000002"), QStringLiteral("KEEP000000000001")));
    ASSERT_TRUE(places);
    // Track 12 is at places 1 and 3 of "Mix". The inner braces are the list of places found, the
    // outer ones come from the script's closing {tplaces}. The persistent ID was given in lower
    // case and still matches.
    EXPECT_EQ(describe(*places), QStringLiteral("{{{\"Mix\", {1, 3}}}}"));
    // "Mix" holds track 13 but track 12 as well, so no playlist is left to name.
    const auto none = host->run(scripts::playlistPlaces(QStringLiteral("OTHR000000000003"), QStringLiteral("GONE000000000002")));
    ASSERT_TRUE(none);
    EXPECT_EQ(describe(*none), QStringLiteral("{{}}"));
}

// Places are filled from the back so that those further forward stay valid. Going before 2 first
// would give 12, 11, 13, 12, and place 3 would then be the 13 instead of the second 12. The
// playlist is found whether it is written "mix" or "Mix".
TEST_F(HistoryHostTest, TheFileChangesOnlyInTheValuesAndItemsAdded)
{
    // "Mix" is 12, 13, 12: the kept copy goes before the second 12 (12, 13, 11, 12), then before
    // the 13 (12, 11, 13, 11, 12); the values change and 12 goes.
    for (const QString& script : {scripts::duplicateToPlaylist(QStringLiteral("KEEP000000000001"), QStringLiteral("mix"), 3),
                                  scripts::duplicateToPlaylist(QStringLiteral("KEEP000000000001"), QStringLiteral("Mix"), 2),
                                  scripts::setPlayedCount(QStringLiteral("KEEP000000000001"), 8),
                                  scripts::setRating(QStringLiteral("OTHR000000000003"), 80),
                                  scripts::deleteTrack(QStringLiteral("GONE000000000002"))})
        ASSERT_TRUE(host->run(script)) << script.toStdString();

    // The expected file is made by editing the original text, so a change to any other byte makes
    // the comparison fail.
    QByteArray expected = original;
    const QByteArray gone = "\t\t<key>12</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>12</integer>\n"
                            "\t\t\t<key>Persistent ID</key><string>GONE000000000002</string>\n"
                            "\t\t\t<key>Name</key><string>Song</string>\n\t\t</dict>\n";
    // QByteArray::replace does nothing when the text is not found, so this check shows that the
    // pattern still fits what the builder writes.
    ASSERT_TRUE(expected.contains(gone));
    expected.replace(gone, "");
    expected.replace("<key>Play Count</key><integer>3</integer>", "<key>Play Count</key><integer>8</integer>");
    // The track without a rating gets the key last, indented as its first key.
    expected.replace("<key>Name</key><string>Other</string>\n\t\t</dict>",
                     "<key>Name</key><string>Other</string>\n\t\t\t<key>Rating</key><integer>80</integer>\n\t\t</dict>");
    const QByteArray item11 = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>11</integer>\n\t\t\t\t</dict>\n";
    const QByteArray item12 = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>12</integer>\n\t\t\t\t</dict>\n";
    const QByteArray item13 = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>13</integer>\n\t\t\t\t</dict>\n";
    // The items look the same in each playlist, so the pattern starts at the playlist's name to
    // reach this one only.
    const QByteArray mixBefore = "<string>Mix</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n" + item12 + item13 + item12;
    const QByteArray mixAfter = "<string>Mix</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n" + item11 + item13 + item11;
    ASSERT_TRUE(expected.contains(mixBefore));
    // This has to come before the removal of track 12's items below, which would break up the text
    // it looks for.
    expected.replace(mixBefore, mixAfter);
    expected.replace(item12, ""); // from the library and "Both" (and "Smart")
    EXPECT_EQ(readFile(library).toStdString(), expected.toStdString());

    // The search reads the new values.
    const auto chunk = host->run(scripts::trackChunk(1, 1, 1));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->item(1).item(1).item(10).int32Value(), 8);
    const auto mix = host->run(scripts::playlistTrackCount(2));
    ASSERT_TRUE(mix);
    // "Mix" is now 11, 13, 11.
    EXPECT_EQ(mix->int32Value(), 3);
}

// The limits are tried from just outside. "Mix" has 3 items, so places 0 and 4 are refused. A
// rating ends at 100, a day's seconds at 86399, and 30 February is no date.
TEST_F(HistoryHostTest, ChangesThatCannotBeMadeYieldNoResultAndLeaveTheFile)
{
    const QString keep = QStringLiteral("KEEP000000000001");
    for (const QString& script : {
             scripts::duplicateToPlaylist(keep, QStringLiteral("Smart"), 1),   // smart
             scripts::duplicateToPlaylist(keep, QStringLiteral("Library"), 1), // the library itself
             scripts::duplicateToPlaylist(keep, QStringLiteral("Nowhere"), 1),
             scripts::duplicateToPlaylist(keep, QStringLiteral("Mix"), 0),
             scripts::duplicateToPlaylist(keep, QStringLiteral("Mix"), 4), // no track 4 to go before
             scripts::duplicateToPlaylist(QStringLiteral("NOSUCH0000000000"), QStringLiteral("Mix"), 1),
             scripts::setPlayedCount(QStringLiteral("NOSUCH0000000000"), 4),
             scripts::setPlayedCount(keep, -1),
             scripts::setRating(keep, 101),
             scripts::setDateAdded(keep, 2015, 2, 30, 0),
             scripts::setDateAdded(keep, 2015, 2, 3, 86400),
         })
        EXPECT_FALSE(host->run(script)) << script.toStdString();
    // Any change still waiting would be written here, so the comparison below cannot pass just
    // because it came too early.
    host->flush();
    EXPECT_EQ(readFile(library), original);
}

TEST_F(HistoryHostTest, DateAddedIsTheLocalDateWrittenInUniversalTime)
{
    // The script takes local date parts and the file holds UTC, so the test works in any time
    // zone. Two hours ahead of UTC the parts are 5 July and 5405 seconds (01:30:05), and the file
    // again says 4 July, 23:30:05.
    const QDateTime instant = QDateTime::fromString(QStringLiteral("2009-07-04T23:30:05Z"), Qt::ISODate);
    const QDateTime local = instant.toLocalTime();
    ASSERT_TRUE(host->run(scripts::setDateAdded(QStringLiteral("KEEP000000000001"), local.date().year(), local.date().month(),
                                                local.date().day(), local.time().msecsSinceStartOfDay() / 1000)));
    QByteArray expected = original;
    expected.replace("<date>2015-03-01T10:00:00Z</date>", "<date>2009-07-04T23:30:05Z</date>");
    EXPECT_EQ(readFile(library).toStdString(), expected.toStdString());
}

// Another program changes the file before the stand-in wrote its changes: the values are set again
// on the file as it is now; added playlist items cannot be placed in it, and nothing is written.
TEST_F(HistoryHostTest, ChangesNotYetWrittenMeetAFileChangedMeanwhile)
{
    // The original is copied first because replace changes the array it is called on.
    const QByteArray changedElsewhere = QByteArray(original).replace("<string>Other</string>", "<string>Other, renamed</string>");
    for (bool withItem : {false, true}) {
        SCOPED_TRACE(withItem ? "an item added" : "a value set");
        // The round before leaves a changed file, so the original goes back before the new host
        // loads it.
        ASSERT_TRUE(writeFile(library, original));
        HostOptions options;
        options.libraryFile = library;
        // The long delay keeps the changes waiting until flushNow, which leaves time to change the
        // file in between.
        options.rewriteDelayMs = 60000;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        host = std::make_unique<ItunesHost>(options);
        ASSERT_TRUE(host->run(scripts::setPlayedCount(QStringLiteral("KEEP000000000001"), 9)));
        if (withItem) {
            ASSERT_TRUE(host->run(scripts::duplicateToPlaylist(QStringLiteral("KEEP000000000001"), QStringLiteral("Mix"), 1)));
        }
        ASSERT_TRUE(writeFile(library, changedElsewhere));
        const auto error = host->flushNow();
        if (withItem) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains(QStringLiteral("1 playlist items added since the library file changed cannot be placed in it")))
                << error->toStdString();
            // The other program's version stays exactly as it was; the play count set in the same
            // round is not written either.
            EXPECT_EQ(readFile(library), changedElsewhere);
        } else {
            // The message is evaluated only when the check fails, so the error is read only when
            // there is one.
            EXPECT_FALSE(error) << error->toStdString();
            // The result holds both changes: the other program's new name and the play count of 9.
            EXPECT_EQ(readFile(library).toStdString(),
                      QByteArray(changedElsewhere)
                          .replace("<key>Play Count</key><integer>3</integer>", "<key>Play Count</key><integer>9</integer>")
                          .toStdString());
        }
    }
}

} // namespace
