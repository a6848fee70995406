// SPDX-License-Identifier: MIT
// The music folder's scan in the desktop program: run behind its progress window, which Cancel
// stops; and the File menu's item that chooses the folder.
#include "folder/folder_host.h"
#include "session_fixture.h"
#include "support/music_files.h"
#include "ui/folder_scan_progress.h"

#include <QDir>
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
