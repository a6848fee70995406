// SPDX-License-Identifier: MIT
// The controller's side of a deletion: the confirmation sheet, the delayed start of the worker, and
// pruning the groups that a deletion leaves with a single row.
#include "app/app_controller.h"

#include "core/conversions.h"
#include "deletion/delete_proc.h"
#include "deletion/delete_summary.h"

#include <QCoreApplication>
#include <QTimer>
#include <unordered_set>

namespace songsieve {

void AppController::deleteButtonClick()
{
    // The Delete button is enabled only while a row is marked, so there is no count check here.
    // A rule without except one can mark every copy of a song: the sheet says how many songs would
    // go altogether, and the user still decides (and can look at them first).
    const int songs = tableDataSource ? int(groupsWithEveryRowMarked(*tableDataSource).size()) : 0;
    if (delConfNoCopyLabel) {
        delConfNoCopyLabel->setText(noCopyLeftText(songs));
        delConfNoCopyLabel->setHidden(songs == 0);
    }
    if (delConfShowNoCopyButton)
        delConfShowNoCopyButton->setHidden(songs == 0);
    if (delConfCountLabel && tableDataSource)
        delConfCountLabel->setText(markedTotalsText(markedTotals(*tableDataSource)));
    // A music folder has no iTunes: the sheet says what a deletion does there.
    const bool folder = !platform.musicFolder.isEmpty();
    if (delConfTitleLabel)
        delConfTitleLabel->setText(
            folder ? ownText(QT_TRANSLATE_NOOP("AppController", "Delete the marked tracks from the music folder?"))
                   : ownText(QT_TRANSLATE_NOOP("AppController", "Delete the marked tracks from your iTunes library?")));
    if (delConfInfoLabel)
        delConfInfoLabel->setText(
            folder ? ownText(QT_TRANSLATE_NOOP("AppController",
                                               "The marked tracks leave the music folder's list. With their files "
                                               "moved to the Trash (below), Edit ▸ Undo Last Deletion (songsieve-cli "
                                               "undo --folder) brings them back; otherwise the files stay where they "
                                               "are, and the next scan lists them again."))
                   : ownText(QT_TRANSLATE_NOOP("AppController",
                                               "The marked tracks are removed from the library and from every "
                                               "playlist. You can undo this with Edit ▸ Undo Last Deletion "
                                               "(songsieve-cli undo): the tracks come back to the library and their "
                                               "files from the Trash.")));
    // The Trash box keeps what the user left in it; ticked, the sheet says that it still is.
    if (delConfFileNoteLabel) {
        const bool ticked = delConfFileCK && delConfFileCK->isChecked();
        delConfFileNoteLabel->setText(
            ticked ? ownText(QT_TRANSLATE_NOOP("AppController", "Still ticked from your last deletion.")) : QString());
        delConfFileNoteLabel->setHidden(!ticked);
    }
    // Most files missing and nothing mapped: the library may be from another computer, and the
    // deletion would remove tracks whose files are only elsewhere.
    if (delConfMissingLabel) {
        const std::optional<QString> warning = mostFilesMissingWarning();
        delConfMissingLabel->setText(warning.value_or(QString()));
        delConfMissingLabel->setHidden(!warning);
    }
    if (delConfWindow)
        delConfWindow->beginSheet();
}

void AppController::delConfShowNoCopyButtonClick()
{
    delConfCancelButtonClick();
    if (tableview && tableDataSource)
        tableview->selectRows(rowsOfGroupsWithEveryRowMarked(*tableDataSource));
}

void AppController::delConfCancelButtonClick()
{
    if (delConfWindow) {
        delConfWindow->endSheet();
        delConfWindow->orderOut();
    }
}

void AppController::delConfOkButtonClick()
{
    if (delConfWindow) {
        delConfWindow->endSheet();
        delConfWindow->orderOut();
    }
    // A library file that cannot be rewritten would keep every track deleted from iTunes.
    if (!libraryCanBeChanged())
        return;
    iTunesStop();
    // Give iTunes a moment to stop before its tracks go; beginDelete stops the timer at its first shot.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(100);
    timer->setSingleShot(false);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] { beginDelete(); });
    timer->start();
    myTimer = std::move(timer);
}

void AppController::beginDelete()
{
    if (myTimer) {
        myTimer->stop();
        // This may run inside the timer's own signal: let the event loop delete it.
        myTimer.release()->deleteLater();
    }
    prc = 0;
    libraryNotSaved.reset();
    total = getCheckedCount();
    if (total > 0)
        deletedSinceRead = true;
    progressSpan = 100;
    progressBase = 0;

    const bool deleteFiles = delConfFileCK && delConfFileCK->isChecked();
    deletionNotRecorded.reset();
    deletionWithFiles = deleteFiles;
    deletionMarked.clear();
    if (deletionSummaryLabel) {
        deletionSummaryLabel->setHidden(true);
        std::vector<QString> locations;
        for (const TrackRef& row : *tableDataSource)
            if (row->checkbox) {
                deletionMarked.push_back(MarkedAtStart{row, false});
                locations.push_back(row->location);
            }
        if (deleteFiles && platform.files) {
            const std::vector<std::uint8_t> there = platform.files->existsEach(locations);
            for (size_t i = 0; i < deletionMarked.size() && i < there.size(); ++i)
                deletionMarked[i].hadFile = there[i] != 0;
        }
    }
    const bool mergeHistory = delConfMergeCK && delConfMergeCK->isChecked();
    auto worker = std::make_shared<DeleteProc>(workerContext(), tableDataSource, deleteFiles,
                                               [this] { return tableview; },
                                               [this](const QString& text) { deletionNotRecorded = text; }, mergeHistory);
    queue.addOperation(std::move(worker));

    if (progressLabel)
        progressLabel->setText(QStringLiteral("Deleting..."));
    showProgressWindow(ProgressBar::Sheet);
}

