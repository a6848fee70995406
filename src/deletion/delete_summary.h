// SPDX-License-Identifier: MIT
#pragma once
// What a deletion of the marked rows would leave, and how it ended, in the words that the
// confirmation sheet, the alerts and the console program all use.

#include "core/track_record.h"

#include <QString>
#include <vector>

namespace songsieve {

// The first row of every group (a run of rows with equal "gid") whose rows are all marked: the
// songs that would keep no copy once the marked tracks are deleted.
std::vector<TrackRef> groupsWithEveryRowMarked(const TrackList& rows);

// The indexes of every row of those groups, ascending.
std::vector<int> rowsOfGroupsWithEveryRowMarked(const TrackList& rows);

// "12 songs would keep no copy." ("1 song would ..."); empty for none.
QString noCopyLeftText(int songs);

// The marked rows and the size of their files, in bytes.
struct MarkedTotals {
    int tracks = 0;
    qint64 bytes = 0;
};
MarkedTotals markedTotals(const TrackList& rows);

// A count with the thousands grouped as the user's language groups them ("12,345" in English, and in
// English where the language is the plain C one).
QString countText(qint64 count);

// "3 marked tracks, 12.3 MB in all." ("1 marked track, 4.1 MB."); the size in the table's size text.
QString markedTotalsText(const MarkedTotals& totals);

// What a finished or stopped deletion did, counted by the controller from the marked rows at its start.
struct DeletionTally {
    int marked = 0;     // rows marked when it started
    int deleted = 0;    // of them, deleted from iTunes (their rows are gone)
    bool files = false; // the files were to go to the Trash too
    int trashed = 0;    // deleted tracks whose file was there and is gone now
    int noFile = 0;     // deleted tracks that had no file to move
    int fileKept = 0;   // deleted tracks whose file is still there
    bool stopped = false;
    bool musicFolder = false; // the library is a music folder: its tracks leave the folder, not iTunes
};

// The summary after a deletion, for instance "Deleted 5 tracks from iTunes: 3 files moved to the
// Trash, 1 had no file, 1 could not be moved. To undo: Edit ▸ Undo Last Deletion."
QString deletionReportText(const DeletionTally& tally);

// A deletion that went through every row, with some tracks that iTunes did not delete:
// "2 of the 5 marked tracks could not be deleted from iTunes (the log file names them)." (from
// the music folder, when the library is one).
QString notDeletedText(int failed, int marked, bool musicFolder = false);

// A deletion stopped before its end:
// "Stopped: 3 of 5 marked tracks deleted; the rest were not attempted."
QString deletionStoppedText(int deleted, int marked);

// A deletion that could not be recorded for undoing, and so stopped before its next tracks:
// "The deletion could not be recorded so that it can be undone: REASON. Nothing more was deleted."
QString deletionNotRecordedText(const QString& reason);

} // namespace songsieve
