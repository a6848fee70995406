// SPDX-License-Identifier: MIT
#include "folder/folder_platform.h"

#include "core/conversions.h"
#include "deletion/deletion_journal.h"
#include "deletion/library_backups.h"
#include "folder/folder_host.h"
#include "platform/preferences.h"
#include "platform/system_services.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace songsieve {

RealPlatform makeFolderPlatform(const Settings& settings, const QString& folder, std::shared_ptr<Log> log)
{
    if (!log)
        log = std::make_shared<StderrLog>();
    auto workspace = std::make_shared<DesktopWorkspace>();
    FolderHostOptions options;
    options.folder = folder;
    options.cacheFile = defaultScanCacheFile();
    options.trashFolder = settings.trashFolder();
    options.bootVolumeName = settings.bootVolumeName();
    options.workspace = workspace;
    options.log = log;
    auto host = std::make_shared<FolderHost>(std::move(options));

    RealPlatform real;
    real.folderHost = host;
    real.platform.scripts = host;
    // No library file of ours to rewrite: a deletion leaves the folder's other files as they are.
    real.platform.preferences = std::make_shared<SystemPreferences>(settings.libraryFile());
    real.platform.files = std::make_shared<SystemFileSystem>();
    real.platform.workspace = workspace;
    real.platform.clock = std::make_shared<SystemClock>();
    real.platform.log = log;
    real.platform.bootVolumeName = settings.bootVolumeName();
    // The files a deletion moves to the Trash are journalled, so that it can be undone.
    real.platform.musicFolder = QFileInfo(folder).absoluteFilePath();
    real.platform.stateFolder = DeletionJournal::folderFromEnvironment();
    real.platform.libraryBackups = std::make_shared<LibraryBackups>(real.platform.stateFolder, settings.backupsKept());
    return real;
}

// In the user's language where a program has installed a translation (the desktop does).
QString scanSummaryText(const ScanResult& result, const QString& folder)
{
    const auto text = [](const char* source) { return QCoreApplication::translate("FolderScan", source); };
    if (result.folderMissing)
        return text(QT_TRANSLATE_NOOP("FolderScan", "There is no music folder at %1.")).arg(displayFileName(folder));
    if (result.cancelled)
        return text(QT_TRANSLATE_NOOP("FolderScan", "The scan of %1 was cancelled.")).arg(displayFileName(folder));
    const int total = result.filesRead + result.cacheHits;
    // The folder's name is filled in with the numbers in one pass, so that nothing in it is read as a place.
    return text(QT_TRANSLATE_NOOP("FolderScan", "Scanned %1 music files in %2 (%3 read, %4 from the cache)."))
        .arg(QString::number(total), displayFileName(folder), QString::number(result.filesRead),
             QString::number(result.cacheHits));
}

} // namespace songsieve
