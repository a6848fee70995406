// SPDX-License-Identifier: MIT
#include "deletion/delete_proc.h"

#include "core/conversions.h"
#include "deletion/delete_summary.h"
#include "deletion/deletion_journal.h"
#include "deletion/deletion_undo.h"
#include "deletion/library_backups.h"
#include "platform/hfs_path.h"
#include "platform/script_texts.h"
#include "core/conversions.h"
#include "results/row_differences.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace songsieve {

// The record is kept only to find the row again at its removal; it is set, compared and released on
// the main thread alone. The other fields are the worker's own copies.
struct DeleteProc::Row {
    TrackRef record;
    bool checkbox = false;
    QString pid;
    QString location;
    QString name;
    bool recorded = false; // its line is in the journal
    int playCount = 0;
    int rating = 0; // stars
    QDateTime dateAdded;
    // The kept copy of the row's group, when the history is carried over to it.
    TrackRef kept;
    QString keptPid;
    QString keptName;
    int keptPlayCount = 0;
    int keptRating = 0;
    QDateTime keptDateAdded;
    TrackRef merged;         // the kept copy once it took the history over
    int mergedPlayCount = 0; // its play count then
};

// The journal of this deletion, when the platform keeps one.
struct DeleteProc::Recording {
    std::unique_ptr<DeletionJournal> journal;
    DeletionId id;
    std::optional<LibraryEntries> entries; // none for a music folder
    QString library;                       // or the music folder
    bool active() const { return journal != nullptr; }
};

DeleteProc::DeleteProc(WorkerContext context, std::shared_ptr<TrackList> list, bool isDelFile,
                       TableViewSource tableView, NotRecorded notRecorded, bool mergeHistory)
    : context(std::move(context)), list(std::move(list)), isDelFile(isDelFile), tableView(std::move(tableView)),
      notRecorded(std::move(notRecorded)), mergeHistory(mergeHistory)
{
}

void DeleteProc::runScript(const QString& source)
{
    if (context.platform.scripts)
        context.platform.scripts->run(source);
}

void DeleteProc::readRow(const TrackRef& record, size_t index, Row& row) const
{
    row.record = record;
    row.checkbox = record->checkbox;
    row.pid = record->pid;
    row.location = record->location;
    row.name = record->name;
    row.playCount = std::max(0, record->playcount.trimmed().toInt());
    row.rating = record->rating;
    row.dateAdded = record->dateaddedv;
    row.kept.reset();
    // iTunes deletes no track whose persistent ID names another too: such a copy stays, and so
    // does its history.
    if (mergeHistory && row.checkbox && !record->pidShared) {
        // No kept copy (every row marked) or one whose file is missing: nothing is carried over.
        const size_t kept = keptRowOfGroup(*list, index);
        const TrackRef& keptRecord = (*list)[kept];
        if (kept != index && !keptRecord->checkbox && !keptRecord->isdead && !keptRecord->pid.isEmpty()) {
            row.kept = keptRecord;
            row.keptPid = keptRecord->pid;
            row.keptName = keptRecord->name;
            row.keptPlayCount = std::max(0, keptRecord->playcount.trimmed().toInt());
            row.keptRating = keptRecord->rating;
            row.keptDateAdded = keptRecord->dateaddedv;
        }
    }
}

void DeleteProc::removeRow(int index, Row& row, int& walkIndex)
{
    context.channel->runOnMain([&] {
        TrackList& rows = *list;
        int at = -1;
        if (index < int(rows.size()) && rows[size_t(index)] == row.record) {
            at = index;
        } else {
            // The rows were rearranged since the row was taken: remove it where it is now.
            auto it = std::find(rows.begin(), rows.end(), row.record);
            if (it != rows.end())
                at = int(it - rows.begin());
        }
        row.record.reset();
        if (at < 0)
            return;
        std::shared_ptr<TableViewOutlet> view = tableView ? tableView() : nullptr;
        if (view)
            view->willRemoveRow(at);
        rows.erase(rows.begin() + at);
        if (view)
            view->didRemoveRow(at);
        if (at < walkIndex)
            --walkIndex;
    });
}

