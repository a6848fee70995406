// SPDX-License-Identifier: MIT
// The folders mapped for each library file are kept in the settings apart from the other files', and
// the programs' platform starts with those of its library and the library's music folder.
#include "platform/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;

namespace {

// Checks that folder rules are stored per library file and reach the platform built from the
// settings. The first test writes rules for two libraries, reads them through a second Settings
// object on the same file, then changes one list at a time. The second puts a small library file
// and its rules in place before makeRealPlatform reads them.
TEST(FolderRulesSettings, EachLibraryFileKeepsItsOwnRules)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("songsieve.conf"));
    const QString a = QStringLiteral("/home/me/a/iTunes Library.xml"), b = QStringLiteral("/home/me/b.xml");
    const FolderRule one{QStringLiteral("/C:/Users/x/Music/"), QStringLiteral("/mnt/x/")};
    const FolderRule two{QStringLiteral("/D:/Sounds/"), QStringLiteral("/mnt/d/")};
    const FolderRule three{QStringLiteral("/Users/y/Music/"), QStringLiteral("/srv/y/")};
    {
        // The inner scope ends this object after the sync, so the values read below come from the
        // file.
        Settings settings(file);
        EXPECT_TRUE(settings.folderRules(a).empty());
        settings.setFolderRules(a, {one, two});
        settings.setFolderRules(b, {three});
        settings.sync();
    }
    Settings settings(file);
    // The order of the rules is kept as well as their content.
    EXPECT_EQ(settings.folderRules(a), (std::vector<FolderRule>{one, two}));
    EXPECT_EQ(settings.folderRules(b), (std::vector<FolderRule>{three}));
    // Setting rules replaces the whole list: one and two become two alone. An empty list, as for b
    // below, clears that library only.
    settings.setFolderRules(a, {two});
    EXPECT_EQ(settings.folderRules(a), (std::vector<FolderRule>{two}));
    EXPECT_EQ(settings.folderRules(b), (std::vector<FolderRule>{three}));
    settings.setFolderRules(b, {});
    EXPECT_TRUE(settings.folderRules(b).empty());
    EXPECT_EQ(settings.folderRules(a), (std::vector<FolderRule>{two}));
}

TEST(FolderRulesSettings, ThePlatformStartsWithItsLibrarysRulesAndMusicFolder)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("lib.xml"));
    QFile f(library);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The folder is written as a percent-encoded file URL. The platform must answer with the plain
    // path, "iTunes%20Media" becoming "iTunes Media".
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>Music Folder</key><string>file://localhost/C:/Users/x/Music/iTunes/iTunes%20Media/</string>"
            "<key>Tracks</key><dict/><key>Playlists</key><array/></dict></plist>\n");
    // Closing flushes the text to disk before the platform reads the library.
    f.close();
    Settings settings(dir.filePath(QStringLiteral("songsieve.conf")));
    settings.setLibraryFile(library);
    settings.setTrashFolder(dir.filePath(QStringLiteral("Trash")));
    // The rule leads the music folder to the temporary folder, which exists, so musicFolderMissing
    // must answer false at the end.
    const FolderRule rule{QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"), dir.path() + QStringLiteral("/")};
    settings.setFolderRules(library, {rule});
    // A rule of another library, which must not turn up among the platform's rules.
    settings.setFolderRules(dir.filePath(QStringLiteral("other.xml")), {FolderRule{QStringLiteral("/E:/"), QStringLiteral("/x/")}});

    const RealPlatform real = makeRealPlatform(settings);
    ASSERT_TRUE(real.platform.libraryFiles);
    EXPECT_EQ(real.platform.libraryFiles->libraryFile(), library);
    EXPECT_EQ(real.platform.libraryFiles->musicFolder(), QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"));
    EXPECT_EQ(real.platform.libraryFiles->rules(), std::vector<FolderRule>{rule});
    EXPECT_FALSE(real.platform.libraryFiles->musicFolderMissing());
}

} // namespace
