// SPDX-License-Identifier: MIT
// songsieve-cli --match and --ignore-file: looser matching end to end, the version column only when
// names are matched loosely, the output unchanged without it, and groups left out by a list.
#include "cli/cli_run.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>

namespace songsieve::testing {
namespace {

// Runs the command line tool against a small library and checks its exit codes, tables, JSON, HTML
// and error messages. Each test makes its own CliHome, has the song table written there as an
// iTunes XML library, passes that path with --library and parses what the run printed. The
// expected row counts, group numbers and the persistent IDs in the ignore list all follow from the
// table's content and order, so table and expectations must change together.
struct Song {
    const char* name;
    const char* artist;
    int timeMs;
};

// The order gives the IDs: the first entry becomes 101, the last 106. Only the last two agree
// exactly in name, artist and time; the others differ by a suffix, a dot, "The", an ampersand or 2
// s of length.
const Song kSongs[] = {
    {"Hey Jude", "The Beatles", 431000},
    {"Hey Jude (Remastered 2009)", "Beatles", 433000},
    {"Hey Jude - Live", "The Beatles", 431000},
    {"Mrs. Robinson", "Simon & Garfunkel", 244000},
    {"Mrs Robinson", "Simon and Garfunkel", 244000},
    {"Mrs Robinson", "Simon and Garfunkel", 244000},
};

// Returns the path of the library written under `home`. A second call for the same home overwrites
// the file. A failed open is recorded as a test failure, but the path is still returned.
QString writeLibrary(const CliHome& home)
{
    QString tracks, items;
    int id = 100;
    for (const Song& s : kSongs) {
        ++id;
        // One arg(id) fills all four %1 markers, the next call fills %2 and %3 together, the last
        // fills %4. Since arg() takes the lowest marker left, a name containing text like %1 would
        // receive the time. Only the ampersand is escaped, so a name with "<" would break the XML.
        tracks += QStringLiteral("<key>%1</key><dict><key>Track ID</key><integer>%1</integer>"
                                 "<key>Name</key><string>%2</string><key>Artist</key><string>%3</string>"
                                 "<key>Total Time</key><integer>%4</integer>"
                                 "<key>Persistent ID</key><string>00000000000000%1</string>"
                                 "<key>Track Type</key><string>File</string>"
                                 "<key>Location</key><string>file:///nowhere/%1.mp3</string></dict>\n")
                      .arg(id)
                      .arg(QString::fromUtf8(s.name).replace(u'&', QStringLiteral("&amp;")),
                           QString::fromUtf8(s.artist).replace(u'&', QStringLiteral("&amp;")))
                      .arg(s.timeMs);
        items += QStringLiteral("<dict><key>Track ID</key><integer>%1</integer></dict>").arg(id);
    }
    // Both pieces go in with a single arg() call, so a percent sign within the tracks is not taken
    // for the items' marker. The master playlist lists every track.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>Major Version</key><integer>1</integer><key>Minor Version</key><integer>1</integer>"
        "<key>Application Version</key><string>12.9.5.5</string>"
        "<key>Library Persistent ID</key><string>FEDCBA9876543210</string>"
        "<key>Tracks</key><dict>\n%1</dict>"
        "<key>Playlists</key><array><dict><key>Name</key><string>Library</string><key>Master</key><true/>"
        "<key>Playlist ID</key><integer>9000</integer>"
        "<key>Playlist Persistent ID</key><string>35B7E44863087E52</string><key>All Items</key><true/>"
        "<key>Playlist Items</key><array>%2</array></dict></array>"
        "</dict></plist>\n")
                            .arg(tracks, items);
    const QString file = home.path() + QStringLiteral("/match-library.xml");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // `out` closes when the function returns, so the file is complete before a caller starts the
    // tool on it.
    out.write(xml.toUtf8());
    return file;
}

// "name|gid" of every row, in order.
QStringList groupsOf(const std::vector<CliRow>& rows)
{
    QStringList out;
    for (const CliRow& r : rows)
        out << r.value(QStringLiteral("name")) + QLatin1Char('|') + r.value(QStringLiteral("gid"));
    return out;
}

// The first four runs share library and --same fields, so what differs between their groups comes
// from --match alone.
TEST(MatchOption, LooserMatchingGroupsWhatDiffersInSpellingOnly)
{
    CliHome home;
    const QString library = writeLibrary(home);
    const QStringList base{"search", "--library", library, "--same", "name,artist,time"};

    const CliResult plain = home.run(base);
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Songs without a partner are not printed: six songs go in, one group of two comes out.
    EXPECT_EQ(groupsOf(parseTsv(plain.out)), (QStringList{"Mrs Robinson|1", "Mrs Robinson|1"}));
    EXPECT_FALSE(plain.out.left(plain.out.indexOf('\n')).contains("version"));

    const CliResult loose = home.run(base + QStringList{"--match", "time,names,artists"});
    ASSERT_EQ(loose.exitCode, 0) << loose.err.toStdString();
    const auto rows = parseTsv(loose.out);
    // Two Hey Judes (431 s and 433 s, so a plain `time` allows 2 s) and three Robinsons.
    ASSERT_EQ(rows.size(), 5u) << loose.out.toStdString();
    std::map<QString, QString> gidOf; // name: gid
    for (const CliRow& r : rows)
        gidOf[r.value(QStringLiteral("name"))] = r.value(QStringLiteral("gid"));
    // Asked with count(), which adds nothing; operator[] would insert an empty gid for an absent
    // name.
    EXPECT_EQ(gidOf.count(QStringLiteral("Hey Jude - Live")), 0u); // a version of its own
    EXPECT_EQ(gidOf[QStringLiteral("Hey Jude")], gidOf[QStringLiteral("Hey Jude (Remastered 2009)")]);
    EXPECT_EQ(gidOf[QStringLiteral("Mrs. Robinson")], gidOf[QStringLiteral("Mrs Robinson")]);
    EXPECT_NE(gidOf[QStringLiteral("Hey Jude")], gidOf[QStringLiteral("Mrs Robinson")]);

    // Versions with the plain copies: the live copy joins, labelled; a tolerance of 1 s parts the
    // remaster (2 s longer) from the others.
    const CliResult versions = home.run(base + QStringList{"--match", "time,names,artists,versions", "--format", "json"});
    ASSERT_EQ(versions.exitCode, 0) << versions.err.toStdString();
    // Output that is not valid JSON gives an empty array, which the size check then catches.
    const QJsonArray array = QJsonDocument::fromJson(versions.out).array();
    ASSERT_EQ(array.size(), 6);
    QStringList labelled;
    for (const auto& v : array)
        if (!v.toObject().value(QStringLiteral("version")).toString().isEmpty())
            labelled << v.toObject().value(QStringLiteral("name")).toString() + QLatin1Char('=')
                    + v.toObject().value(QStringLiteral("version")).toString();
    EXPECT_EQ(labelled, QStringList{"Hey Jude - Live=live"});
    // Without `versions` the live copy is out as well, so the plain Hey Jude has no partner left.
    const CliResult tight = home.run(base + QStringList{"--match", "time=1,names,artists"});
    EXPECT_EQ(parseTsv(tight.out).size(), 3u) << tight.out.toStdString(); // the Robinsons only

    struct Refused { QStringList match; const char* message; };
    const Refused refused[] = {
        {{"--match", "spelling"}, "--match: unknown part 'spelling'"},
        {{"--match", "time=-1"}, "time=N needs a number of seconds"},
        {{"--match", "versions"}, "--match: versions needs names"},
        {{"--match"}, "missing value after '--match'"},
    };
    for (const Refused& r : refused) {
        // The refused options go last, so that the bare --match really has nothing after it.
        const CliResult result = home.run(QStringList{"search", "--library", library} + r.match);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains(r.message)) << result.err.toStdString();
    }
}