namespace {

// TRASH/files/NAME has its information in TRASH/info/NAME.trashinfo.
QString trashInfoPathOf(const QString& trashedPath)
{
    const QFileInfo trashed(trashedPath);
    const QString trash = QFileInfo(trashed.absolutePath()).absolutePath();
    return trash + QStringLiteral("/info/") + trashed.fileName() + QStringLiteral(".trashinfo");
}

} // namespace

QString DeleteProc::deleteFileOf(const Row& row)
{
    if (!context.platform.files || !context.platform.files->exists(row.location))
        return {};
    std::optional<ScriptValue> result;
    try {
        const QString hfsPath = hfsPathFromPosix(row.location, context.platform.bootVolumeName);
        if (context.platform.scripts)
            result = context.platform.scripts->run(scripts::deleteFile(hfsPath));
    } catch (const std::exception&) {
        result.reset();
    }
    // The track is gone from iTunes already, so its row leaves all the same; the file stays behind.
    if (!result) {
        context.platform.logLine(QStringLiteral("Could not delete file %1").arg(row.location));
        return {};
    }
    // The Finder answers with the item in the Trash.
    return result->kind() == ScriptValue::Kind::Text ? result->stringValue() : QString();
}

std::optional<QString> DeleteProc::startRecording(Recording& recording)
{
    const Platform& platform = context.platform;
    if (platform.stateFolder.isEmpty())
        return std::nullopt;
    // A music folder keeps no library file: what a deletion changes there is the files it moves to
    // the Trash, and those are what its undo brings back. Tracks deleted without their files are
    // only gone from the model (the next scan finds them again).
    if (!platform.musicFolder.isEmpty()) {
        if (!isDelFile)
            return std::nullopt;
        recording.journal = std::make_unique<DeletionJournal>(platform.stateFolder);
        recording.id = recording.journal->beginDeletion(platform.musicFolder, true);
        recording.library = platform.musicFolder;
        return std::nullopt;
    }
    if (!platform.libraryWriter)
        return std::nullopt;
    const QString library = platform.libraryWriter->libraryFilePath();
    if (library.isEmpty())
        return std::nullopt;
    // A rewrite still pending from before is written first: the file then holds what iTunes holds.
    if (const std::optional<QString> reason = platform.libraryWriter->flushNow())
        return QStringLiteral("the library file could not be brought up to date: %1").arg(*reason);
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(library, &error);
    if (!bytes)
        return error;
    recording.entries = LibraryEntries::read(*bytes, &error);
    if (!recording.entries)
        return error;
    if (platform.libraryBackups && !platform.libraryBackups->ensureBackup(library, &error))
        return QStringLiteral("no copy of the library file could be kept: %1").arg(error);
    recording.journal = std::make_unique<DeletionJournal>(platform.stateFolder);
    recording.id = recording.journal->beginDeletion(library);
    recording.library = library;
    return std::nullopt;
}

void DeleteProc::tellNotRecorded(const QString& reason)
{
    const QString text = deletionNotRecordedText(reason);
    context.platform.logLine(text);
    if (notRecorded)
        context.channel->runOnMain([&] { notRecorded(text); });
}

