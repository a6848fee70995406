// SPDX-License-Identifier: MIT
// songsieve-cli delete run as a user runs it, on small libraries that each hold one trap: sizes past
// 32 bits, blank playlist names after the searched one, track types with Unicode white space, a location
// with a raw space, a file name that is no UTF-8, a copy without a date added, songs that keep no copy,
// the artwork rules. The library file is read before and after with libplist, a reader of its own:
// exactly the tracks named here are gone, from the track dict and from every playlist, and everything
// else is as it was, node for node; exactly their files are in the Trash.
#include "cli/cli_run.h"
#include "cli/plist_library.h"
#include "platform/library_builder.h"
#include "support/byte_files.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace songsieve::testing {
namespace {

// The library after a deletion against the one before: the tracks of `gone` have left the track dict
// and every playlist; all else is equal.
void expectOnlyGone(const LibraryText& before, const LibraryText& after, const std::set<std::string>& gone)
{
    ASSERT_TRUE(before.read);
    ASSERT_TRUE(after.read) << "the library file no longer reads";
    EXPECT_EQ(after.top, before.top);
    std::map<std::string, std::string> kept = before.tracks;
    std::set<uint64_t> goneIds;
    for (const std::string& pid : gone) {
        ASSERT_EQ(before.tracks.count(pid), 1u) << pid;
        kept.erase(pid);
        goneIds.insert(before.idOf.at(pid));
    }
    EXPECT_EQ(after.tracks, kept); // every other track's dict equal node for node, and no other gone
    for (const auto& [pid, key] : after.keyOf)
        EXPECT_EQ(key, before.keyOf.at(pid)) << pid;
    ASSERT_EQ(after.playlists.size(), before.playlists.size());
    for (size_t i = 0; i < before.playlists.size(); ++i) {
        SCOPED_TRACE("playlist " + before.playlists[i].rest);
        EXPECT_EQ(after.playlists[i].rest, before.playlists[i].rest);
        std::vector<std::string> items;
        for (size_t j = 0; j < before.playlists[i].items.size(); ++j)
            if (!goneIds.count(before.playlists[i].itemIds[j]))
                items.push_back(before.playlists[i].items[j]);
        EXPECT_EQ(after.playlists[i].items, items);
    }
}

// --- The cases ---

struct Copy {
    const char* pid;
    const char* name;
    const char* file;     // the file's name in the music folder, as bytes
    const char* location; // the Location after the music folder's URL; "" for "/" + file
    std::vector<std::pair<QString, QString>> fields;
};

struct Playlist {
    QString name;
    std::vector<const char*> pids;
};

struct TrustCase {
    const char* title;
    std::vector<Copy> copies;
    std::vector<Playlist> playlists; // after the master playlist of every track
    QStringList args;                // after "delete --library FILE --yes --delete-files"
    std::set<std::string> gone;      // the persistent IDs expected gone
    const char* saying = "";         // a text expected on standard error
};

QString art(int n) { return integerElement(n); }
QString str(const char* s) { return stringElement(QString::fromUtf8(s)); }

std::vector<TrustCase> cases()
{
    const QString size = QStringLiteral("Size"), bitRate = QStringLiteral("Bit Rate"),
                  added = QStringLiteral("Date Added"), artwork = QStringLiteral("Artwork Count"),
                  type = QStringLiteral("Track Type");
    const QString file = str("File");
    return {
        {"sizes of 2 GiB and more are whole: the 5 GB copy is kept",
         {{"5E00000000000001", "Big", "big-3gb.m4a", "", {{size, integerElement(3000000000)}, {type, file}}},
          {"5E00000000000002", "Big", "big-5gb.m4a", "", {{size, integerElement(5000000000)}, {type, file}}},
          {"5E00000000000003", "Big", "big-2gib.m4a", "", {{size, integerElement(2147483648)}, {type, file}}},
          {"5E00000000000004", "Big", "big-small.m4a", "", {{size, integerElement(2147483647)}, {type, file}}}},
         {{"Music", {"5E00000000000001", "5E00000000000002", "5E00000000000003", "5E00000000000004"}}},
         {"--rule", "size-largest", "--except-one"},
         {"5E00000000000001", "5E00000000000003", "5E00000000000004"}},
        {"a blank name ends the searched playlist: tracks of the playlists after it are not offered",
         {{"B1A0000000000001", "Blank", "blank-a.mp3", "", {{bitRate, art(128)}, {type, file}}},
          {"B1A0000000000002", "Blank", "blank-b.mp3", "", {{bitRate, art(192)}, {type, file}}},
          {"B1A0000000000003", "Blank", "blank-c.mp3", "", {{bitRate, art(320)}, {type, file}}},
          {"B1A0000000000004", "Blank", "blank-d.mp3", "", {{bitRate, art(320)}, {type, file}}},
          {"B1A0000000000005", "Blank", "blank-e.mp3", "", {{bitRate, art(320)}, {type, file}}}},
         {{"Chosen", {"B1A0000000000001", "B1A0000000000002"}},
          {"", {"B1A0000000000003", "B1A0000000000001"}},
          {"   ", {"B1A0000000000004"}},
          {QStringLiteral("\u00a0"), {"B1A0000000000005", "B1A0000000000001"}}},
         {"--playlist", "Chosen", "--rule", "bitrate-highest"},
         {"B1A0000000000001"}},
        {"a track type with Unicode white space is a file track; another type is not",
         {{"77E0000000000001", "Typed", "typed-a.mp3", "", {{bitRate, art(320)}, {type, str("File\u00a0")}}},
          {"77E0000000000002", "Typed", "typed-b.mp3", "", {{bitRate, art(128)}, {type, str("\u2003FILE")}}},
          {"77E0000000000003", "Typed", "typed-c.mp3", "", {{bitRate, art(192)}, {type, file}}},
          {"77E0000000000004", "Typed", "typed-d.mp3", "", {{bitRate, art(64)}, {type, str("URL")}}}},
         {{"Music", {"77E0000000000001", "77E0000000000002", "77E0000000000003", "77E0000000000004"}}},
         {"--rule", "bitrate-highest"},
         {"77E0000000000002", "77E0000000000003"}},
        {"a location with a raw space names a file that exists",
         {{"5BA0000000000001", "Spaced", "with space.mp3", "/with space.mp3", {{bitRate, art(320)}, {type, file}}},
          {"5BA0000000000002", "Spaced", "spaced.mp3", "", {{bitRate, art(128)}, {type, file}}}},
         {{"Music", {"5BA0000000000001", "5BA0000000000002"}}},
         {"--rule", "bitrate-highest"},
         {"5BA0000000000002"}},
        {"a file name that is no UTF-8 is found, kept, and trashed by its bytes",
         {{"CAF0000000000001", "Latin", "caf\xE9.mp3", "/caf%E9.mp3", {{bitRate, art(320)}, {type, file}}},
          {"CAF0000000000002", "Latin", "latin.mp3", "", {{bitRate, art(128)}, {type, file}}},
          {"CAF0000000000003", "Other", "b\xE9.mp3", "/b%E9.mp3", {{bitRate, art(128)}, {type, file}}},
          {"CAF0000000000004", "Other", "other.mp3", "", {{bitRate, art(320)}, {type, file}}}},
         {{"Music", {"CAF0000000000001", "CAF0000000000002", "CAF0000000000003", "CAF0000000000004"}}},
         {"--rule", "bitrate-highest"},
         {"CAF0000000000002", "CAF0000000000003"}},
        {"added-earliest with except one keeps the earliest dated copy, not the one without a date",
         {{"DA70000000000001", "Dated", "dated-a.mp3", "", {{added, QStringLiteral("<date>2015-05-05T10:00:00Z</date>")}, {type, file}}},
          {"DA70000000000002", "Dated", "dated-b.mp3", "", {{type, file}}},
          {"DA70000000000003", "Dated", "dated-c.mp3", "", {{added, QStringLiteral("<date>2012-02-02T10:00:00Z</date>")}, {type, file}}}},
         {{"Music", {"DA70000000000001", "DA70000000000002", "DA70000000000003"}}},
         {"--rule", "added-earliest", "--except-one"},
         {"DA70000000000001", "DA70000000000002"}},
        {"a rule that leaves a song no copy says so, and the user's choice stands",
         {{"1011000000000001", "Lonely", "lonely-a.mp3", "", {{type, file}}},
          {"1011000000000002", "Lonely", "lonely-b.mp3", "", {{type, file}}},
          {"1011000000000003", "Paired", "paired-a.mp3", "", {{type, file}}},
          {"1011000000000004", "Paired", "paired-b.m4a", "", {{type, file}}}},
         {{"Music", {"1011000000000001", "1011000000000002", "1011000000000003", "1011000000000004"}}},
         {"--rule", "kind=MP3"},
         {"1011000000000001", "1011000000000002", "1011000000000003"},
         "1 song would keep no copy.\n  Lonely - Artist\n"},
        {"artwork-with keeps the copies with artwork",
         {{"A270000000000001", "Art", "art-a.mp3", "", {{artwork, art(1)}, {type, file}}},
          {"A270000000000002", "Art", "art-b.mp3", "", {{artwork, art(0)}, {type, file}}},
          {"A270000000000003", "Art", "art-c.mp3", "", {{artwork, art(2)}, {type, file}}},
          {"A270000000000004", "Art", "art-d.mp3", "", {{type, file}}}},
         {{"Music", {"A270000000000001", "A270000000000002", "A270000000000003", "A270000000000004"}}},
         {"--rule", "artwork-with"},
         {"A270000000000002", "A270000000000004"}},
        {"artwork-without keeps the copies without artwork",
         {{"A270000000000001", "Art", "art-a.mp3", "", {{artwork, art(1)}, {type, file}}},
          {"A270000000000002", "Art", "art-b.mp3", "", {{artwork, art(0)}, {type, file}}},
          {"A270000000000003", "Art", "art-c.mp3", "", {{artwork, art(2)}, {type, file}}},
          {"A270000000000004", "Art", "art-d.mp3", "", {{type, file}}}},
         {{"Music", {"A270000000000001", "A270000000000002", "A270000000000003", "A270000000000004"}}},
         {"--rule", "artwork-without"},
         {"A270000000000001", "A270000000000003"}},
    };
}

class TrustEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50); }

    // Files whose names are no UTF-8 are removed by their bytes: the temporary folder's own removal
    // cannot name them.
    void TearDown() override { removeFiles(); }

    void removeFiles() const
    {
        const QByteArray trash = home.path().toLatin1() + "/data/Trash";
        for (const QByteArray& folder : {musicBytes(), trash + "/files", trash + "/info"})
            for (const std::string& name : namesIn(folder))
                ::unlink((folder + '/' + name.c_str()).constData());
    }

    QByteArray musicBytes() const { return home.path().toLatin1() + "/m"; } // a temporary folder's path is ASCII
    QByteArray trashBytes() const { return home.path().toLatin1() + "/data/Trash/files"; }

    // Writes the case's files (each holding its persistent ID) and library; gives the library's path.
    QString writeCase(const TrustCase& c, const QString& libraryName)
    {
        removeFiles();
        QDir().mkpath(QString::fromLatin1(musicBytes()));
        std::vector<LibraryTrack> tracks;
        std::map<std::string, int> ids;
        int id = 100;
        for (const Copy& copy : c.copies) {
            id += 3;
            ids[copy.pid] = id;
            EXPECT_TRUE(writeBytesNamed(musicBytes() + '/' + copy.file, copy.pid));
            const QString location = QString::fromLatin1(*copy.location ? copy.location : (std::string("/") + copy.file).c_str());
            std::vector<std::pair<QString, QString>> entries = {
                {QStringLiteral("Name"), str(copy.name)},
                {QStringLiteral("Artist"), str("Artist")},
                {QStringLiteral("Location"), stringElement(QStringLiteral("file://localhost") + QString::fromLatin1(musicBytes()) + location)}};
            entries.insert(entries.end(), copy.fields.begin(), copy.fields.end());
            tracks.push_back({id, QString::fromLatin1(copy.pid), entries});
        }
        std::vector<LibraryPlaylist> playlists;
        LibraryPlaylist master{QStringLiteral("Library"), true, false, {}};
        for (const auto& [pid, trackId] : ids)
            master.items.push_back(trackId);
        playlists.push_back(master);
        for (const Playlist& p : c.playlists) {
            LibraryPlaylist out{p.name, false, false, {}};
            for (const char* pid : p.pids)
                out.items.push_back(ids.at(pid));
            playlists.push_back(out);
        }
        const QString library = home.path() + QStringLiteral("/") + libraryName;
        QByteArray xml = libraryXml(tracks, playlists);
        xml.replace("<string>10.1.1</string>", "<string>12.9.5.5</string>"); // the XML reader's version
        EXPECT_TRUE(writeFile(library, xml));
        return library;
    }

    void runCase(const TrustCase& c, int n);

    CliHome home;
};