// Time is not among the --same fields here, so groups rest on name and artist alone.
TEST(IgnoreFile, GroupsOnTheListAreLeftOut)
{
    CliHome home;
    const QString library = writeLibrary(home);
    const QStringList base{"search", "--library", library, "--same", "name,artist", "--match", "names,artists"};
    const auto all = parseTsv(home.run(base).out);
    ASSERT_EQ(all.size(), 5u); // Hey Jude (2), Mrs Robinson (3)

    const QString list = home.path() + QStringLiteral("/not-duplicates.txt");
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two Hey Judes and the live one (which is not in the result): all the result's copies are
    // on the line, so the group goes; the Robinsons have one copy on no line and stay.
    f.write("# a comment\n"
            "00000000000000101 00000000000000102 00000000000000103\tHey Jude - The Beatles\n"
            "00000000000000104 00000000000000105\n"
            "not a pid line\n");
    // Closing flushes the list to disk before the tool reads it. The comment line and the line
    // without IDs do not make the run fail.
    f.close();
    const CliResult r = home.run(base + QStringList{"--ignore-file", list});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = parseTsv(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out.toStdString();
    for (const CliRow& row : rows) {
        EXPECT_TRUE(row.value(QStringLiteral("name")).startsWith(QStringLiteral("Mrs")));
        EXPECT_EQ(row.value(QStringLiteral("gid")), QStringLiteral("1")); // numbered again from 1
    }

    // A list that does not exist is an error, not an empty list.
    const CliResult missing = home.run(base + QStringList{"--ignore-file", list + QStringLiteral(".gone")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("--ignore-file: no file at")) << missing.err.toStdString();
}

TEST(HtmlFormat, MarkWritesAReportAndDeleteRefusesIt)
{
    CliHome home;
    const QString library = writeLibrary(home);
    // No --match is given, so only the two identical entries group. Their times tie at 244000 ms,
    // yet exactly one is marked.
    const CliResult mark = home.run({"mark", "--library", library, "--keep", "time-longest", "--format", "html"});
    ASSERT_EQ(mark.exitCode, 0) << mark.err.toStdString();
    EXPECT_TRUE(mark.out.startsWith("<!DOCTYPE html>"));
    EXPECT_EQ(mark.out.count("<tr class="), 2); // the two plain Robinsons
    EXPECT_TRUE(mark.out.contains("1 group, 2 tracks, 1 marked for removal"));

    // The same format that `mark` accepts ends `delete` with exit code 2, even with --yes and a
    // rule given.
    const CliResult del = home.run({"delete", "--library", library, "--yes", "--rule", "dead", "--format", "html"});
    EXPECT_EQ(del.exitCode, 2);
    EXPECT_TRUE(del.err.contains("--format html is a report")) << del.err.toStdString();
}

} // namespace
} // namespace songsieve::testing
