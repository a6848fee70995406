// SPDX-License-Identifier: MIT
// songsieve-cli on real files whose locations are unusual: a name that is no UTF-8 ("caf%E9.mp3" names
// the bytes "caf\351.mp3") and a location with a space as it is. Through both readers such a file is
// found; the rules mark by the tracks' values, and a deletion trashes exactly the files of its bytes.
#include "cli/cli_run.h"
#include "platform/library_builder.h"
#include "support/byte_files.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve::testing {
namespace {

const QString kTrue = QStringLiteral("1");

struct Track {
    int id;
    const char* pid;
    const char* name;
    int bitRate;
    const char* location; // after "file://localhost" and the music folder
    QByteArray file;      // the file's name in bytes
};

// Three songs of two copies each; in every pair the copy of the higher bit rate is the one to keep.
const Track kTracks[] = {
    {1, "C0FFEE0000000001", "Song A", 320, "/caf%E9.mp3", "caf\xE9.mp3"},
    {2, "C0FFEE0000000002", "Song A", 128, "/a.mp3", "a.mp3"},
    {3, "C0FFEE0000000003", "Song B", 128, "/b%E9.mp3", "b\xE9.mp3"},
    {4, "C0FFEE0000000004", "Song B", 320, "/b-best.mp3", "b-best.mp3"},
    {5, "C0FFEE0000000005", "Song C", 320, "/with space.mp3", "with space.mp3"},
    {6, "C0FFEE0000000006", "Song C", 128, "/c.mp3", "c.mp3"},
};

class ByteLocationsCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
        music = home.path() + QStringLiteral("/m");
        ASSERT_TRUE(QDir().mkpath(music));
        musicBytes = music.toLatin1(); // a temporary folder's path is ASCII
        std::vector<LibraryTrack> tracks;
        std::vector<int> ids;
        for (const Track& t : kTracks) {
            ASSERT_TRUE(writeBytesNamed(musicBytes + '/' + t.file, QByteArray("track ") + t.pid));
            tracks.push_back({t.id, QString::fromLatin1(t.pid),
                              {{QStringLiteral("Name"), stringElement(QString::fromLatin1(t.name))},
                               {QStringLiteral("Artist"), stringElement(QStringLiteral("Artist"))},
                               {QStringLiteral("Bit Rate"), integerElement(t.bitRate)},
                               {QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
                               {QStringLiteral("Location"),
                                stringElement(QStringLiteral("file://localhost") + music + QString::fromLatin1(t.location))}}});
            ids.push_back(t.id);
        }
        // Beside "b\351.mp3", the file that a UTF-8 decoding of its location would name.
        ASSERT_TRUE(writeBytesNamed(musicBytes + "/b\xEF\xBF\xBD.mp3", "another file"));
        library = home.path() + QStringLiteral("/Library.xml");
        ASSERT_TRUE(writeFile(library, libraryXml(tracks, {{QStringLiteral("Library"), true, false, ids},
                                                           {QStringLiteral("Music"), false, false, ids}})));
    }

    // The files of names that are no UTF-8 are removed by their bytes: the temporary folder's own
    // removal cannot name them.
    void TearDown() override
    {
        const QByteArray trash = home.path().toLatin1() + "/data/Trash";
        for (const QByteArray& folder : {musicBytes, trash + "/files", trash + "/info"})
            for (const std::string& name : namesIn(folder))
                ::unlink((folder + '/' + name.c_str()).constData());
    }

    static std::map<QString, CliRow> byPid(const std::vector<CliRow>& rows)
    {
        std::map<QString, CliRow> out;
        for (const CliRow& row : rows)
            out[row.value(QStringLiteral("pid"))] = row;
        return out;
    }

    CliHome home;
    QString music;
    QByteArray musicBytes;
    QString library;
};

TEST_F(ByteLocationsCliTest, NoExistingFileIsCalledDeadAndTheWorseCopiesAreMarked)
{
    for (const char* version : {"12.9.5.5", "9.2.1"}) { // the XML reader, then the script reader
        SCOPED_TRACE(version);
        home.setSetting(QStringLiteral("host/version"), QString::fromLatin1(version));
        const CliResult r = home.run({"mark", "--library", library, "--rule", "bitrate-highest"});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(QStringLiteral("Checking missing tracks...")), QLatin1String(version) != "9.2.1");
        const auto rows = byPid(parseTsv(r.out));
        ASSERT_EQ(rows.size(), 6u) << r.err.toStdString();
        for (const Track& t : kTracks) {
            SCOPED_TRACE(t.pid);
            const CliRow& row = rows.at(QString::fromLatin1(t.pid));
            EXPECT_EQ(row.value(QStringLiteral("isdead")), QStringLiteral("0"));
            EXPECT_EQ(row.value(QStringLiteral("checkbox")) == kTrue, t.bitRate == 128);
        }
    }
}

TEST_F(ByteLocationsCliTest, DeletingTrashesExactlyTheFilesOfTheMarkedTracks)
{
    const CliResult r = home.run({"delete", "--library", library, "--yes", "--delete-files", "--rule", "bitrate-highest"});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QByteArray trash = home.path().toLatin1() + "/data/Trash/files/";
    for (const Track& t : kTracks) {
        SCOPED_TRACE(t.pid);
        const QByteArray content = QByteArray("track ") + t.pid;
        const bool deleted = t.bitRate == 128;
        EXPECT_EQ(readBytesNamed(musicBytes + '/' + t.file), deleted ? QByteArray("<none>") : content);
        EXPECT_EQ(readBytesNamed(trash + t.file), deleted ? content : QByteArray("<none>"));
    }
    EXPECT_EQ(readBytesNamed(musicBytes + "/b\xEF\xBF\xBD.mp3"), "another file");
    EXPECT_EQ(namesIn(trash), (std::set<std::string>{"a.mp3", "b\xE9.mp3", "c.mp3"}));

    // The library file, as the stand-in rewrote it: the three worse copies are gone.
    const QString text = QString::fromUtf8(readFile(library));
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key><string>([^<]*)</string>"));
    QStringList pids;
    for (auto it = pid.globalMatch(text); it.hasNext();)
        pids << it.next().captured(1);
    EXPECT_EQ(pids, (QStringList{"C0FFEE0000000001", "C0FFEE0000000004", "C0FFEE0000000005"}));
}

} // namespace
} // namespace songsieve::testing
