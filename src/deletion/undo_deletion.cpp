// SPDX-License-Identifier: MIT
#include "deletion/undo_deletion.h"

#include "deletion/library_backups.h"
#include "platform/library_store.h"
#include "platform/platform.h"

#include <QSet>

namespace songsieve {

namespace {

QString tracksText(int n)
{
    return n == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(n);
}

QString filesText(int n)
{
    return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n);
}

UndoOutcome refused(UndoOutcome outcome, const QString& reason)
{
    outcome.status = UndoOutcome::Status::Refused;
    outcome.reason = reason;
    return outcome;
}

} // namespace

int UndoOutcome::filesRestored() const
{
    int n = 0;
    for (const FileRestoreResult& f : files)
        n += f.restored ? 1 : 0;
    return n;
}

QString UndoOutcome::text() const
{
    switch (status) {
    case Status::NothingToUndo:
        return QStringLiteral("There is no deletion to undo.");
    case Status::Refused:
        return QStringLiteral("Nothing was undone: %1.").arg(reason);
    case Status::Undone:
    case Status::UndonePartly:
        break;
    }
    QStringList lines;
    QString first = QStringLiteral("%1 put back into %2").arg(tracksText(library.tracksRestored), deletion.libraryFile);
    if (!files.empty())
        first += QStringLiteral("; %1 of %2 back from the Trash").arg(filesRestored()).arg(files.size());
    lines << first + QLatin1Char('.');
    if (!stillInLibrary.isEmpty())
        lines << QStringLiteral("The deletion had stopped before %1, still in the library and left as %2: %3")
                     .arg(tracksText(int(stillInLibrary.size())),
                          stillInLibrary.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          stillInLibrary.join(QStringLiteral(", ")));
    if (library.mergedWithChanges)
        lines << QStringLiteral("The library had changed since the deletion: the tracks were merged with those changes.");
    lines << library.skippedItems;
    for (const FileRestoreResult& f : files) {
        if (!f.restored)
            lines << QStringLiteral("Not back from the Trash: %1 (%2)").arg(f.originalPath, f.reason);
        else if (!f.reason.isEmpty())
            lines << QStringLiteral("Back from the Trash: %1 (%2)").arg(f.originalPath, f.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

UndoOutcome undoLastDeletion(const UndoRequest& request)
{
    UndoOutcome outcome;
    DeletionJournal journal(request.stateFolder);
    const std::optional<DeletionSummary> last = journal.lastUndoable(request.libraryFile);
    if (!last)
        return outcome;
    outcome.deletion = *last;
    const std::vector<TrackJournalEntry> entries = journal.entries(last->id);
    if (entries.empty())
        return refused(outcome, QStringLiteral("the journal holds no track of the deletion"));

    // A rewrite of the file still pending in this program goes first.
    if (request.writer) {
        if (const std::optional<QString> reason = request.writer->flushNow())
            return refused(outcome, QStringLiteral("the library file could not be brought up to date: %1").arg(*reason));
    }
    const QString library = last->libraryFile;
    LibraryLock lock(library);
    if (const std::optional<QString> reason = lock.tryLock(request.lockWaitMs))
        return refused(outcome, *reason);
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(library, &error);
    if (!bytes)
        return refused(outcome, error);
    std::vector<TrackJournalEntry> missing = entries;
    if (!last->finished) {
        const std::optional<LibraryEntries> current = LibraryEntries::read(*bytes, &error);
        if (!current)
            return refused(outcome, error);
        std::erase_if(missing, [&](const TrackJournalEntry& e) {
            if (!current->contains(e.persistentId))
                return false;
            outcome.stillInLibrary << e.persistentId;
            return true;
        });
    }
    if (!missing.empty()) {
        const std::optional<QByteArray> restored =
            reinsertTracks(*bytes, missing, &error, &outcome.library, last->libraryDigest);
        if (!restored)
            return refused(outcome, error);
        if (request.backups && !request.backups->ensureBackup(library, &error))
            return refused(outcome, QStringLiteral("no copy of the library file could be kept: %1").arg(error));
        if (const std::optional<QString> reason = saveAtomically(library, *restored))
            return refused(outcome, QStringLiteral("the library file could not be written: %1").arg(*reason));
    }
    lock.unlock();

    outcome.files = restoreTrashedFiles(entries);
    if (!journal.markUndone(last->id, &error))
        outcome.library.skippedItems << QStringLiteral("The journal could not note the undo: %1").arg(error);
    const bool whole = outcome.library.skippedItems.isEmpty() && outcome.filesRestored() == int(outcome.files.size());
    outcome.status = whole ? UndoOutcome::Status::Undone : UndoOutcome::Status::UndonePartly;
    return outcome;
}

bool hasDeletionToUndo(const QString& stateFolder, const QString& libraryFile)
{
    return !stateFolder.isEmpty() && DeletionJournal(stateFolder).lastUndoable(libraryFile).has_value();
}

QString deletionListText(const std::vector<DeletionSummary>& deletions)
{
    if (deletions.empty())
        return QStringLiteral("No deletion is recorded.\n");
    // The one `undo` takes next: the newest that is not undone.
    bool nextSaid = false;
    QString out = QStringLiteral("WHEN                 TRACKS  FILES  STATE           LIBRARY\n");
    for (const DeletionSummary& d : deletions) {
        QString state;
        if (d.undone) {
            state = QStringLiteral("undone");
        } else if (d.trackCount == 0) {
            state = QStringLiteral("nothing deleted");
        } else {
            state = d.finished ? QStringLiteral("undoable") : QStringLiteral("stopped");
            if (!nextSaid)
                state += QStringLiteral(", next");
            nextSaid = true;
        }
        out += QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(d.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), -19)
                   .arg(d.trackCount, 6)
                   .arg(d.filesTrashed, 5)
                   .arg(state, -14)
                   .arg(d.libraryFile);
    }
    return out;
}

} // namespace songsieve
