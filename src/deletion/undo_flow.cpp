// SPDX-License-Identifier: MIT
// The controller's side of undoing a deletion: the same undo the console runs, then an alert.
#include "app/app_controller.h"

#include "core/conversions.h"
#include "deletion/undo_deletion.h"

#include <sys/stat.h>

namespace songsieve {

namespace {

// The library file, or the music folder, whose deletions the program may undo.
QString libraryOf(const Platform& platform)
{
    if (!platform.musicFolder.isEmpty())
        return platform.musicFolder;
    return platform.libraryWriter ? platform.libraryWriter->libraryFilePath() : QString();
}

} // namespace

QString AppController::resultsStaleText()
{
    return QStringLiteral("The results shown are from before the undo: search again to see the library as it is now.");
}

bool AppController::canUndoLastDeletion() const
{
    if (platform.stateFolder.isEmpty() || queue.operationCount() > 0)
        return false;
    // The library still being read: which file it is (and whether it can be read) is not known yet,
    // and asking would wait for the reading; the menus are looked at again when they open.
    if (platform.libraryReadiness && platform.libraryReadiness->isLoading())
        return false;
    const QString library = libraryOf(platform);
    struct stat st {};
    if (::stat(fileNameBytes(DeletionJournal(platform.stateFolder).journalFile()).constData(), &st) != 0)
        return false;
    const qint64 changedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (undoState.size != qint64(st.st_size) || undoState.changedNs != changedNs || undoState.library != library) {
        undoState.size = qint64(st.st_size);
        undoState.changedNs = changedNs;
        undoState.library = library;
        undoState.canUndo = hasDeletionToUndo(platform.stateFolder, library);
    }
    return undoState.canUndo;
}

void AppController::undoLastDeletionMenuClick()
{
    // The conditions are tested again here, as an operation may have been queued since the menu
    // item was enabled.
    if (platform.stateFolder.isEmpty() || queue.operationCount() > 0)
        return;
    UndoRequest request;
    request.stateFolder = platform.stateFolder;
    request.libraryFile = libraryOf(platform);
    request.writer = platform.libraryWriter.get();
    request.backups = platform.libraryBackups.get();
    const UndoOutcome outcome = undoLastDeletion(request);
    const QString text = outcome.text();
    log(text);
    if (!alerts)
        return;
    const bool changed = outcome.status == UndoOutcome::Status::Undone || outcome.status == UndoOutcome::Status::UndonePartly;
    // Nothing was put back, so the results on screen are no staler than before and a plain alert
    // is enough.
    if (!changed) {
        alerts->runModal(text);
        return;
    }
    alerts->beginWarningSheet(text + QStringLiteral("\n\n") + resultsStaleText(),
                              {QStringLiteral("Search Again"), QStringLiteral("Later")}, [this](int returnCode) {
                                  if (returnCode == 1000)
                                      startButtonClick();
                              });
}

} // namespace songsieve
