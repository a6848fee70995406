// SPDX-License-Identifier: MIT
#include "deletion/delete_proc.h"

#include "platform/hfs_path.h"
#include "platform/script_texts.h"
#include "core/conversions.h"
#include "results/row_differences.h"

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

DeleteProc::DeleteProc(WorkerContext context, std::shared_ptr<TrackList> list, bool isDelFile,
                       TableViewSource tableView, bool mergeHistory)
    : context(std::move(context)), list(std::move(list)), isDelFile(isDelFile), tableView(std::move(tableView)),
      mergeHistory(mergeHistory)
{
}

void DeleteProc::runScript(const QString& source)
{
    if (context.platform.scripts)
        context.platform.scripts->run(source);
}

bool DeleteProc::takeRow(int index, Row& row)
{
    bool taken = false;
    context.channel->runOnMain([&] {
        row.record.reset();
        if (index < 0 || index >= int(list->size()))
            return;
        row.record = (*list)[size_t(index)];
        row.checkbox = row.record->checkbox;
        row.pid = row.record->pid;
        row.location = row.record->location;
        row.name = row.record->name;
        row.playCount = std::max(0, row.record->playcount.trimmed().toInt());
        row.rating = row.record->rating;
        row.dateAdded = row.record->dateaddedv;
        row.kept.reset();
        // iTunes deletes no track whose persistent ID names another too: such a copy stays, and
        // so does its history.
        if (mergeHistory && row.checkbox && !row.record->pidShared) {
            // No kept copy (every row marked) or one whose file is missing: nothing is carried over.
            const size_t kept = keptRowOfGroup(*list, size_t(index));
            const TrackRef& keptRecord = (*list)[kept];
            if (kept != size_t(index) && !keptRecord->checkbox && !keptRecord->isdead && !keptRecord->pid.isEmpty()) {
                row.kept = keptRecord;
                row.keptPid = keptRecord->pid;
                row.keptName = keptRecord->name;
                row.keptPlayCount = std::max(0, keptRecord->playcount.trimmed().toInt());
                row.keptRating = keptRecord->rating;
                row.keptDateAdded = keptRecord->dateaddedv;
            }
        }
        taken = true;
    });
    return taken;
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

void DeleteProc::deleteFileOf(const Row& row)
{
    if (!context.platform.files || !context.platform.files->exists(row.location))
        return;
    bool deleted = false;
    try {
        const QString hfsPath = hfsPathFromPosix(row.location, context.platform.bootVolumeName);
        deleted = context.platform.scripts && context.platform.scripts->run(scripts::deleteFile(hfsPath)).has_value();
    } catch (const std::exception&) {
        deleted = false;
    }
    // The track is gone from iTunes already, so its row leaves all the same; the file stays behind.
    if (!deleted)
        context.platform.logLine(QStringLiteral("Could not delete file %1").arg(row.location));
}

bool DeleteProc::mergeIntoKept(Row& row)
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
        for (int position : positions)
            if (position < 1 || !scripts->run(scripts::duplicateToPlaylist(row.keptPid, playlist, position)))
                return failed(QStringLiteral("place in the playlist \"%1\"").arg(playlist));
    }
    int playCount = row.keptPlayCount;
    if (row.playCount > 0) {
        playCount = int(std::min<qint64>(qint64(row.keptPlayCount) + row.playCount, INT32_MAX));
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

    Row row;
    bool walkedAll = false;
    runScript(scripts::mute());
    try {
        int i = 0;
        bool leftEarly = false;
        for (int pass = 0; pass < n; ++pass) {
            if (!takeRow(i, row))
                break; // no row left at i (or the program is quitting)
            if (isCancelled()) {
                leftEarly = true;
                break;
            }
            if (!row.checkbox) {
                ++i;
                continue;
            }
            if (row.kept && !mergeIntoKept(row)) {
                channel.runOnMain([&] { row.kept.reset(); });
                ++i;
                continue;
            }
            if (!context.platform.scripts || !context.platform.scripts->run(scripts::deleteTrack(row.pid))) {
                // iTunes did not delete it: the row stays, still marked, and is not counted.
                context.platform.logLine(QStringLiteral("Could not delete track %1 (%2)").arg(row.name, row.pid));
                // Its plays stay its own: the kept copy does not count them twice.
                if (row.merged && row.mergedPlayCount != row.keptPlayCount
                    && context.platform.scripts->run(scripts::setPlayedCount(row.keptPid, row.keptPlayCount)))
                    channel.runOnMain([&] { row.merged->playcount = QString::number(row.keptPlayCount); });
                channel.runOnMain([&] { row.merged.reset(); });
                ++i;
                continue;
            }
            if (isDelFile)
                deleteFileOf(row);
            channel.runOnMain([&] { row.merged.reset(); });
            removeRow(i, row, i);
            channel.post(msg::deleteAddCount);
        }
        walkedAll = !leftEarly;
    } catch (...) {
        channel.runOnMain([&] {
            row.record.reset();
            row.kept.reset();
            row.merged.reset();
        });
        runScript(scripts::unmute());
        postFinal();
        throw;
    }
    channel.runOnMain([&] { row.record.reset(); });
    runScript(scripts::unmute());
    if (walkedAll)
        channel.post(msg::deleteValidity);
    postFinal();
}

} // namespace songsieve
