// SPDX-License-Identifier: MIT
// Libraries written on a Windows PC and on a Mac, searched here with their music copied into a
// folder of this computer (some files named in another letter case, some not copied): with the
// folder mapped, the program finds what the same library relocated by hand finds, never calls a file
// that is there dead, and leaves the library's own locations in its file; without, it says the files
// are elsewhere and will not delete unless told twice.
#include "cli/cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The Location values of a library text, as written (XML escapes and all).
QStringList locationsOf(const QString& text)
{
    static const QRegularExpression location(QStringLiteral("<key>Location</key><string>([^<]*)</string>"));
    QStringList out;
    for (auto it = location.globalMatch(text); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

struct Copied {
    QString library;     // the library file as it came from the other computer
    QString root;        // the folder here that holds its music folder
    QString relocated;   // the same library with its locations pointed here by hand
    QStringList present; // the files laid out
    QStringList missing; // the files not copied (where they would be)
    int inAnotherCase = 0;
};

// Copies a fixture into the home and lays its music out under home/copied/: every fifth track not
// copied, every third one's file name in capitals, and the whole folder `lowerFolder` in small
// letters (a Windows or Mac disk cannot hold two folders that differ in case only).
Copied layOut(CliHome& home, const QString& fixture, const QString& fromUrl, const QString& lowerFolder)
{
    Copied c;
    c.library = home.copyFixture(fixture);
    c.root = home.path() + QStringLiteral("/copied/Music here");
    QString relocated = QString::fromUtf8(readAll(c.library));
    const QStringList locations = locationsOf(relocated);
    int i = 0;
    for (const QString& written : locations) {
        QString url = written;
        url.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
        EXPECT_TRUE(url.startsWith(fromUrl)) << url.toStdString();
        QStringList parts = QUrl::fromPercentEncoding(url.mid(fromUrl.size()).toUtf8()).split(QLatin1Char('/'));
        const int n = i++;
        if (n % 5 == 0) {
            c.missing << c.root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        } else {
            if (n % 3 == 0) {
                parts.last() = parts.last().toUpper();
                ++c.inAnotherCase;
            }
            if (parts.first() == lowerFolder) {
                parts.first() = parts.first().toLower();
                if (n % 3 != 0)
                    ++c.inAnotherCase;
            }
            const QString path = c.root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write("audio");
            c.present << path;
        }
        const QString here = n % 5 == 0 ? c.missing.back() : c.present.back();
        const QString hereUrl = QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(here, "/"));
        relocated.replace(QStringLiteral("<string>") + written + QStringLiteral("</string>"),
                          QStringLiteral("<string>") + hereUrl + QStringLiteral("</string>"));
    }
    c.relocated = home.path() + QStringLiteral("/relocated.xml");
    writeAll(c.relocated, relocated.toUtf8());
    return c;
}

struct Library {
    const char* fixture;
    const char* fromUrl;    // the music folder as the library writes it
    const char* mapFrom;    // the same, as the user writes it
    const char* lowerFolder;
    const char* playlist;
    const char* same;
    int groups;             // the groups the search finds
};

const Library kLibraries[] = {
    {"windows-itunes10-sample.xml", "file://localhost/C:/Users/anthony/Music/iTunes/iTunes%20Music/",
     "c:\\Users\\Anthony\\Music\\iTunes\\iTunes Music", "Thelonious Monk", "Thelonious Monk", "artist,album", 2},
    {"mac-itunes10-library.xml", "file://localhost/Users/cervantes_vive/Music/iTunes/iTunes%20Music/",
     "file://localhost/Users/cervantes_vive/Music/iTunes/iTunes%20Music/", "Podcasts", "Podcasts", "name,artist", 2},
};

TEST(AnotherComputer, MappedFolderFindsWhatTheLibraryRelocatedByHandFinds)
{
    for (const Library& lib : kLibraries) {
        SCOPED_TRACE(lib.fixture);
        CliHome home;
        const Copied c = layOut(home, QString::fromLatin1(lib.fixture), QString::fromLatin1(lib.fromUrl),
                                QString::fromLatin1(lib.lowerFolder));
        ASSERT_GT(c.inAnotherCase, 2);
        const QByteArray original = readAll(c.library);
        const QStringList same = {QStringLiteral("--same"), QString::fromLatin1(lib.same), QStringLiteral("--playlist"),
                                  QString::fromUtf8(lib.playlist)};

        CliHome byHandHome;
        const CliResult byHand = byHandHome.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), c.relocated} + same);
        ASSERT_EQ(byHand.exitCode, 0) << byHand.err.toStdString();
        const QString mapping = QString::fromUtf8(lib.mapFrom) + QLatin1Char('=') + c.root;
        const CliResult mapped = home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), c.library,
                                                      QStringLiteral("--map-folder"), mapping} + same);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err.toStdString();

        // The same rows, locations and all: the files here, in the case the disk has.
        EXPECT_EQ(mapped.out, byHand.out);
        const std::vector<CliRow> rows = parseTsv(mapped.out);
        EXPECT_EQ(int(groupsOf(rows).size()), lib.groups);
        int dead = 0;
        for (const CliRow& row : rows) {
            const QString location = row.value(QStringLiteral("location"));
            EXPECT_TRUE(location.startsWith(c.root)) << location.toStdString();
            EXPECT_EQ(row.value(QStringLiteral("isdead")) == QLatin1String("1"), !QFileInfo::exists(location))
                << location.toStdString();
            EXPECT_EQ(c.present.contains(location), QFileInfo::exists(location));
            dead += row.value(QStringLiteral("isdead")) == QLatin1String("1");
        }
        EXPECT_GT(dead, 0);
        EXPECT_LT(dead, int(rows.size()));
        EXPECT_FALSE(mapped.err.contains(QStringLiteral("not where it says"))) << mapped.err.toStdString();
        // The library file is the computer's it came from.
        EXPECT_EQ(readAll(c.library), original);

        // The mapping is remembered for this library file; the script reader (iTunes before 10) finds
        // the same files.
        const CliResult again = home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), c.library} + same);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(again.out, byHand.out);
        const QStringList scripted = {QStringLiteral("--itunes-version"), QStringLiteral("9.2.1")};
        const CliResult byHandScripted =
            byHandHome.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), c.relocated} + same + scripted);
        const CliResult mappedScripted =
            home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), c.library} + same + scripted);
        ASSERT_EQ(mappedScripted.exitCode, 0) << mappedScripted.err.toStdString();
        EXPECT_EQ(mappedScripted.out, byHandScripted.out);
        EXPECT_EQ(int(groupsOf(parseTsv(mappedScripted.out)).size()), lib.groups);
        EXPECT_EQ(readAll(c.library), original);
    }
}