// One case: its library written, the deletion run, the library and the files compared.
void TrustEndToEndTest::runCase(const TrustCase& c, int n)
{
    const QString library = writeCase(c, QStringLiteral("Library %1.xml").arg(n));
    const LibraryText before = readLibrary(library);
    ASSERT_EQ(before.tracks.size(), c.copies.size());

    const CliResult r = home.run(QStringList{"delete", "--library", library, "--yes", "--delete-files"} + c.args);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.saying))) << r.err.toStdString();

    expectOnlyGone(before, readLibrary(library), c.gone);

    // The files of exactly the tracks gone are in the Trash; the others where they were.
    std::set<std::string> trashed, left;
    for (const Copy& copy : c.copies)
        (c.gone.count(copy.pid) ? trashed : left).insert(copy.file);
    EXPECT_EQ(namesIn(trashBytes()), trashed);
    EXPECT_EQ(namesIn(musicBytes()), left);
    for (const std::string& name : trashed) {
        QFile f;
        const int fd = ::open((trashBytes() + '/' + name.c_str()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        ASSERT_TRUE(f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        const std::string content = f.readAll().toStdString();
        EXPECT_EQ(c.gone.count(content), 1u) << name << " holds " << content;
    }
}

TEST_F(TrustEndToEndTest, DeleteRemovesExactlyTheTracksAUserMeans)
{
    int n = 0;
    for (const TrustCase& c : cases()) {
        SCOPED_TRACE(c.title);
        runCase(c, ++n);
    }
}

} // namespace
} // namespace songsieve::testing