namespace {

// The text of a key's value in a track entry as the file writes it; none when the entry has no such key.
std::optional<QByteArray> entryValueText(const QByteArray& entry, const char* key)
{
    const QRegularExpression pattern(QStringLiteral("<key>%1</key>\\s*<(integer|date|string)>([^<]*)</\\1>")
                                         .arg(QString::fromLatin1(key)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(entry));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(2).toUtf8();
}

} // namespace

bool DeleteProc::mergeIntoKept(Row& row, Recording& recording)
{
    ScriptRunner* scripts = context.platform.scripts.get();
    if (!scripts)
        return false;
    auto failed = [&](const QString& what) {
        context.platform.logLine(QStringLiteral("Could not carry the %1 of track %2 (%3) over to %4 (%5); it was not deleted")
                                     .arg(what, row.name, row.pid, row.keptName, row.keptPid));
        return false;
    };
    // The playlists first, while the copy is still in them: the kept copy goes where the copy is,
    // the last place first so that the earlier places stay where they were.
    const auto places = scripts->run(scripts::playlistPlaces(row.pid, row.keptPid));
    if (!places)
        return failed(QStringLiteral("playlists"));
    const ScriptValue& list = places->item(1);
    if (list.numberOfItems() > 0 && !sharedPlaylistNames) {
        const auto names = scripts->run(scripts::nonSmartUserPlaylistNames());
        if (!names)
            return failed(QStringLiteral("playlists"));
        QStringList seen, shared;
        for (const ScriptValue& name : names->items()) {
            const QString folded = name.stringValue().toCaseFolded();
            (seen.contains(folded) ? shared : seen) << folded;
        }
        sharedPlaylistNames = shared;
    }
    std::vector<std::pair<QString, std::vector<int>>> placements;
    for (int p = 1; p <= list.numberOfItems(); ++p) {
        const ScriptValue& place = list.item(p);
        const QString playlist = place.item(1).stringValue();
        // iTunes would take the first playlist of that name, which may be another one.
        if (sharedPlaylistNames->contains(playlist.toCaseFolded()))
            return failed(QStringLiteral("place in the playlist \"%1\", a name that more playlists have,").arg(playlist));
        std::vector<int> positions;
        for (int k = 1; k <= place.item(2).numberOfItems(); ++k)
            positions.push_back(place.item(2).item(k).int32Value());
        std::sort(positions.begin(), positions.end(), std::greater<>());
        placements.emplace_back(playlist, std::move(positions));
    }
    int playCount = row.keptPlayCount;
    if (row.playCount > 0)
        playCount = int(std::min<qint64>(qint64(row.keptPlayCount) + row.playCount, INT32_MAX));
    // What the kept copy was, on disk before anything of it changes, so that an undo can take it back.
    if (recording.active()) {
        MergeJournalEntry merge;
        merge.removedPid = row.pid;
        merge.keptPid = row.keptPid;
        if (const std::optional<TrackJournalEntry> kept = recording.entries ? recording.entries->entryOf(row.keptPid) : std::nullopt) {
            merge.playCount = entryValueText(kept->entryBytes, "Play Count");
            merge.rating = entryValueText(kept->entryBytes, "Rating");
            merge.dateAdded = entryValueText(kept->entryBytes, "Date Added");
        } else {
            return failed(QStringLiteral("history (its values could not be recorded)"));
        }
        merge.leftPlayCount = playCount;
        merge.leftRatingStars = std::max(row.rating, row.keptRating);
        const bool earlier = row.dateAdded.isValid() && (!row.keptDateAdded.isValid() || row.dateAdded < row.keptDateAdded);
        merge.leftDateAdded = earlier ? row.dateAdded : row.keptDateAdded;
        merge.playsTaken = playCount - row.keptPlayCount;
        for (const auto& [playlist, positions] : placements)
            for (int position : positions)
                merge.items.push_back({playlist, position});
        QString error;
        if (!recording.journal->recordMerge(recording.id, merge, &error)) {
            context.platform.logLine(deletionNotRecordedText(error));
            return failed(QStringLiteral("history"));
        }
    }
    for (const auto& [playlist, positions] : placements)
        for (int position : positions)
            if (position < 1 || !scripts->run(scripts::duplicateToPlaylist(row.keptPid, playlist, position)))
                return failed(QStringLiteral("place in the playlist \"%1\"").arg(playlist));
    if (row.playCount > 0) {
        if (!scripts->run(scripts::setPlayedCount(row.keptPid, playCount)))
            return failed(QStringLiteral("play count"));
    }
    // The rows hold stars: a higher one is written as its rating, a lower one never lowers the kept copy's.
    int rating = row.keptRating;
    if (row.rating > row.keptRating) {
        if (!scripts->run(scripts::setRating(row.keptPid, row.rating * 20)))
            return failed(QStringLiteral("rating"));
        rating = row.rating;
    }
    QDateTime added = row.keptDateAdded;
    if (row.dateAdded.isValid() && (!added.isValid() || row.dateAdded < added)) {
        // Not every library lets the date be set; the copy goes all the same.
        const QDateTime local = row.dateAdded.toLocalTime();
        if (scripts->run(scripts::setDateAdded(row.keptPid, local.date().year(), local.date().month(), local.date().day(),
                                               local.time().msecsSinceStartOfDay() / 1000)))
            added = row.dateAdded;
        else
            context.platform.logLine(QStringLiteral("Could not set the date added of track %1 (%2)").arg(row.keptName, row.keptPid));
    }
    row.mergedPlayCount = playCount;
    context.channel->runOnMain([&] {
        row.kept->playcount = QString::number(playCount);
        row.kept->rating = rating;
        if (added != row.kept->dateaddedv) {
            row.kept->dateaddedv = added;
            row.kept->dateadded = dateAddedText(added);
        }
        row.merged = row.kept;
        row.kept.reset();
    });
    return true;
}

void DeleteProc::main()
{
    MessageChannel& channel = *context.channel;
    const auto postFinal = [&] { channel.post(isCancelled() ? msg::deleteCancel : msg::deleteFinish); };

    int n = 0;
    channel.runOnMain([&] { n = int(list->size()); });
    if (n == 0) {
        postFinal();
        return;
    }

    Recording recording;
    if (const std::optional<QString> reason = startRecording(recording)) {
        tellNotRecorded(*reason);
        postFinal();
        return;
    }

    std::vector<Row> chunk;
    std::vector<int> at; // each chunk row's index when it was taken
    const auto releaseChunk = [&] {
        channel.runOnMain([&] {
            for (Row& r : chunk) {
                r.record.reset();
                r.kept.reset();
                r.merged.reset();
            }
        });
        chunk.clear();
        at.clear();
    };
    const auto keep = [&](const Row& r) {
        if (recording.active() && r.recorded)
            recording.journal->recordKept(recording.id, r.pid);
    };
    bool walkedAll = false;
    bool stopped = false;
    runScript(scripts::mute());
    try {
        int i = 0;
        int visited = 0;
        bool leftEarly = false;
        while (visited < n && !leftEarly && !stopped) {
            // The next marked rows, read on the main thread in one go.
            bool reachedEnd = false;
            channel.runOnMain([&] {
                while (int(chunk.size()) < kChunk && visited < n) {
                    if (i < 0 || i >= int(list->size())) {
                        reachedEnd = true;
                        return;
                    }
                    ++visited;
                    const TrackRef& record = (*list)[size_t(i)];
                    if (record->checkbox) {
                        Row r;
                        r.record = record;
                        r.checkbox = true;
                        r.pid = record->pid;
                        r.location = record->location;
                        r.name = record->name;
                        chunk.push_back(std::move(r));
                        at.push_back(i);
                    }
                    ++i;
                }
            });
            if (isCancelled()) {
                leftEarly = true;
                break;
            }
            // Recorded, and on disk, before any of them goes.
            if (recording.active() && !chunk.empty()) {
                for (Row& r : chunk) {
                    std::optional<TrackJournalEntry> entry =
                        recording.entries ? recording.entries->entryOf(r.pid) : TrackJournalEntry{r.pid, {}, {}, {}};
                    if (!entry)
                        continue; // iTunes does not delete it either: its ID names no track or several
                    if (isDelFile)
                        entry->filePath = r.location;
                    recording.journal->record(recording.id, *entry);
                    r.recorded = true;
                }
                QString error;
                if (!recording.journal->flush(&error)) {
                    tellNotRecorded(error);
                    stopped = true;
                    break;
                }
            }
            int removed = 0;
            for (size_t k = 0; k < chunk.size(); ++k) {
                Row& r = chunk[k];
                if (isCancelled()) {
                    leftEarly = true;
                    for (size_t rest = k; rest < chunk.size(); ++rest)
                        keep(chunk[rest]);
                    break;
                }
                // Marking goes on meanwhile: a row unmarked since the chunk was taken stays. Its
                // group's kept copy is read now too, as the marks stand.
                bool stillMarked = false;
                channel.runOnMain([&] {
                    stillMarked = r.record && r.record->checkbox;
                    if (!stillMarked || !mergeHistory)
                        return;
                    const TrackList& rows = *list;
                    size_t index = size_t(at[k] - removed);
                    if (index >= rows.size() || rows[index] != r.record) {
                        const auto it = std::find(rows.begin(), rows.end(), r.record);
                        index = it == rows.end() ? rows.size() : size_t(it - rows.begin());
                    }
                    if (index < rows.size())
                        readRow(r.record, index, r);
                });
                if (!stillMarked) {
                    keep(r);
                    continue;
                }
                if (r.kept && !mergeIntoKept(r, recording)) {
                    channel.runOnMain([&] { r.kept.reset(); });
                    keep(r);
                    continue;
                }
                if (!context.platform.scripts || !context.platform.scripts->run(scripts::deleteTrack(r.pid))) {
                    // iTunes did not delete it: the row stays, still marked, and is not counted.
                    context.platform.logLine(QStringLiteral("Could not delete track %1 (%2)").arg(r.name, r.pid));
                    // Its plays stay its own: the kept copy does not count them twice.
                    if (r.merged && r.mergedPlayCount != r.keptPlayCount && context.platform.scripts
                        && context.platform.scripts->run(scripts::setPlayedCount(r.keptPid, r.keptPlayCount)))
                        channel.runOnMain([&] { r.merged->playcount = QString::number(r.keptPlayCount); });
                    channel.runOnMain([&] { r.merged.reset(); });
                    keep(r);
                    continue;
                }
                if (isDelFile) {
                    const QString trashed = deleteFileOf(r);
                    if (recording.active() && r.recorded && !trashed.isEmpty())
                        recording.journal->recordFileTrashed(recording.id, r.pid, r.location, trashed,
                                                             trashInfoPathOf(trashed));
                }
                channel.runOnMain([&] { r.merged.reset(); });
                removeRow(at[k] - removed, r, i);
                ++removed;
                channel.post(msg::deleteAddCount);
            }
            releaseChunk();
            if (reachedEnd)
                break;
        }
        walkedAll = !leftEarly && !stopped;
    } catch (...) {
        releaseChunk();
        runScript(scripts::unmute());
        postFinal();
        throw;
    }
    releaseChunk();
    runScript(scripts::unmute());
    if (recording.active()) {
        // What the file holds now, so that an undo can tell whether it was changed since.
        QString error;
        if (recording.entries && !context.platform.libraryWriter->flushNow()) {
            if (const std::optional<QByteArray> bytes = readWholeFile(recording.library, &error))
                recording.journal->recordLibraryWritten(recording.id, *bytes);
        }
        if (!recording.journal->finish(recording.id, &error))
            context.platform.logLine(deletionNotRecordedText(error));
        if (context.platform.libraryBackups && !recording.journal->prune(context.platform.libraryBackups->kept()))
            context.platform.logLine(QStringLiteral("The deletion journal could not be pruned"));
    }
    if (walkedAll)
        channel.post(msg::deleteValidity);
    postFinal();
}

} // namespace songsieve
