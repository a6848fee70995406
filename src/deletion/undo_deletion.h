// SPDX-License-Identifier: MIT
#pragma once
// Undoing the last deletion, as both programs do it (Edit > Undo Last Deletion, songsieve-cli undo):
// the journal's newest deletion that is not undone yet has its tracks put back into the library file
// (under the library's lock, after a copy of the file is kept, saved atomically), then their files
// back from the Trash, and is marked undone. A library changed since in a way the tracks cannot go
// back into (a track with one of their persistent IDs is there again) refuses the undo and leaves
// everything as it is; other changes (a playlist gone) are merged, and said. Of a deletion that
// stopped part-way, the tracks still in the library are the ones it had not reached: they stay as
// they are, and only the others go back.

#include "deletion/deletion_journal.h"
#include "deletion/deletion_undo.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace songsieve {

class LibraryBackups;
class LibraryWriter;

struct UndoRequest {
    QString stateFolder;       // the journal's folder
    QString libraryFile;       // only a deletion of this file; empty: the newest of any library
    LibraryWriter* writer = nullptr;   // its pending rewrite is written first; may be none
    LibraryBackups* backups = nullptr; // a copy of the file is kept before it is rewritten; may be none
    int lockWaitMs = 2000;
};

struct UndoOutcome {
    enum class Status {
        Undone,        // every track and file is back
        UndonePartly,  // the tracks are back, some files or playlist items are not
        NothingToUndo,
        Refused,       // nothing changed
    };
    Status status = Status::NothingToUndo;
    DeletionSummary deletion;
    ReinsertReport library;                 // what went back into the library file
    std::vector<FileRestoreResult> files;   // each file that was in the Trash
    // Of a deletion that stopped part-way (the program ended during it): the tracks it recorded that
    // are still in the library, left as they are (their files still come back).
    QStringList stillInLibrary;
    QString reason;                         // why it was refused

    int filesRestored() const;
    // What came back and what was refused, one sentence a line.
    QString text() const;
};

UndoOutcome undoLastDeletion(const UndoRequest& request);

// Whether there is a deletion to undo (of that library, when it is given).
bool hasDeletionToUndo(const QString& stateFolder, const QString& libraryFile = QString());

// The recorded deletions, newest first, one a line under a heading: when (local time), how many
// tracks and files, whether it can be undone, and the library file.
QString deletionListText(const std::vector<DeletionSummary>& deletions);

} // namespace songsieve