namespace songsieve::testing {
namespace {

// A library the stand-in cannot read is an iTunes that does not answer: the deletion does not start,
// the file is left byte for byte and every track's file where it was, and the file is not remembered.
TEST_F(TrustEndToEndTest, ALibraryThatCannotBeReadIsLeftAsItIs)
{
    const std::vector<TrustCase> all = cases();
    const TrustCase& c = all.front();
    const QString library = writeCase(c, QStringLiteral("Cut.xml"));
    QByteArray xml = readFile(library);
    xml.truncate(xml.indexOf("<key>Playlists</key>") + 30); // cut inside the playlists
    ASSERT_TRUE(writeFile(library, xml));
    std::set<std::string> files;
    for (const Copy& copy : c.copies)
        files.insert(copy.file);

    const CliResult r = home.run({"delete", "--library", library, "--yes", "--delete-files", "--rule", "size-largest"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("songsieve-cli: The library file %1 could not be read: ").arg(library)))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QLatin1String("Deleting..."))) << r.err.toStdString();
    EXPECT_EQ(readFile(library), xml);
    EXPECT_EQ(namesIn(musicBytes()), files);
    EXPECT_TRUE(namesIn(trashBytes()).empty());
    EXPECT_FALSE(QSettings(home.settingsFile(), QSettings::IniFormat).contains(QStringLiteral("library/file")));

