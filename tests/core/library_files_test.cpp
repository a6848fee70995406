// SPDX-License-Identifier: MIT
// The folders of a library from another computer mapped to folders here: the user's words read as
// the library writes its locations, the longest folder winning, names found whatever their letter
// case or Unicode form with one listing per folder, and the warnings' thresholds.
#include "core/library_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;

namespace {

// Checks how track locations from a library written on another computer are turned into files on
// this one. A FolderRule is parsed from the user's text, LibraryFiles applies its rules to a
// location and then looks for the result on disk, and the same object turns a tally of searched
// and missing tracks into warnings. Rules, music folder and tally are state that is set before the
// questions are asked, so each warning case begins with a new object. readMusicFolder and
// SharedFolder are checked on their own, with small XML files and with lists of paths.
void makeFile(const QString& path)
{
    // Opening a QFile for writing does not create missing folders, so everything before the last
    // slash is made first: "/r/A/b.mp3" needs "/r/A".
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    // A fatal assertion leaves only this helper. The calling test runs on, with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
}

// Every accepted spelling must end in one form: a leading slash, forward slashes, percent escapes
// decoded, outer spaces gone and a closing slash. The backslash path and the file URL with "%20"
// therefore give the same text as the plain "C:/" path, and "  D:/  " becomes "/D:/". A relative
// folder or no text at all gives no rule.
TEST(FolderRule, TheUsersWordsReadAsTheLibraryWritesItsLocations)
{
    const struct {
        const char16_t* from;
        const char16_t* expected; // empty: refused
    } cases[] = {
        {u"C:/Users/x/Music/iTunes/iTunes Media/", u"/C:/Users/x/Music/iTunes/iTunes Media/"},
        {u"C:\\Users\\x\\Music\\iTunes\\iTunes Media", u"/C:/Users/x/Music/iTunes/iTunes Media/"},
        {u"file://localhost/C:/Users/x/Music/iTunes/iTunes%20Media/", u"/C:/Users/x/Music/iTunes/iTunes Media/"},
        {u"file:///Users/ana/Music/Caf%C3%A9/", u"/Users/ana/Music/Café/"},
        {u"/Users/ana/Music", u"/Users/ana/Music/"},
        {u"  D:/  ", u"/D:/"},
        {u"Music/iTunes", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.from).toStdString());
        QString error;
        const auto rule = FolderRule::parse(QString::fromUtf16(c.from), QStringLiteral("/mnt/old"), &error);
        // A refusal has two parts: no rule, and a message in error that can be shown to the user.
        if (QString::fromUtf16(c.expected).isEmpty()) {
            EXPECT_FALSE(rule);
            EXPECT_FALSE(error.isEmpty());
        } else {
            // Must be fatal, because the next lines dereference the rule.
            ASSERT_TRUE(rule) << qPrintable(error);
            EXPECT_EQ(rule->from, QString::fromUtf16(c.expected));
            // The target was given as "/mnt/old" and gains a closing slash, like the source
            // folder.
            EXPECT_EQ(rule->to, QStringLiteral("/mnt/old/"));
        }
    }
    // Only the first "=" separates the two folders, so "C:/Music/=/srv/a=b" splits into
    // "C:/Music/" and "/srv/a=b", and the second "=" stays in the target.
    const auto argument = FolderRule::parseArgument(QStringLiteral("C:/Music/=/srv/a=b"));
    ASSERT_TRUE(argument);
    EXPECT_EQ(argument->from, QStringLiteral("/C:/Music/"));
    EXPECT_EQ(argument->to, QStringLiteral("/srv/a=b/"));
    // Both halves are required: a missing "=" and a missing target are refused alike.
    EXPECT_FALSE(FolderRule::parseArgument(QStringLiteral("C:/Music/")));
    EXPECT_FALSE(FolderRule::parseArgument(QStringLiteral("C:/Music/=")));
}

