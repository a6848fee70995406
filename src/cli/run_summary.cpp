// SPDX-License-Identifier: MIT
#include "cli/run_summary.h"

#include "core/conversions.h"
#include "deletion/delete_summary.h"
#include "platform/system_services.h"

namespace songsieve::cli {

namespace {

// Only exactly 1 takes the singular, so a count of 0 reads "0 tracks". Both word forms are read as
// Latin-1.
QString counted(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString resultSummaryText(const TrackList& rows)
{
    qsizetype groups = 0;
    // Null marks that no row has been seen yet, so a first row with an empty gid still opens a
    // group.
    const QString* lastGid = nullptr;
    for (const TrackRef& row : rows) {
        // Groups are counted by comparing neighbours, so rows of one group must be adjacent: gids
        // A, A, B give 2, but A, B, A would give 3.
        if (!lastGid || row->gid != *lastGid)
            ++groups;
        lastGid = &row->gid;
    }
    const MarkedTotals totals = markedTotals(rows);
    const qsizetype marked = totals.tracks;
    const qint64 markedBytes = totals.bytes;
    QString text = counted(groups, "group", "groups") + QStringLiteral(", ") + counted(qsizetype(rows.size()), "track", "tracks")
        + QStringLiteral(", ") + counted(marked, "copy marked", "copies marked");
    if (marked > 0)
        text += QStringLiteral(" (%1)").arg(sizeText(QString::number(markedBytes)));
    // An empty text means there is nothing to add and the sentence ends here; otherwise the text
    // is appended as is, with no full stop added after it.
    const QString noCopy = noCopyLeftText(int(groupsWithEveryRowMarked(rows).size()));
    text += noCopy.isEmpty() ? QStringLiteral(".") : QStringLiteral("; ") + noCopy;
    return text;
}

QString deletionSummaryText(int deleted, int notDeleted, int filesTrashed, bool stopped)
{
    QString text = QStringLiteral("%1 deleted").arg(deleted);
    // A negative count leaves the Trash clause out, while 0 still prints "0 files moved to the
    // Trash".
    if (filesTrashed >= 0)
        text += QStringLiteral(", ") + counted(filesTrashed, "file moved to the Trash", "files moved to the Trash");
    // The flag changes only the wording: 3 deleted, 2 not deleted, -1 files and stopped set give
    // "3 deleted, 2 not attempted."
    if (notDeleted > 0)
        text += (stopped ? QStringLiteral(", %1 not attempted") : QStringLiteral(", %1 not deleted")).arg(notDeleted);
    return text + QLatin1Char('.');
}

QString undoHintText(bool filesTrashed, bool musicFolder)
{
    // Tracks deleted from a music folder without their files are still there: nothing to put back.
    if (musicFolder)
        return filesTrashed ? QStringLiteral("songsieve-cli undo puts the deleted files back from the Trash into the "
                                             "music folder.")
                            : QString();
    return filesTrashed ? QStringLiteral("songsieve-cli undo puts the deleted tracks back into the library and their "
                                         "files back from the Trash.")
                        : QStringLiteral("songsieve-cli undo puts the deleted tracks back into the library.");
}

QString dryRunSummaryText(int toDelete, int filesToTrash, int notDeleted)
{
    QString text = QStringLiteral("Dry run, nothing changed: %1 would be deleted").arg(toDelete);
    // As in deletionSummaryText, a negative count drops the clause and 0 keeps it.
    if (filesToTrash >= 0)
        text += QStringLiteral(", ")
            + counted(filesToTrash, "file would be moved to the Trash", "files would be moved to the Trash");
    if (notDeleted > 0)
        text += QStringLiteral(", %1 would not be deleted").arg(notDeleted);
    return text + QLatin1Char('.');
}

// The set must be gathered before the deletion: a path absent from it is not counted, even if its
// file is missing now. Two rows sharing one location count twice.
int filesGoneSince(const TrackList& removed, const std::set<QString>& filesBefore)
{
    int gone = 0;
    for (const TrackRef& r : removed)
        if (filesBefore.count(r->location) && !fileExistsAt(r->location))
            ++gone;
    return gone;
}

LabelledLogPath::LabelledLogPath(std::shared_ptr<Log> log, std::shared_ptr<ConsoleStream> console, QString logPath)
    : log_(std::move(log)), console_(std::move(console)), logPath_(std::move(logPath))
{
}

void LabelledLogPath::line(const QString& text)
{
    // Only the first line equal to the log path is diverted to the console with a label, and it
    // does not reach the log. Later matches and other text pass through unchanged.
    if (!said_ && text == logPath_) {
        // Set even without a console, in which case that first path line is dropped.
        said_ = true;
        if (console_)
            console_->note(QStringLiteral("Log: ") + text);
        return;
    }
    if (log_)
        log_->line(text);
}

} // namespace songsieve::cli
