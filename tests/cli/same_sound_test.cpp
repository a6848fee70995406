// SPDX-License-Identifier: MIT
// `search --same sound` on a library whose tracks are real audio made here: copies whose tags differ
// group, other recordings and files that cannot be listened to do not (and the user is told which),
// with tag criteria a copy must agree in those too, and a second search takes unchanged files'
// fingerprints from the cache.
#include "cli/cli_run.h"
#include "library/library_xml.h"
#include "support/generated_audio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>

using namespace songsieve::testing;

namespace {

const QString kFox = QStringLiteral("The quick brown fox jumps over the lazy dog while the farmer watches from the old "
                                    "wooden gate, and the rain begins to fall on the quiet hills beyond the river.");
const QString kShips = QStringLiteral("Seven silver ships sailed slowly past the harbour lights at midnight, carrying "
                                      "spices, letters and a single violin to a city that nobody remembers any more.");

class SameSoundCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList missing = missingAudioTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << audioToolsSkipReason(missing).toStdString();
        music = home.path() + QStringLiteral("/m");
        QDir().mkpath(music);
        const QString fox = at(QStringLiteral("fox.wav")), ships = at(QStringLiteral("ships.wav"));
        ASSERT_TRUE(speak(kFox, fox) && speak(kShips, ships));
        ASSERT_TRUE(encode(fox, at(QStringLiteral("01 Track 01.mp3")), {QStringLiteral("-b:a"), QStringLiteral("64k")}));
        ASSERT_TRUE(encode(fox, at(QStringLiteral("The Fox.ogg")), {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, 1.0));
        ASSERT_TRUE(encode(fox, at(QStringLiteral("The Fox (2).mp3")), {QStringLiteral("-b:a"), QStringLiteral("192k")}));
        ASSERT_TRUE(encode(ships, at(QStringLiteral("Ships.m4a")), {QStringLiteral("-c:a"), QStringLiteral("aac")}));
        ASSERT_TRUE(encode(ships, at(QStringLiteral("Harbour.flac")), {}, 2.0));
        ASSERT_TRUE(synthesize({QStringLiteral("8"), QStringLiteral("sine"), QStringLiteral("0"), QStringLiteral("vol"),
                                QStringLiteral("0")},
                               at(QStringLiteral("quiet.wav"))));
        ASSERT_TRUE(encode(at(QStringLiteral("quiet.wav")), at(QStringLiteral("Silence.mp3"))));
        QFile notes(at(QStringLiteral("Notes.mp3")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a song at all\n");
        notes.close();

        LibraryXml xml;
        auto track = [&](int id, const char* name, const char* artist, const char* file, const char* pid) {
            xml.track(id, QString::fromUtf8(name), QString::fromUtf8(artist),
                      {{QStringLiteral("Persistent ID"), LibraryXml::str(QString::fromLatin1(pid))},
                       {QStringLiteral("Location"),
                        LibraryXml::str(QString::fromUtf8(QUrl::fromLocalFile(at(QString::fromUtf8(file))).toEncoded()))}});
        };
        track(1, "Track 01", "Unknown Artist", "01 Track 01.mp3", "A1");
        track(2, "The Fox", "Reader", "The Fox.ogg", "A2");
        track(3, "The Fox", "Reader", "Ships.m4a", "B1"); // the same tags as A2, another recording
        track(4, "Harbour", "Reader", "Harbour.flac", "B2");
        track(5, "Silence", "Reader", "Silence.mp3", "S1");
        track(6, "Notes", "Reader", "Notes.mp3", "N1");
        track(7, "The Fox", "Reader", "The Fox (2).mp3", "A3");
        track(8, "Track 01", "Unknown Artist", "gone.mp3", "D1"); // its file is missing
        library = home.path() + QStringLiteral("/library.xml");
        ASSERT_TRUE(LibraryXml::writeFile(library, xml.text().toUtf8()));
    }

    QString at(const QString& name) const { return music + QLatin1Char('/') + name; }

    CliResult search(const QString& same) const
    {
        return home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--same"), same});
    }

    CliHome home;
    QString music, library;
};

using Groups = std::set<std::set<QString>>;

} // namespace

// The demo's files are real audio in which copies sound the same: listening finds exactly the groups
// that name and artist find among the tracks whose files are there.
TEST(SameSoundDemoTest, TheDemoGroupsBySoundAsByItsTags)
{
    CliHome home;
    const CliResult bySound = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--same"),
                                        QStringLiteral("sound")});
    ASSERT_EQ(bySound.exitCode, 0) << bySound.err.toStdString();
    const CliResult byTags = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--same"),
                                       QStringLiteral("name,artist"), QStringLiteral("--ignore-dead")});
    ASSERT_EQ(byTags.exitCode, 0) << byTags.err.toStdString();
    const Groups groups = groupsOf(parseTsv(bySound.out));
    EXPECT_GE(groups.size(), 50u);
    EXPECT_EQ(groups, groupsOf(parseTsv(byTags.out)));
    EXPECT_FALSE(bySound.err.contains(QStringLiteral("could not be listened to"))) << bySound.err.toStdString();
}

