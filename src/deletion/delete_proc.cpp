// SPDX-License-Identifier: MIT
#include "deletion/delete_proc.h"

#include "platform/hfs_path.h"
#include "platform/script_texts.h"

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
};

DeleteProc::DeleteProc(WorkerContext context, std::shared_ptr<TrackList> list, bool isDelFile,
                       TableViewSource tableView)
    : context(std::move(context)), list(std::move(list)), isDelFile(isDelFile), tableView(std::move(tableView))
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
            if (!context.platform.scripts || !context.platform.scripts->run(scripts::deleteTrack(row.pid))) {
                // iTunes did not delete it: the row stays, still marked, and is not counted.
                context.platform.logLine(QStringLiteral("Could not delete track %1 (%2)").arg(row.name, row.pid));
                ++i;
                continue;
            }
            if (isDelFile)
                deleteFileOf(row);
            removeRow(i, row, i);
            channel.post(msg::deleteAddCount);
        }
        walkedAll = !leftEarly;
    } catch (...) {
        channel.runOnMain([&] { row.record.reset(); });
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
