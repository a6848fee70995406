// SPDX-License-Identifier: MIT
#pragma once
// The deletion worker: deletes every marked row's track from iTunes (and its file, when asked) and
// removes the row from the result list, muting the sound output meanwhile.
//
// The list is the controller's result rows, which the main thread keeps reading (drawing the table)
// and writing (marking) while this runs. The worker therefore never touches the list or its records
// itself: it reads each row on the main thread (a snapshot of the mark, the persistent ID and the
// location), runs the scripts on its own thread, and hands each removal back to the main thread,
// where the table view is told about it before and after.
//
// When the platform keeps a journal (a state folder and a library writer with its file), every
// track is recorded before it goes: the marked rows are taken a chunk at a time, their entries read
// from the library file are written to the journal and flushed to disk, and only then are their
// delete scripts run; where each file went in the Trash is added as it goes. Before the first track
// goes, a copy of the library file is kept. When the journal or the copy cannot be written, nothing
// more is deleted and the reason is told.

#include "app/app_controller.h"
#include "app/outlets.h"
#include "core/operation.h"
#include "core/track_record.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace songsieve {

class DeleteProc : public Operation {
public:
    // Gives the table view to tell about a removal; called on the main thread only. May be empty, or
    // return null, when there is no view to keep in step.
    using TableViewSource = std::function<std::shared_ptr<TableViewOutlet>()>;

    // initWithList:delFile:
    // Told on the main thread why the deletion stopped unrecorded.
    using NotRecorded = std::function<void(const QString& reason)>;

    // With `mergeHistory`, before a copy goes the kept copy of its group (its first unmarked row,
    // when its file is there) takes over its play count (added), its rating (when higher), its date
    // added (when earlier) and its places in the playlists the kept copy is not in.
    DeleteProc(WorkerContext context, std::shared_ptr<TrackList> list, bool isDelFile,
               TableViewSource tableView = {}, NotRecorded notRecorded = {}, bool mergeHistory = false);

    // How many marked rows are recorded together before their tracks go.
    static constexpr int kChunk = 500;

    void main() override;

private:
    struct Row; // what the worker keeps of the row it is deleting
    struct Recording;

    void removeRow(int index, Row& row, int& walkIndex);
    QString deleteFileOf(const Row& row);
    void runScript(const QString& source);
    std::optional<QString> startRecording(Recording& recording);
    void tellNotRecorded(const QString& reason);
    // On the main thread: the row's values and, when the history is carried over, its group's kept copy.
    void readRow(const TrackRef& record, size_t index, Row& row) const;
    bool mergeIntoKept(Row& row, Recording& recording);

    WorkerContext context;
    std::shared_ptr<TrackList> list;
    bool isDelFile;
    TableViewSource tableView;
    NotRecorded notRecorded;
    bool mergeHistory = false;
    // The playlist names iTunes holds more than once (in any letter case), asked once per deletion:
    // a place in such a playlist cannot be named surely.
    std::optional<QStringList> sharedPlaylistNames;
};

} // namespace songsieve