// A rule matches whole folder names only, from the start of the location:
// "/C:/Users/x/Musical/e.mp3" is not under "/C:/Users/x/Music/", and a location that merely
// contains the folder further on does not match. The rest of the location is carried over
// unchanged behind the target.
TEST(LibraryFiles, MappedPathTakesTheLongestFolderWhateverItsCase)
{
    LibraryFiles files;
    // The shorter "Music" rule stands before the longer "iTunes Media" one on purpose. Taking the
    // first match would send "iTunes Media/A/b.mp3" to "/mnt/music/iTunes/iTunes Media/A/b.mp3"
    // instead of "/media/im/A/b.mp3".
    files.setRules({*FolderRule::parse(QStringLiteral("C:/Users/x/Music/"), QStringLiteral("/mnt/music")),
                    *FolderRule::parse(QStringLiteral("C:/Users/x/Music/iTunes/iTunes Media/"), QStringLiteral("/media/im")),
                    *FolderRule::parse(QStringLiteral("/Users/ana/Música/"), QStringLiteral("/home/ana/m"))});
    const struct {
        const char16_t* library;
        const char16_t* mapped; // empty: no rule applies
    } cases[] = {
        {u"/C:/Users/x/Music/iTunes/iTunes Media/A/b.mp3", u"/media/im/A/b.mp3"},
        {u"/c:/users/X/MUSIC/iTunes/iTunes Media/A/b.mp3", u"/media/im/A/b.mp3"},
        {u"/C:/Users/x/Music/Other/c.mp3", u"/mnt/music/Other/c.mp3"},
        {u"/C:/Users/x/Music/iTunes/iTunes Media", u"/media/im"},
        {u"/C:/Users/x/Music/iTunes/iTunes Media/", u"/media/im/"},
        // The decomposed form a Mac writes matches the composed one.
        {u"/Users/ana/Mu\u0301sica/x.m4a", u"/home/ana/m/x.m4a"},
        {u"/C:/Users/y/Music/d.mp3", u""},
        {u"/C:/Users/x/Musical/e.mp3", u""},
        {u"relative/C:/Users/x/Music/f.mp3", u""},
    };
    for (const auto& c : cases) {
        const QString library = QString::fromUtf16(c.library);
        SCOPED_TRACE(library.toStdString());
        const auto mapped = files.mappedPath(library);
        if (QString::fromUtf16(c.mapped).isEmpty()) {
            EXPECT_FALSE(mapped);
            // Without a rule the lookup hands the location back untouched, and the mapped flag is
            // what tells this apart from a mapped result.
            EXPECT_EQ(files.localFile(library).path, library);
            EXPECT_FALSE(files.localFile(library).mapped);
        } else {
            ASSERT_TRUE(mapped);
            EXPECT_EQ(*mapped, QString::fromUtf16(c.mapped));
        }
    }
    EXPECT_FALSE(LibraryFiles().mappedPath(QStringLiteral("/C:/Users/x/Music/a.mp3")));
}

