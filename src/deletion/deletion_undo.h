// SPDX-License-Identifier: MIT
#pragma once
// Undoing a deletion from what the journal kept: the tracks' entries and playlist items go back
// into the library file's bytes, and the tracks' files come back from the Trash.
//
// An undo, as the programs run it:
//   deletion = journal.lastUndoable(library)          -- none: nothing to undo
//   backups.ensureBackup(library)                     -- before the file is rewritten
//   bytes = reinsertTracks(file's bytes, journal.entries(deletion->id), &error, &report,
//                          deletion->libraryDigest)   -- none: refused, the file stays
//   the file rewritten with bytes (atomically), then restoreTrashedFiles(the same entries)
//   journal.markUndone(deletion->id)

#include "deletion/deletion_journal.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace songsieve {

// A whole file by its exact bytes (see fileNameBytes); none, with the reason, when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error = nullptr);

// A library file read for the journal, before a deletion: each track's entry and every playlist
// item that names it, as the file holds them.
class LibraryEntries {
public:
    // None, with the reason, when the bytes are not a library file.
    static std::optional<LibraryEntries> read(QByteArray fileBytes, QString* error = nullptr);

    // The track of that persistent ID (letter case ignored) with its playlist items, by its own
    // Track ID; none when no track or several have it (such a track is not deleted).
    std::optional<TrackJournalEntry> entryOf(const QString& persistentId) const;
    // Whether a track has that persistent ID (letter case ignored).
    bool contains(const QString& persistentId) const { return byPersistentId_.contains(persistentId.trimmed().toUpper()); }

private:
    struct Track {
        qsizetype begin = 0;
        qsizetype end = 0;
        QString trackId;
    };
    QByteArray bytes_;
    QHash<QString, std::vector<Track>> byPersistentId_; // upper case
    QHash<QString, std::vector<PlaylistPlacement>> placements_; // by Track ID
};

// What reinsertTracks did besides the tracks it put back.
struct ReinsertReport {
    int tracksRestored = 0;
    int itemsRestored = 0;
    // One line for each playlist item that could not go back (its playlist is gone).
    QStringList skippedItems;
    // The library file had changed since the deletion (other tracks, playlists or items); the tracks
    // went back among those changes.
    bool mergedWithChanges = false;
    // "merged with changes made since" when mergedWithChanges, else empty.
    QString summary() const;
};

// Puts the journal's tracks back into the bytes of a library file and returns the new bytes; every
// other byte stays as it was.
//
// Each track's entry goes at the end of the track section (the first dict value of the top-level
// dict), and each of its playlist items into its playlist's "Playlist Items" at its position (or at
// the end, when the array is shorter now), with the line breaks and indentation of the entries
// around it. A playlist is found by its persistent ID, or, when it had none, by its name and index;
// an item whose playlist is gone is left out and reported. Positions are taken as those of the file
// before the deletion: the items of one playlist go back in the order of their positions.
//
// Refused, with the reason in `error`: a file without a track section, a file or a result that is
// not well-formed XML, a persistent ID (letter case ignored) or track key that is in the file again.
//
// `digestAfterDeletion` is the SHA-256 of the file as the deletion left it (empty when unknown); a
// file that no longer has it was changed since. Without it, the change is seen only where it shows
// (a playlist gone, a position past the end of its array).
std::optional<QByteArray> reinsertTracks(const QByteArray& currentFile, const std::vector<TrackJournalEntry>& entries,
                                         QString* error, ReinsertReport* report = nullptr,
                                         const QByteArray& digestAfterDeletion = QByteArray());

// What became of one file that an undo tried to take back from the Trash.
struct FileRestoreResult {
    QString persistentId;
    QString originalPath;
    QString trashedPath;
    bool restored = false;
    QString reason; // why it was refused; for a restored file, a note or empty
};

// Moves each trashed file of the entries back to its original path, never over anything: refused,
// per file, when something is at the original path now, when its folder is gone (it is not made
// again), or when the file is no longer in the Trash (or another file has its name there). The
// .trashinfo is removed once the file is back. Entries without a trashed file are left out.
//
// The move is renameat2 with RENAME_NOREPLACE; on a file system that does not offer it, a hard link
// at the original path and then the removal of the Trash's name (the link fails if anything is
// there), and only where links are not possible either, rename after checking that the place is
// free. A file that the Trash holds on another file system (it was copied there) is copied back
// beside its original path, with its mode and times, and given its name the same way; the Trash's
// copy is removed once it is back.
std::vector<FileRestoreResult> restoreTrashedFiles(const std::vector<TrackJournalEntry>& entries);

} // namespace songsieve