TEST_F(SameSoundCliTest, CopiesGroupWhateverTheirTagsAndTheRestIsToldWhy)
{
    const CliResult r = search(QStringLiteral("sound"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(groupsOf(parseTsv(r.out)), (Groups{{"A1", "A2", "A3"}, {"B1", "B2"}})) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 files could not be listened to and are in no group:\n")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(at(QStringLiteral("Silence.mp3")) + QStringLiteral(": silent\n"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(at(QStringLiteral("Notes.mp3")) + QStringLiteral(": not an audio file FFmpeg can read")))
        << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/cache/songsieve/fingerprints.db")));

    // With the name as well: only the copies that also share their name.
    const CliResult named = search(QStringLiteral("name,sound"));
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(groupsOf(parseTsv(named.out)), (Groups{{"A2", "A3"}})) << named.out.toStdString();
}

TEST_F(SameSoundCliTest, AnUnchangedFileIsNotListenedToAgain)
{
    ASSERT_EQ(search(QStringLiteral("sound")).exitCode, 0);
    // The file's bytes replaced by zeros of the same length, its time put back: to the cache it is
    // the same file, so its fingerprint is the one kept.
    const QString first = at(QStringLiteral("01 Track 01.mp3"));
    const QByteArray name = QFile::encodeName(first);
    struct stat before;
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(qsizetype(before.st_size), '\0'));
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim}; // to the nanosecond
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    const CliResult again = search(QStringLiteral("sound"));
    EXPECT_EQ(groupsOf(parseTsv(again.out)), (Groups{{"A1", "A2", "A3"}, {"B1", "B2"}})) << again.err.toStdString();

    // Once its time changes it is listened to again, and now it cannot be.
    struct timespec later[2] = {before.st_atim, before.st_mtim};
    later[1].tv_sec += 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), later, 0), 0);
    const CliResult changed = search(QStringLiteral("sound"));
    EXPECT_EQ(groupsOf(parseTsv(changed.out)), (Groups{{"A2", "A3"}, {"B1", "B2"}})) << changed.err.toStdString();
    EXPECT_TRUE(changed.err.contains(QStringLiteral("3 files could not be listened to"))) << changed.err.toStdString();
}

// The decoding is a module the program loads when it first listens: a program without it still
// searches, and tells for each file why it could not be listened to; installed, the program finds it
// where the package puts it.
TEST_F(SameSoundCliTest, TheListeningModuleIsFoundWhereItIsInstalledAndItsAbsenceIsTold)
{
    const QString bin = home.path() + QStringLiteral("/usr/bin");
    const QString modules = home.path() + QStringLiteral("/usr/" SONGSIEVE_LIBDIR "/songsieve");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(modules));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SONGSIEVE_CLI), bin + QStringLiteral("/songsieve-cli")));
    home.setProgram(bin + QStringLiteral("/songsieve-cli"));

    const CliResult without = search(QStringLiteral("sound"));
    EXPECT_EQ(without.exitCode, 0) << without.err.toStdString();
    EXPECT_TRUE(parseTsv(without.out).empty()) << without.out.toStdString();
    EXPECT_TRUE(without.err.contains(QStringLiteral("7 files could not be listened to and are in no group:\n")))
        << without.err.toStdString();
    EXPECT_TRUE(without.err.contains(at(QStringLiteral("Harbour.flac"))
                                     + QStringLiteral(": the listening module (libsongsieve-listening.so) is not "
                                                      "installed next to the program or in ")
                                     + bin + QStringLiteral("/../" SONGSIEVE_LIBDIR "/songsieve\n")))
        << without.err.toStdString();

    const QString module = QFileInfo(QStringLiteral(SONGSIEVE_CLI)).absolutePath() + QStringLiteral("/libsongsieve-listening.so");
    ASSERT_TRUE(QFile::copy(module, modules + QStringLiteral("/libsongsieve-listening.so")));
    const CliResult with = search(QStringLiteral("sound"));
    EXPECT_EQ(with.exitCode, 0) << with.err.toStdString();
    EXPECT_EQ(groupsOf(parseTsv(with.out)), (Groups{{"A1", "A2", "A3"}, {"B1", "B2"}})) << with.err.toStdString();
}

// A music folder listened to in the same way: the copies group whatever their names and formats.
TEST_F(SameSoundCliTest, AMusicFolderGroupsByListeningToo)
{
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--folder"), music, QStringLiteral("--same"),
                                  QStringLiteral("sound")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::map<QString, std::set<QString>> byGroup;
    for (const CliRow& row : parseTsv(r.out))
        byGroup[row.value(QStringLiteral("gid"))].insert(QFileInfo(row.value(QStringLiteral("location"))).fileName());
    Groups groups;
    for (auto& [gid, files] : byGroup)
        groups.insert(files);
    // The speech's WAV files are in the folder too: each the same recording as its encodings.
    EXPECT_EQ(groups, (Groups{{"fox.wav", "01 Track 01.mp3", "The Fox.ogg", "The Fox (2).mp3"},
                              {"ships.wav", "Ships.m4a", "Harbour.flac"}}))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(at(QStringLiteral("Silence.mp3")) + QStringLiteral(": silent"))) << r.err.toStdString();
}