void AppController::tellDeletionOutcome(bool stopped)
{
    // prc counts the tracks deleted ("deleteAddCount"), total the rows marked at the start.
    const int deleted = int(prc);
    if (alerts && deletionNotRecorded) {
        alerts->runModal(*deletionNotRecorded);
        return;
    }
    if (!alerts || deleted >= total)
        return;
    alerts->runModal(stopped ? deletionStoppedText(deleted, total)
                                   : notDeletedText(total - deleted, total, !platform.musicFolder.isEmpty()));
}

DeletionTally AppController::deletionTally(bool stopped) const
{
    DeletionTally tally;
    tally.marked = int(deletionMarked.size());
    tally.files = deletionWithFiles;
    tally.stopped = stopped;
    tally.musicFolder = !platform.musicFolder.isEmpty();
    // A row marked at the start that is still in the table was not deleted; one unmarked meanwhile
    // (from the auto-mark window, by hand) was taken out of the deletion by the user, and is not
    // counted as one that failed.
    std::unordered_set<const TrackRecord*> left;
    for (const TrackRef& row : *tableDataSource)
        left.insert(row.get());
    std::vector<QString> filesOfDeleted;
    for (const MarkedAtStart& marked : deletionMarked) {
        if (left.count(marked.row.get())) {
            if (!marked.row->checkbox)
                --tally.marked;
            continue;
        }
        ++tally.deleted;
        if (!deletionWithFiles)
            continue;
        if (marked.hadFile)
            filesOfDeleted.push_back(marked.row->location);
        else
            ++tally.noFile;
    }
    if (!filesOfDeleted.empty() && platform.files) {
        for (std::uint8_t still : platform.files->existsEach(filesOfDeleted))
            ++(still ? tally.fileKept : tally.trashed);
    }
    return tally;
}

void AppController::showDeletionSummary(bool stopped)
{
    if (!deletionSummaryLabel)
        return;
    deletionSummaryLabel->setText(deletionReportText(deletionTally(stopped)));
    deletionSummaryLabel->setHidden(false);
    deletionMarked.clear(); // the records are the table's; the summary needs them no longer
}

QString AppController::cannotChangeLibraryText(const QString& reason)
{
    return ownText(QT_TRANSLATE_NOOP("AppController", "The library cannot be changed: %1. Nothing was deleted.")).arg(reason);
}

QString AppController::deletionNotSavedText(const QString& reason, int deleted)
{
    if (deleted == 1)
        return ownText(QT_TRANSLATE_NOOP("AppController", "The deletion could not be saved: %1. 1 track deleted from "
                                                          "iTunes is still in its library file."))
            .arg(reason);
    // Both filled in one pass, so that nothing in the reason is read as a place to fill in.
    return ownText(QT_TRANSLATE_NOOP("AppController", "The deletion could not be saved: %1. %2 tracks deleted from "
                                                      "iTunes are still in its library file."))
        .arg(reason, QString::number(deleted));
}

bool AppController::libraryCanBeChanged()
{
    if (!platform.libraryWriter)
        return true;
    const std::optional<QString> reason = platform.libraryWriter->cannotRewriteReason();
    if (!reason)
        return true;
    log(cannotChangeLibraryText(*reason));
    if (alerts)
        alerts->runModal(cannotChangeLibraryText(*reason));
    return false;
}

void AppController::saveDeletion()
{
    libraryNotSaved.reset();
    if (!platform.libraryWriter || prc < 1)
        return;
    libraryNotSaved = platform.libraryWriter->flushNow();
    if (!libraryNotSaved)
        return;
    const QString text = deletionNotSavedText(*libraryNotSaved, int(prc));
    log(text);
    if (alerts)
        alerts->runModal(text);
}

void AppController::validity()
{
    TrackList& rows = *tableDataSource;
    if (!rows.empty()) {
        // Walk backwards, so that removing the single row of the group just passed leaves the indexes
        // still to be visited where they are.
        int g = readInt(rows.back()->gid);
        int n = 0;
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            const int h = readInt(rows[size_t(i)]->gid);
            if (h != g) {
                if (n == 1)
                    rows.erase(rows.begin() + (i + 1));
                g = h;
                n = 1;
            } else {
                ++n;
            }
        }
        if (n == 1)
            rows.erase(rows.begin());
    }
    realignShowID();
    if (tableview)
        tableview->reloadData();
}

} // namespace songsieve