TEST(AnotherComputer, WithoutAMappingItSaysSoAndDeletesOnlyWhenToldTwice)
{
    for (const Library& lib : kLibraries) {
        SCOPED_TRACE(lib.fixture);
        CliHome home;
        const QString library = home.copyFixture(QString::fromLatin1(lib.fixture));
        const QByteArray original = readAll(library);
        const QStringList search = {QStringLiteral("--library"), library, QStringLiteral("--same"), QString::fromLatin1(lib.same),
                                    QStringLiteral("--playlist"), QString::fromUtf8(lib.playlist)};

        const CliResult found = home.run(QStringList{QStringLiteral("search")} + search);
        ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_TRUE(found.err.contains(QStringLiteral(
            "The files of this library are not where it says. Where is its music folder on this computer?")))
            << found.err.toStdString();
        QString from = QUrl::fromPercentEncoding(QByteArray(lib.fromUrl).mid(int(strlen("file://localhost"))));
        if (from.startsWith(QLatin1String("/C:")))
            from = from.mid(1);
        EXPECT_TRUE(found.err.contains(QStringLiteral("--map-folder '%1=FOLDER'").arg(from))) << found.err.toStdString();

        const QString warning = QStringLiteral("Most files of this library are missing — is it from another computer?");
        const CliResult marked = home.run(QStringList{QStringLiteral("mark")} + search + QStringList{QStringLiteral("--rule"), QStringLiteral("bitrate-highest")});
        ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
        EXPECT_TRUE(marked.err.contains(warning)) << marked.err.toStdString();

        const QStringList deleting = QStringList{QStringLiteral("delete")} + search +
            QStringList{QStringLiteral("--rule"), QStringLiteral("bitrate-highest"), QStringLiteral("--yes")};
        const CliResult refused = home.run(deleting);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(warning)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("--allow-missing"))) << refused.err.toStdString();
        EXPECT_TRUE(parseTsv(refused.out).empty());
        EXPECT_EQ(readAll(library), original);

        const CliResult allowed = home.run(deleting + QStringList{QStringLiteral("--allow-missing")});
        EXPECT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
        EXPECT_NE(readAll(library), original);
    }
}

