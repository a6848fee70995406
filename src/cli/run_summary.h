// SPDX-License-Identifier: MIT
#pragma once
// The paragraph a command ends with on standard error, and the log file's place said with a label.

#include "cli/console_outlets.h"
#include "core/track_record.h"
#include "platform/platform.h"

#include <QString>
#include <memory>
#include <set>

namespace songsieve::cli {

// The result rows in one sentence, with the songs that would keep no copy once the marked rows are
// deleted: "64 groups, 171 tracks, 107 copies marked (412.3 MB); 3 songs would keep no copy."
// The size is that of the marked tracks' files, in the size text of the table; it is left out when
// nothing is marked.
QString resultSummaryText(const TrackList& rows);

// How a deletion ended: "105 deleted, 98 files moved to the Trash, 2 not deleted." The files are
// counted only when they were to go too (filesTrashed not negative), the tracks left only when there
// are some: "not attempted" when the deletion was stopped before them. (The alert before has said why,
// in full.)
QString deletionSummaryText(int deleted, int notDeleted, int filesTrashed = -1, bool stopped = false);

// The line after a deletion's summary that says how to take it back (files only when some went to the
// Trash): "songsieve-cli undo puts the deleted tracks back into the library and their files back
// from the Trash."
QString undoHintText(bool filesTrashed, bool musicFolder = false); // empty: nothing to say

// What a dry run of a deletion found: "Dry run, nothing changed: 4 would be deleted, 3 files would be
// moved to the Trash, 1 would not be deleted." (the files only when they were to go too, filesToTrash
// not negative; the tracks iTunes would keep only when there are some).
QString dryRunSummaryText(int toDelete, int filesToTrash = -1, int notDeleted = 0);

// The removed tracks whose file was there before the deletion and is gone now.
int filesGoneSince(const TrackList& removed, const std::set<QString>& filesBefore);

// A log that says the log file's place on the console as "Log: PATH" (unless the console is quiet)
// instead of logging the bare path; every other line goes to `log`.
class LabelledLogPath : public Log {
public:
    LabelledLogPath(std::shared_ptr<Log> log, std::shared_ptr<ConsoleStream> console, QString logPath);
    void line(const QString& text) override;

private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<ConsoleStream> console_;
    QString logPath_;
    bool said_ = false;
};

} // namespace songsieve::cli