// Mapping only swaps the folder, so the names below it may still differ from those on disk. The
// lookup must return the spelling the disk uses, and report a difference in letter case but not
// one in Unicode form alone.
TEST(LibraryFiles, NamesAreFoundInAnotherCaseOrUnicodeFormAndTheRowIsTold)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString root = home.path() + QStringLiteral("/iTunes Media");
    // Two artist folders that differ only in case are made, so the disk must keep such names
    // apart. An exact name has to win over its twin: "bill evans" leads to "04 ROMAIN.m4a", which
    // exists only there.
    makeFile(root + QStringLiteral("/Bill Evans/Undercurrent/03 Dream Gypsy.m4a"));
    makeFile(root + QStringLiteral("/bill evans/Undercurrent/04 ROMAIN.m4a"));
    makeFile(root + QString::fromUtf16(u"/Caf\u00e9/Tango.mp3"));   // composed on this disk
    makeFile(root + QString::fromUtf16(u"/Sigur Ro\u0301s/x.mp3")); // decomposed on this disk

    LibraryFiles files;
    files.setRules({*FolderRule::parse(QStringLiteral("C:/Users/anthony/Music/iTunes/iTunes Music/"), root)});
    const QString from = QStringLiteral("/C:/Users/anthony/Music/iTunes/iTunes Music");
    const struct {
        const char16_t* library;
        const char16_t* local; // under root; empty: not found
        bool caseDiffered;
    } cases[] = {
        {u"/Bill Evans/Undercurrent/03 Dream Gypsy.m4a", u"/Bill Evans/Undercurrent/03 Dream Gypsy.m4a", false},
        {u"/BILL EVANS/undercurrent/03 dream gypsy.M4A", u"/Bill Evans/Undercurrent/03 Dream Gypsy.m4a", true},
        {u"/bill evans/Undercurrent/04 Romain.m4a", u"/bill evans/Undercurrent/04 ROMAIN.m4a", true},
        {u"/Cafe\u0301/Tango.mp3", u"/Caf\u00e9/Tango.mp3", false},
        {u"/Sigur R\u00f3s/x.mp3", u"/Sigur Ro\u0301s/x.mp3", false},
        {u"/Bill Evans/Undercurrent/05 Skating In Central Park.m4a", u"", false},
    };
    for (const auto& c : cases) {
        const QString library = from + QString::fromUtf16(c.library);
        SCOPED_TRACE(library.toStdString());
        const LocalFile local = files.localFile(library);
        EXPECT_TRUE(local.mapped);
        if (QString::fromUtf16(c.local).isEmpty()) {
            // A file that is not found still gets a usable answer: the mapped path in the
            // library's own spelling, with mapped set and caseDiffered clear.
            EXPECT_EQ(local.path, root + QString::fromUtf16(c.library)); // the mapped path, not there
            EXPECT_FALSE(QFile::exists(local.path));
        } else {
            EXPECT_EQ(local.path, root + QString::fromUtf16(c.local));
            EXPECT_TRUE(QFile::exists(local.path));
        }
        EXPECT_EQ(local.caseDiffered, c.caseDiffered);
    }

    // The listings are kept: a file added since is found only once they are forgotten.
    makeFile(root + QStringLiteral("/Bill Evans/Undercurrent/06 Darn That Dream.m4a"));
    // Spelled in another case, so the path cannot simply exist as written and has to be looked up
    // in the folder's listing, which was read by the cases above.
    const QString added = from + QStringLiteral("/BILL EVANS/undercurrent/06 darn that dream.m4a");
    EXPECT_FALSE(QFile::exists(files.localFile(added).path));
    files.forgetListings();
    EXPECT_EQ(files.localFile(added).path, root + QStringLiteral("/Bill Evans/Undercurrent/06 Darn That Dream.m4a"));
}