TEST(AnotherComputer, DeletionTrashesTheFilesHereAndKeepsTheLibrarysLocations)
{
    for (const Library& lib : kLibraries) {
        SCOPED_TRACE(lib.fixture);
        CliHome home;
        const Copied c = layOut(home, QString::fromLatin1(lib.fixture), QString::fromLatin1(lib.fromUrl),
                                QString::fromLatin1(lib.lowerFolder));
        const QStringList before = locationsOf(QString::fromUtf8(readAll(c.library)));
        const CliResult r = home.run({QStringLiteral("delete"), QStringLiteral("--library"), c.library, QStringLiteral("--same"),
                                      QString::fromLatin1(lib.same), QStringLiteral("--playlist"),
                                      QString::fromUtf8(lib.playlist), QStringLiteral("--map-folder"),
                                      QString::fromUtf8(lib.mapFrom) + QLatin1Char('=') + c.root, QStringLiteral("--rule"),
                                      QStringLiteral("size-largest"), QStringLiteral("--except-one"),
                                      QStringLiteral("--delete-files"), QStringLiteral("--yes")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QByteArray out = r.out;
        const std::vector<CliRow> deleted = parseTsv(out.left(out.indexOf("\n\n") + 1));
        ASSERT_FALSE(deleted.empty());

        // Every location left in the file is as the library wrote it; the deleted tracks' are gone.
        const QStringList after = locationsOf(QString::fromUtf8(readAll(c.library)));
        EXPECT_EQ(after.size(), before.size() - qsizetype(deleted.size()));
        for (const QString& location : after)
            EXPECT_TRUE(before.contains(location)) << location.toStdString();
        for (const QString& location : after)
            EXPECT_TRUE(location.startsWith(QString::fromLatin1(lib.fromUrl))) << location.toStdString();

        // Their files here went to the Trash; the kept tracks' files stay.
        int trashed = 0;
        for (const CliRow& row : deleted) {
            const QString location = row.value(QStringLiteral("location"));
            EXPECT_TRUE(location.startsWith(c.root)) << location.toStdString();
            EXPECT_FALSE(QFileInfo::exists(location)) << location.toStdString();
            trashed += c.present.contains(location);
        }
        EXPECT_GT(trashed, 0);
        const QStringList inTrash = QDir(home.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files);
        EXPECT_EQ(int(inTrash.size()), trashed);
        int stayed = 0;
        for (const QString& path : c.present)
            stayed += QFileInfo::exists(path);
        EXPECT_EQ(stayed, int(c.present.size()) - trashed);
    }
}

// A Windows library whose tracks lie in two folders, neither of them its Music Folder: one mapping
// leaves half of them missing and says so; both find every file.
TEST(AnotherComputer, SeveralFoldersAreMappedAtOnce)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("windows-itunes10-small.xml"));
    const QString admin = home.path() + QStringLiteral("/old/Administrator Music");
    const QString pub = home.path() + QStringLiteral("/old/Public Music");
    const QStringList files = {
        admin + QStringLiteral("/Jay-Z/Run This Town [Jay-Z, Rihanna, & Kanye West] [Explicit]/"
                               "01 Run This Town [Jay-Z, Rihanna, & Kanye West] (Explicit Album Version).mp3"),
        admin + QStringLiteral("/The Notorious B.I.G_/Greatest Hits [Explicit]/03 Hypnotize [Explicit].mp3"),
        admin + QStringLiteral("/The Notorious B.I.G_/Greatest Hits [Explicit]/04 One More Chance_Stay With Me Remix [Explicit].mp3"),
        pub + QStringLiteral("/sample music/Kalimba.mp3"), // the copy's folder in small letters
        pub + QStringLiteral("/sample music/Maid with the Flaxen Hair.mp3"),
        pub + QStringLiteral("/sample music/Sleep Away.mp3"),
    };
    for (const QString& path : files) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    const QByteArray original = readAll(library);
    const QStringList search = {QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--same"),
                                QStringLiteral("album"), QStringLiteral("--map-folder"),
                                QStringLiteral("C:/Users/Administrator/Music/=") + admin};

    const CliResult half = home.run(search);
    ASSERT_EQ(half.exitCode, 0) << half.err.toStdString();
    EXPECT_TRUE(half.err.contains(QStringLiteral("The files of this library are not where it says. Where is its music "
                                                 "folder on this computer? (3 of 6 searched tracks' files are missing)")))
        << half.err.toStdString();
    EXPECT_TRUE(half.err.contains(QStringLiteral("--map-folder 'C:/Users/Public/Music/Sample Music/=FOLDER'")))
        << half.err.toStdString();

    const CliResult all = home.run(search + QStringList{QStringLiteral("--map-folder"),
                                                        QStringLiteral("file://localhost/C:/Users/Public/Music/=") + pub});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_FALSE(all.err.contains(QStringLiteral("not where it says"))) << all.err.toStdString();
    const std::vector<CliRow> rows = parseTsv(all.out);
    ASSERT_EQ(rows.size(), 2u); // the two tracks of one album
    for (const CliRow& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("isdead")), QStringLiteral("0"));
        EXPECT_TRUE(files.contains(row.value(QStringLiteral("location")))) << row.value(QStringLiteral("location")).toStdString();
    }
    EXPECT_EQ(readAll(library), original);

    // A folder here that is not there is a usage error, and nothing is remembered of it.
    const CliResult wrong = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--map-folder"),
                                      QStringLiteral("C:/Users/=") + home.path() + QStringLiteral("/nowhere")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("--map-folder: no folder at"))) << wrong.err.toStdString();
    const CliResult bad = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--map-folder"),
                                    QStringLiteral("Music=") + pub});
    EXPECT_EQ(bad.exitCode, 2);
    const CliResult remembered = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--same"),
                                           QStringLiteral("album")});
    EXPECT_EQ(remembered.out, all.out);
}

} // namespace
} // namespace songsieve::testing
