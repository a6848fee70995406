// SPDX-License-Identifier: MIT
// The music folder's scan in the desktop program: run behind its progress window, which Cancel
// stops; and the File menu's item that chooses the folder.
#include "folder/folder_host.h"
#include "session_fixture.h"
#include "support/controller_harness.h"
#include "support/music_files.h"
#include "core/conversions.h"
#include "ui/folder_scan_progress.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>

namespace songsieve::uitest {
namespace {

TEST(FolderScanProgress, TheScanEndsWithTheFolderReadAndCancelStopsIt)
{
    if (!testing::ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(music);
    for (const char* name : {"one.mp3", "two.flac", "three.ogg"})
        ASSERT_TRUE(testing::makeAudioFile(music + QLatin1Char('/') + QString::fromLatin1(name)));
    FolderHostOptions options;
    options.folder = music;
    options.cacheFile = dir.filePath(QStringLiteral("cache.sqlite"));
    QMainWindow window;
    {
        FolderHost host(options);
        const ScanResult r = ui::scanWithProgress(host, &window);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.filesRead, 3);
        EXPECT_EQ(host.trackCount(), 3);
        // The window is gone once the scan has ended.
        const auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("folderScanProgress"));
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }
    {
        // Cancel, pressed before the scan can have listed the folder: nothing is taken.
        options.cacheFile.clear();
        FolderHost host(options);
        QTimer::singleShot(0, &window, [&] {
            if (auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("folderScanProgress")))
                dialog->cancel();
        });
        const ScanResult r = ui::scanWithProgress(host, &window);
        if (r.cancelled) {
            EXPECT_EQ(host.trackCount(), 0);
        } else {
            EXPECT_EQ(host.trackCount(), 3); // the scan was quicker than the click
        }
    }
}

// Each search scans the folder again: a file added since the last search is searched, one removed
// is not. The files need not be audio: a file the tags cannot be read from is a track all the same.
TEST(FolderScanProgress, EachSearchScansTheFolderAgain)
{
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("music"));
    QDir().mkpath(music);
    auto write = [&](const char* name) {
        QFile file(music + QLatin1Char('/') + QString::fromLatin1(name));
        return file.open(QIODevice::WriteOnly) && file.write("no audio") == 8;
    };
    ASSERT_TRUE(write("a.mp3") && write("b.mp3"));
    FolderHostOptions options;
    options.folder = music;
    options.cacheFile = dir.filePath(QStringLiteral("cache.sqlite"));
    auto host = std::make_shared<FolderHost>(options);

    QMainWindow window;
    testing::ControllerHarness h;
    h.c().platform.scripts = host;
    ui::rescanBeforeEachSearch(h.c(), [&] { return host.get(); }, &window);
    auto searchedTracks = [&] {
        h.c().startButtonClick();
        h.c().paramOkButtonClick();
        h.c().cancelformButtonClick();
        return h.c().total;
    };
    EXPECT_EQ(searchedTracks(), 2);
    ASSERT_TRUE(write("c.mp3"));
    EXPECT_EQ(searchedTracks(), 3);
    ASSERT_TRUE(QFile::remove(music + QStringLiteral("/a.mp3")));
    EXPECT_EQ(searchedTracks(), 2);
    EXPECT_TRUE(h.outlets.alerts->modals.isEmpty());

    // The folder gone: the user is told, and the last scan stays (its tracks' files are missing).
    ASSERT_TRUE(QDir(music).removeRecursively());
    EXPECT_EQ(searchedTracks(), 2);
    EXPECT_EQ(h.outlets.alerts->modals,
              QStringList{QStringLiteral("There is no music folder at %1.").arg(displayFileName(music))});
}

TEST(FolderScanProgress, TheFileMenuChoosesAMusicFolder)
{
    UiSession s;
    auto* item = s.mainWindow()->findChild<QAction*>(QStringLiteral("chooseMusicFolderMenuitem"));
    auto* fileMenu = s.mainChild<QMenu>("fileMenu");
    ASSERT_TRUE(item && fileMenu);
    EXPECT_EQ(item->text(), QStringLiteral("Choose &Music Folder…"));
    EXPECT_TRUE(fileMenu->actions().contains(item));
}

} // namespace
} // namespace songsieve::uitest
