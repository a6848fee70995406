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

// "12 songs would keep no copy." ("1 song would ..."); empty for none.
QString noCopyLeftText(int songs);

// A deletion that went through every row, with some tracks that iTunes did not delete:
// "2 of the 5 marked tracks could not be deleted from iTunes (the log file names them)."
QString notDeletedText(int failed, int marked);

// A deletion stopped before its end:
// "Stopped: 3 of 5 marked tracks deleted; the rest were not attempted."
QString deletionStoppedText(int deleted, int marked);

// A deletion that could not be recorded for undoing, and so stopped before its next tracks:
// "The deletion could not be recorded so that it can be undone: REASON. Nothing more was deleted."
QString deletionNotRecordedText(const QString& reason);

// What the confirmation says can be undone, and how.
QString undoHintText();
// The console's words for the same, before it asks and after a deletion:
// "\"songsieve-cli undo\" puts them back: the tracks into the library, their files from the Trash."
QString consoleUndoHintText();

} // namespace songsieve
