// SPDX-License-Identifier: MIT
#include "deletion/undo_deletion.h"
#include "core/digest.h"

#include "core/conversions.h"
#include "deletion/library_backups.h"
#include "platform/library_store.h"
#include "platform/platform.h"

#include <QSet>

#include <algorithm>

namespace songsieve {

namespace {

// Undoes the newest deletion of a library that can still be undone, and words the result for the
// user. undoLastDeletion asks the journal for the deletion and its entries; a music folder's
// deletion only needs its files moved back, while a library file is locked, read, changed in
// memory, backed up and saved before the files leave the Trash. Up to that save a failure ends in
// refused; after it, problems become notes and the status UndonePartly. UndoOutcome gathers all of
// this along the way, and its text turns it into lines.
QString tracksText(int n)
{
    return n == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(n);
}

// The outcome comes by value, so what the caller had gathered, such as the deletion, stays in the
// result beside the reason.
UndoOutcome refused(UndoOutcome outcome, const QString& reason)
{
    outcome.status = UndoOutcome::Status::Refused;
    outcome.reason = reason;
    return outcome;
}

// Takes back what carrying the deleted tracks' history over did to the copies that stay: their play
// count, rating and date added as they were, and the playlist items the merge gave them. A kept copy
// played since keeps its new plays: only the plays it took over are subtracted. What cannot be taken
// back is said in `notes`.
std::optional<QByteArray> undoMerges(const QByteArray& bytes, const std::vector<MergeJournalEntry>& merges,
                                     QStringList& notes, QString* error)
{
    // The same bytes come back without passing through LibraryStore, so their digest stays the
    // same for undoLastDeletion.
    if (merges.empty())
        return bytes;
    std::optional<LibraryStore> store = LibraryStore::loadBytes(bytes, error);
    if (!store)
        return std::nullopt;
    // Edits are only collected in the loop and applied together at the end, so each value read
    // from the store is still the one in the file.
    StoreEdits edits;
    // QHash has no fixed order; this list keeps the kept tracks, and with them the notes, in the
    // order of the journal.
    QStringList keptOrder;
    // The pointers lead into `merges`, which must not change while this map is in use.
    QHash<QString, std::vector<const MergeJournalEntry*>> byKept;
    for (const MergeJournalEntry& m : merges) {
        const QString key = m.keptPid.trimmed().toUpper();
        if (!byKept.contains(key))
            keptOrder << key;
        byKept[key].push_back(&m);
    }
    // A field that was absent before the merge is not the same as an empty one: without a value
    // the edit carries true as its last member.
    const auto setBack = [&](TrackIndex track, TrackField field, const std::optional<QByteArray>& before) {
        if (before)
            edits.values.push_back({track, field, *before, false});
        else
            edits.values.push_back({track, field, {}, true});
    };
    for (const QString& key : keptOrder) {
        const std::vector<const MergeJournalEntry*>& list = byKept[key];
        // One kept track may have taken over several deleted ones. The first entry tells how it
        // was before any merge, the last how it was after all of them, so the order of the entries
        // matters. With 5 plays at first and then 3 and 2 taken over, first.playCount is 5,
        // last.leftPlayCount is 10 and `taken` becomes 5.
        const MergeJournalEntry& first = *list.front();
        const MergeJournalEntry& last = *list.back();
        const std::vector<TrackIndex> found = store->tracksWithPersistentId(first.keptPid);
        // With no match or several there is no telling which track to change; this one gets a note
        // and the others go on.
        if (found.size() != 1) {
            notes << QStringLiteral("The history carried over to track %1 could not be taken back: %2")
                         .arg(first.keptPid, found.empty() ? QStringLiteral("it is no longer in the library")
                                                           : QStringLiteral("more tracks have its persistent ID"));
            continue;
        }
        const TrackIndex track = found.front();
        const QString name = store->fieldString(track, TrackField::Name);
        qint64 taken = 0;
        for (const MergeJournalEntry* m : list)
            taken += m->playsTaken;
        // A missing or unreadable count reads as 0, and a negative one is raised to 0.
        const qint64 now = std::max<qint64>(0, store->fieldString(track, TrackField::PlayCount).trimmed().toLongLong());
        if (now == last.leftPlayCount) {
            setBack(track, TrackField::PlayCount, first.playCount);
        } else {
            // In the example above, a count of 12 now gives 12 - 5 = 7: the 5 plays of its own and
            // the 2 new ones. The result does not go below 0.
            const qint64 left = std::max<qint64>(0, now - taken);
            edits.values.push_back({track, TrackField::PlayCount, QByteArray::number(left), false});
            notes << QStringLiteral("Track %1 (%2) was played since the deletion: the %3 plays it took over were subtracted, its play count is now %4")
                         .arg(name, first.keptPid).arg(taken).arg(left);
        }
        // A rating or date set since the deletion stays as it is.
        const auto changedSince = [&](const char* what) {
            notes << QStringLiteral("The %1 of track %2 (%3) was changed since the deletion: it was left as it is")
                         .arg(QString::fromLatin1(what), name, first.keptPid);
        };
        const int stars = ratingStars(store->fieldString(track, TrackField::Rating).trimmed().toInt());
        const int starsBefore = ratingStars(first.rating ? QString::fromUtf8(*first.rating).trimmed().toInt() : 0);
        // The rating is compared in stars, with a missing one read as 0. It goes back when it is
        // as the merge left it or already has the stars from before; the stored value is then the
        // journal's own, or none.
        if (stars == last.leftRatingStars || stars == starsBefore)
            setBack(track, TrackField::Rating, first.rating);
        else
            changedSince("rating");
        const QDateTime addedNow = parseLibraryDate(store->fieldString(track, TrackField::DateAdded).trimmed());
        const QDateTime addedBefore = first.dateAdded ? parseLibraryDate(QString::fromUtf8(*first.dateAdded).trimmed()) : QDateTime();
        // Two dates that are missing or unreadable count as the same, so a track without a date
        // before and after the merge is not reported as changed.
        const auto same = [](const QDateTime& a, const QDateTime& b) { return a.isValid() ? b.isValid() && a == b : !b.isValid(); };
        if (same(addedNow, last.leftDateAdded) || same(addedNow, addedBefore))
            setBack(track, TrackField::DateAdded, first.dateAdded);
        else
            changedSince("date added");
        // The edits above are collected without asking whether the store can make them. A field it
        // cannot edit gets a note, and that note makes the undo count as partly done.
        for (const TrackField field : {TrackField::PlayCount, TrackField::Rating, TrackField::DateAdded}) {
            if (!store->canEditValue(track, field))
                notes << QStringLiteral("The %1 of track %2 (%3) could not be set back")
                             .arg(QString::fromUtf8(trackFieldKey(field)), name, first.keptPid);
        }
        // The items the merge added, by playlist: taken out when the playlist holds exactly as many
        // items of the kept copy (it held none before the merge).
        QStringList playlistOrder;
        // Counted over all merges into this track: if two of them each added one item to the same
        // playlist, the count is 2.
        QHash<QString, int> added;
        for (const MergeJournalEntry* m : list) {
            for (const MergeJournalEntry::Item& item : m->items) {
                if (!added.contains(item.playlist))
                    playlistOrder << item.playlist;
                ++added[item.playlist];
            }
        }
        for (const QString& playlistName : playlistOrder) {
            const int count = added.value(playlistName);
            std::vector<uint32_t> items;
            bool seen = false;
            for (const StoredPlaylist& p : store->playlists()) {
                // The journal names these playlists by name only, so letter case is ignored and
                // the first ordinary playlist that matches is the one examined.
                if (p.smart || p.special || p.master || store->string(p.name).toCaseFolded() != playlistName.toCaseFolded())
                    continue;
                seen = true;
                // A playlist's items are one run in the store's common item list; k is an index
                // into that list, which is what removedItems takes.
                for (uint32_t k = p.firstItem; k < p.firstItem + p.itemCount; ++k)
                    if (store->items()[k].track == int32_t(track))
                        items.push_back(k);
                break;
            }
            // If the merge added 2 items and the playlist holds 3 now, nothing tells which one
            // came later, so all are left and a note says so.
            if (seen && int(items.size()) == count) {
                edits.removedItems.insert(edits.removedItems.end(), items.begin(), items.end());
            } else {
                notes << QStringLiteral("The places that track %1 (%2) took over in the playlist \"%3\" were left: %4")
                             .arg(name, first.keptPid, playlistName,
                                  seen ? QStringLiteral("it holds that track %1 times now, not %2").arg(items.size()).arg(count)
                                       : QStringLiteral("the playlist is gone"));
            }
        }
    }
    return store->rewritten({}, edits);
}

// Of a music folder the deletion moved files to the Trash and nothing else: they come back to their
// places (the next scan finds them there).
UndoOutcome undoFolderDeletion(DeletionJournal& journal, UndoOutcome& outcome, const std::vector<TrackJournalEntry>& entries)
{
    outcome.files = restoreTrashedFiles(entries);
    QString error;
    // Marked undone even when some files stayed in the Trash; those are told through the status
    // and the lines of text(). A journal that cannot be written does not take back the files
    // already moved, so it only adds a note.
    if (!journal.markUndone(outcome.deletion.id, &error))
        outcome.library.skippedItems << QStringLiteral("The journal could not note the undo: %1").arg(error);
    // A deletion that moved no files counts as whole here, since 0 of 0 are back.
    const bool whole = outcome.library.skippedItems.isEmpty() && outcome.filesRestored() == int(outcome.files.size());
    outcome.status = whole ? UndoOutcome::Status::Undone : UndoOutcome::Status::UndonePartly;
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
    if (deletion.musicFolder) {
        // The path goes in last: each arg replaces the lowest marker in the text so far, so a "%2"
        // inside a path filled in earlier would be taken for a marker.
        lines << QStringLiteral("%1 of %2 files back from the Trash into the music folder %3.")
                     .arg(filesRestored())
                     .arg(files.size())
                     .arg(deletion.libraryFile);
    } else {
        QString first = QStringLiteral("%1 put back into %2").arg(tracksText(library.tracksRestored), deletion.libraryFile);
        if (!files.empty())
            first += QStringLiteral("; %1 of %2 back from the Trash").arg(filesRestored()).arg(files.size());
        lines << first + QLatin1Char('.');
    }
    if (!stillInLibrary.isEmpty())
        lines << QStringLiteral("The deletion had stopped before %1, still in the library and left as %2: %3")
                     .arg(tracksText(int(stillInLibrary.size())),
                          stillInLibrary.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                          stillInLibrary.join(QStringLiteral(", ")));
    if (library.mergedWithChanges)
        lines << QStringLiteral("The library had changed since the deletion: the tracks were merged with those changes.");
    // Besides playlist items, this list holds the notes of undoMerges and a failure to mark the
    // journal, each as a line of its own.
    lines << library.skippedItems;
    for (const FileRestoreResult& f : files) {
        if (!f.restored)
            lines << QStringLiteral("Not back from the Trash: %1 (%2)").arg(f.originalPath, f.reason);
        else if (!f.reason.isEmpty())
            lines << QStringLiteral("Back from the Trash: %1 (%2)").arg(f.originalPath, f.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

// The order of the steps carries the guarantees: the library file is saved before any file leaves
// the Trash, so a refusal leaves the Trash as it was, and the journal is marked last, so an undo
// that was refused can be tried again.
UndoOutcome undoLastDeletion(const UndoRequest& request)
{
    UndoOutcome outcome;
    DeletionJournal journal(request.stateFolder);
    const std::optional<DeletionSummary> last = journal.lastUndoable(request.libraryFile);
    if (!last)
        return outcome;
    outcome.deletion = *last;
    const std::vector<TrackJournalEntry> entries = journal.entries(last->id);
    // Without entries there is nothing to put back, and going on would mark the deletion undone
    // for nothing.
    if (entries.empty())
        return refused(outcome, QStringLiteral("the journal holds no track of the deletion"));
    if (last->musicFolder)
        return undoFolderDeletion(journal, outcome, entries);

    // A rewrite of the file still pending in this program goes first.
    if (request.writer) {
        // This has to come before the file is read: otherwise the bytes below would lack the
        // pending changes, and writing those later could replace the restored tracks.
        if (const std::optional<QString> reason = request.writer->flushNow())
            return refused(outcome, QStringLiteral("the library file could not be brought up to date: %1").arg(*reason));
    }
    const QString library = last->libraryFile;
    LibraryLock lock(library);
    // Taken before the read and held until after the save, so that no other holder of the lock can
    // change the file in between and have its changes overwritten.
    if (const std::optional<QString> reason = lock.tryLock(request.lockWaitMs))
        return refused(outcome, *reason);
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(library, &error);
    if (!bytes)
        return refused(outcome, error);
    std::vector<TrackJournalEntry> missing = entries;
    // A deletion that stopped midway may have left some of its tracks in the file, and
    // reinsertTracks refuses a persistent ID that is there. Of 5 entries with 2 still present, 3
    // stay in `missing` and 2 go to stillInLibrary. If all are present, the file is not rewritten
    // at all.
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
        // Only the merges of the tracks that go back are taken back.
        QSet<QString> goingBack;
        for (const TrackJournalEntry& e : missing)
            goingBack.insert(e.persistentId.trimmed().toUpper());
        std::vector<MergeJournalEntry> merges = journal.merges(last->id);
        std::erase_if(merges, [&](const MergeJournalEntry& m) { return !goingBack.contains(m.removedPid.trimmed().toUpper()); });
        QStringList mergeNotes;
        // The merges are taken back before the tracks go in, because reinsertTracks counts
        // positions as they were before the deletion. If a kept track K took the place of X
        // between A and B, removing K first lets X return between them; with K still there the
        // playlist would end up holding both.
        const std::optional<QByteArray> unmerged = undoMerges(*bytes, merges, mergeNotes, &error);
        if (!unmerged)
            return refused(outcome, error);
        // The file as the deletion left it, with the merges taken back, is still unchanged since.
        QByteArray digest = last->libraryDigest;
        // reinsertTracks compares the digest with the bytes it is given, and those are no longer
        // the file's own once merges are taken back. When the file had changed, the old digest is
        // passed on and the difference is reported; an empty one stays empty, meaning unknown.
        if (!digest.isEmpty() && sha256(*bytes) == digest)
            digest = sha256(*unmerged);
        const std::optional<QByteArray> restored =
            reinsertTracks(*unmerged, missing, &error, &outcome.library, digest);
        if (!restored)
            return refused(outcome, error);
        outcome.library.skippedItems << mergeNotes;
        // The copy is made only once the new bytes are ready, so a refusal above makes none, and
        // before the save, so it holds the file as it was. Without `backups` the save goes ahead
        // with no copy.
        if (request.backups && !request.backups->ensureBackup(library, &error))
            return refused(outcome, QStringLiteral("no copy of the library file could be kept: %1").arg(error));
        if (const std::optional<QString> reason = saveAtomically(library, *restored))
            return refused(outcome, QStringLiteral("the library file could not be written: %1").arg(*reason));
    }
    lock.unlock();

    // Tried for all entries, not only for `missing`: a stopped deletion may have moved a track's
    // file while the track was still in the library.
    outcome.files = restoreTrashedFiles(entries);
    if (!journal.markUndone(last->id, &error))
        outcome.library.skippedItems << QStringLiteral("The journal could not note the undo: %1").arg(error);
    const bool whole = outcome.library.skippedItems.isEmpty() && outcome.filesRestored() == int(outcome.files.size());
    outcome.status = whole ? UndoOutcome::Status::Undone : UndoOutcome::Status::UndonePartly;
    return outcome;
}

bool hasDeletionToUndo(const QString& stateFolder, const QString& libraryFile)
{
    // An empty state folder answers false before a journal is opened on it.
    return !stateFolder.isEmpty() && DeletionJournal(stateFolder).lastUndoable(libraryFile).has_value();
}

// Expects the newest deletion first: the mark "next" goes to the first one in the list that has
// tracks and is not undone.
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
        // The widths follow the header: 19, 6, 5 and 14 characters with two spaces between them. A
        // negative width aligns to the left, and "undoable, next" fills its 14 exactly.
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