// The warnings depend on three things: the share of missing files, whether the music folder is
// here, and whether rules are set. "Most" means more than half, so 6 of 10 counts and 5 of 10 does
// not. The warning about a wipe needs most files missing while the music folder is here and no
// rule is set; the row with 10 of 10 missing and a rule leaves it off.
TEST(LibraryFiles, WarningsCountTheSearchedTracksAndTheMusicFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const struct {
        int searched;
        int missing;
        bool musicFolderHere;
        bool rules;
        bool most, notWhereItSays, mayWipe;
    } cases[] = {
        {10, 6, true, false, true, true, true},
        {10, 5, true, false, false, false, false},   // half is not most
        {10, 5, false, false, false, true, false},   // the music folder is elsewhere and files are missing
        {10, 0, false, false, false, false, false},  // every file found: nothing to say
        {10, 10, true, true, true, true, false},     // mapped: the user has said where they are
        {0, 0, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.searched << " " << c.missing << " " << c.musicFolderHere << " " << c.rules);
        LibraryFiles files;
        // The temporary folder stands for a music folder that exists on this computer, the "/C:/"
        // one for a folder that does not.
        files.setLibrary(QStringLiteral("/lib.xml"), c.musicFolderHere ? home.path() + QStringLiteral("/")
                                                                       : QStringLiteral("/C:/Users/x/Music/"));
        if (c.rules)
            files.setRules({*FolderRule::parse(QStringLiteral("E:/"), home.path())});
        files.setSearchTally(c.searched, c.missing);
        EXPECT_EQ(files.mostFilesMissing(), c.most);
        EXPECT_EQ(files.filesNotWhereItSays(), c.notWhereItSays);
        EXPECT_EQ(files.mayWipeByMistake(), c.mayWipe);
    }
    // The Music Folder is elsewhere, but the missing files lie outside it (a library relocated here
    // file by file): nothing to say while most are found.
    {
        LibraryFiles files;
        files.setLibrary(QStringLiteral("/lib.xml"), QStringLiteral("/C:/Users/x/Music/"));
        // This call and the next differ only in the last argument, the number of missing files
        // inside the Music Folder. With 0 of the 2 there is no warning, with 1 there is.
        files.setSearchTally(10, 2, QString(), 0);
        EXPECT_FALSE(files.filesNotWhereItSays());
        files.setSearchTally(10, 2, QString(), 1);
        EXPECT_TRUE(files.filesNotWhereItSays());
        // Once a folder is mapped (and the Music Folder still not here), any missing file counts.
        files.setRules({*FolderRule::parse(QStringLiteral("D:/"), QStringLiteral("/nowhere/at/all"))});
        // The same tally that was silent without a rule now warns. The "D:/" rule does not cover
        // the "/C:/" Music Folder, so that folder is still not here.
        files.setSearchTally(10, 2, QString(), 0);
        EXPECT_TRUE(files.filesNotWhereItSays());
    }
    // A mapped music folder that is here is no longer missing.
    LibraryFiles files;
    files.setLibrary(QStringLiteral("/lib.xml"), QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"));
    EXPECT_TRUE(files.musicFolderMissing());
    // The rule covers exactly the music folder and leads to the temporary folder, which exists, so
    // the answer changes without a new call to setLibrary.
    files.setRules({*FolderRule::parse(QStringLiteral("C:/Users/x/Music/iTunes/iTunes Media/"), home.path())});
    EXPECT_FALSE(files.musicFolderMissing());
}

// The folder counts only as a direct entry of the outer dictionary that comes before "Tracks". The
// second case has one inside a track and one after the tracks, and neither is taken. A leading
// byte order mark is accepted, escapes are decoded, and a decomposed accent stays decomposed.
TEST(LibraryFiles, MusicFolderIsReadFromTheLibrarysHeader)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const struct {
        const char* xml;
        const char16_t* folder; // empty: none
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
         "<key>Major Version</key><integer>1</integer>"
         "<key>Music Folder</key><string>file://localhost/C:/Users/a/Music/iTunes/iTunes%20Music/</string>"
         "<key>Tracks</key><dict/></dict></plist>",
         u"/C:/Users/a/Music/iTunes/iTunes Music/"},
        // A "Music Folder" inside a track is not the library's.
        {"<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Music Folder</key><string>file:///x/</string>"
         "</dict></dict><key>Music Folder</key><string>file:///late/</string></dict></plist>",
         u""},
        {"<plist><dict><key>Music Folder</key><string>file:///Users/b/Mu%CC%81sica/</string></dict></plist>",
         u"/Users/b/Mu\u0301sica/"},
        {"not xml at all", u""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = home.filePath(QStringLiteral("lib%1.xml").arg(n++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.xml);
        // Closing writes out what QFile still buffers. Without it the reader, which opens the file
        // by its path, could find it empty.
        file.close();
        const auto folder = readMusicFolder(path);
        if (QString::fromUtf16(c.folder).isEmpty())
            EXPECT_FALSE(folder) << c.xml;
        else
            EXPECT_EQ(folder.value_or(QString()), QString::fromUtf16(c.folder));
    }
    // A file that does not exist gives no folder, just as unreadable content does.
    EXPECT_FALSE(readMusicFolder(home.filePath(QStringLiteral("none.xml"))));
}

// The result is cut back to the last slash that all paths share, so "ann" and "anna" share
// "/C:/Users/" and not the letters "ann". A single path gives its own folder without the file
// name. Once only the root is shared the result is empty, and a later path that fits the first one
// does not bring the folder back.
TEST(SharedFolder, WholeComponentsThatEveryPathBeginsWith)
{
    const struct {
        std::vector<const char*> paths;
        const char* folder;
    } cases[] = {
        {{}, ""},
        {{"/C:/Users/x/Music/a.mp3"}, "/C:/Users/x/Music/"},
        {{"/C:/Users/x/Music/A/a.mp3", "/C:/Users/x/Music/B/b.mp3"}, "/C:/Users/x/Music/"},
        {{"/C:/Users/Administrator/Music/a.mp3", "/C:/Users/Public/Music/b.mp3"}, "/C:/Users/"},
        {{"/C:/Users/ann/a.mp3", "/C:/Users/anna/b.mp3"}, "/C:/Users/"}, // not "/C:/Users/ann"
        {{"/C:/a.mp3", "/D:/b.mp3", "/C:/c.mp3"}, ""},                  // nothing but the root, for good
    };
    for (const auto& c : cases) {
        SharedFolder shared;
        for (const char* path : c.paths)
            shared.add(QString::fromLatin1(path));
        EXPECT_EQ(shared.folder(), QString::fromLatin1(c.folder)) << c.paths.size();
    }
}

} // namespace