    // Without any library set, neither.
    const CliResult none = home.run({"delete", "--yes", "--delete-files", "--rule", "size-largest"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QLatin1String("songsieve-cli: No library file is set"))) << none.err.toStdString();
    EXPECT_EQ(namesIn(musicBytes()), files);
}

// Tracks whose persistent ID another track holds too (letter case ignored, a track outside the searched
// playlist counting) are named once per ID on standard error; the table's columns stay as they are.
TEST_F(TrustEndToEndTest, ASearchNamesThePersistentIdsThatTracksShare)
{
    const QString type = QStringLiteral("Track Type"), bitRate = QStringLiteral("Bit Rate");
    const QString file = str("File");
    const TrustCase shared{
        "shared persistent IDs",
        {{"5A5A000000000001", "Twin", "twin-a.mp3", "", {{bitRate, art(320)}, {type, file}}},
         {"5a5a000000000001", "Twin", "twin-b.mp3", "", {{bitRate, art(128)}, {type, file}}},
         {"5A5A000000000003", "Solo", "solo-a.mp3", "", {{bitRate, art(128)}, {type, file}}},
         {"5A5A000000000004", "Solo", "solo-b.mp3", "", {{bitRate, art(320)}, {type, file}}}},
        {{"Music", {"5A5A000000000001", "5a5a000000000001", "5A5A000000000003", "5A5A000000000004"}}},
        {},
        {}};
    const QString library = writeCase(shared, QStringLiteral("Shared.xml"));
    // A fifth track, outside the playlist, holds the first Solo's ID.
    QByteArray xml = readFile(library);
    xml.replace("\t</dict>\n\t<key>Playlists</key>",
                "\t\t<key>999</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>999</integer>\n"
                "\t\t\t<key>Persistent ID</key><string>5A5A000000000003</string>\n"
                "\t\t\t<key>Name</key><string>Elsewhere</string>\n\t\t</dict>\n\t</dict>\n\t<key>Playlists</key>");
    ASSERT_TRUE(writeFile(library, xml));

    const CliResult r = home.run({"search", "--library", library, "--playlist", "Music"});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The two Twins are one persistent ID: never a group by themselves, so only the Solos are rows, and
    // only the shown rows' shared ID is named on standard error; the log names both.
    EXPECT_EQ(r.err.count(QLatin1String("Persistent ID 5A5A000000000003 is shared by 2 tracks\n")), 1) << r.err.toStdString();
    EXPECT_EQ(r.err.count(QLatin1String("is shared by")), 1) << r.err.toStdString();
    {
        QFile log(home.logFile()); // each run empties it
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        EXPECT_EQ(logged.count("Persistent ID 5A5A000000000001 is shared by 2 tracks"), 1) << logged.toStdString();
        EXPECT_EQ(logged.count("Persistent ID 5A5A000000000003 is shared by 2 tracks"), 1) << logged.toStdString();
    }
    QStringList header;
    const auto rows = parseTsv(r.out, &header);
    EXPECT_EQ(rows.size(), 2u);
    const CliResult plain = home.run({"search", "--library", home.copyFixture(QStringLiteral("mark-delete-library.xml"))});
    QStringList plainHeader;
    parseTsv(plain.out, &plainHeader);
    EXPECT_EQ(header, plainHeader);
}

} // namespace
} // namespace songsieve::testing
