// SPDX-License-Identifier: MIT
// The controller's side of undoing a deletion: the same undo the console runs, then an alert.
#include "app/app_controller.h"

#include "deletion/undo_deletion.h"

namespace songsieve {

namespace {

QString libraryOf(const Platform& platform)
{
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
    return hasDeletionToUndo(platform.stateFolder, libraryOf(platform));
}

void AppController::undoLastDeletionMenuClick()
{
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
