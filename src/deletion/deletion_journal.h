// SPDX-License-Identifier: MIT
#pragma once
// The deletion journal: what each deletion took out of a library, written down before it is taken,
// so that the deletion can be undone.
//
// The journal is one file of JSON lines, "deletions.jsonl", in the program's state folder
// ($XDG_STATE_HOME/songsieve). Every line is one compact JSON object with "v": 1 (the format),
// "deletion" (the id that groups the lines of one deletion), "kind" and "time" (UTC, ISO 8601):
//   "track"    one deleted track: the library file, its persistent ID, its whole entry as it stood
//              in the file, every playlist item it had, and its file's path; of a music folder
//              searched in place of a library: the folder as "library", "folder": true, the
//              track's persistent ID and its file (no entry, no playlist items);
//   "trashed"  its file has gone to the Trash: where, and the .trashinfo beside it;
//   "kept"     the track was not deleted after all (iTunes kept it): it is not put back;
//   "merged"   before a track's history went over to its group's kept copy: the kept copy's play
//              count, rating and date added as the file wrote them (absent: no such key), the play
//              count, rating (stars) and date added the merge leaves it, the plays it takes over,
//              and the playlist items it adds;
//   "written"  the library file was rewritten without the tracks: the SHA-256 of its new bytes;
//   "finished" the deletion ran to its end;
//   "undone"   the deletion was undone.
// The file is only ever appended to. File paths are kept as base64 of their bytes ("...Bytes")
// beside a readable UTF-8 text, since a file name need not be UTF-8; the entry and item bytes are
// kept as base64. A line that does not read (the program stopped while writing it) is skipped and
// counted.
//
// Writing, as the delete worker does it, one chunk of tracks at a time:
//   id = beginDeletion(library)
//   for each chunk (say 500 tracks):
//       record(id, entry) for every track of the chunk      -- kept in memory
//       flush()                                             -- written and on disk; stop if it fails
//       delete the chunk's tracks; for each file moved:
//           recordFileTrashed(id, pid, original, trashed, info)
//   finish(id)
// The rule is: every track's line is flushed before the delete script for that track runs. A
// "trashed" line is written at once (a stopped program does not lose it) and reaches the disk with
// the next flush() or finish().
//
// One journal object is for one thread; several programs may append to the same file.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace songsieve {

using DeletionId = QString;

// One item of a playlist that held the track.
struct PlaylistPlacement {
    QString playlistPersistentId; // its "Playlist Persistent ID"; empty when it has none
    QString playlistName;         // its "Name", to find it by when it has no persistent ID
    int playlistIndex = -1;       // its index among the library's playlists, from 0
    int position = -1;            // the item's index in the playlist's "Playlist Items", from 0
    QByteArray itemBytes;         // the item's "<dict>...</dict>", exactly as in the file
};

// One deleted track. Positions and bytes are those of the library file as it stood before the
// deletion began.
struct TrackJournalEntry {
    QString persistentId;
    QByteArray entryBytes; // its "<key>...</key>...<dict>...</dict>" in the track section, exactly
    std::vector<PlaylistPlacement> playlists;
    QString filePath; // the track's file (non-UTF-8 bytes as U+DC80+byte); empty when it has none

    // Read back from the journal:
    QDateTime time;
    QString trashedPath; // empty unless the file went to the Trash
    QString infoPath;
    // The device and inode the trashed file had when it went there, when they were known, so that
    // an undo does not take back another file that came to have the same name in the Trash.
    std::optional<quint64> trashedDevice;
    std::optional<quint64> trashedInode;
};

// What carrying a deleted track's history over did to the copy that stays. Written, and on disk,
// before the scripts that change the kept copy run.
struct MergeJournalEntry {
    QString removedPid;
    QString keptPid;
    // The kept copy's values as the library file wrote them before; none when it had no such key.
    std::optional<QByteArray> playCount;
    std::optional<QByteArray> rating;
    std::optional<QByteArray> dateAdded;
    qint64 leftPlayCount = 0; // its play count once the merge is done
    int leftRatingStars = 0;  // its rating then, in stars
    QDateTime leftDateAdded;  // its date added then; invalid when it has none
    qint64 playsTaken = 0;    // the removed track's plays added to it
    struct Item {
        QString playlist; // by name: the merge refuses playlists whose name another one has too
        int position = 0; // from 1, as the script placed it
    };
    std::vector<Item> items;
};

struct DeletionSummary {
    DeletionId id;
    QDateTime time; // of its first line
    QString libraryFile;  // or the music folder
    bool musicFolder = false; // of a music folder's files: an undo takes them back from the Trash only
    int trackCount = 0;
    int filesTrashed = 0;
    QByteArray libraryDigest; // SHA-256 of the library file as the deletion left it; empty if unknown
    bool finished = false; // false: the program stopped during the deletion
    bool undone = false;
};

class DeletionJournal {
public:
    // `folder` is the state folder (see folderFor); it is made, 0700, when the first line is
    // written. `clock` gives the time of each line (UTC); by default the system's.
    explicit DeletionJournal(QString folder, std::function<QDateTime()> clock = {});
    ~DeletionJournal(); // writes out what is still kept in memory, and closes the file

    DeletionJournal(const DeletionJournal&) = delete;
    DeletionJournal& operator=(const DeletionJournal&) = delete;

    // $XDG_STATE_HOME/songsieve, or HOME/.local/state/songsieve when XDG_STATE_HOME is empty or
    // not an absolute path. The callers read the two variables.
    static QString folderFor(const QString& xdgStateHome, const QString& home);
    static QString folderFromEnvironment();

    QString folder() const { return folder_; }
    QString journalFile() const; // folder/deletions.jsonl

    // Writing. `libraryFile` (or the music folder, with `musicFolder`) is made absolute. Nothing is
    // written until the first record.
    DeletionId beginDeletion(const QString& libraryFile, bool musicFolder = false);
    // Keeps the track's line in memory until the next flush().
    void record(const DeletionId& id, const TrackJournalEntry& entry);
    // Writes the kept lines and waits until they are on disk (fsync). False, with the reason, when
    // the journal cannot be written: then nothing recorded since the last flush may be deleted.
    bool flush(QString* error = nullptr);
    // After the track's file went to the Trash: written at once, on disk with the next flush.
    bool recordFileTrashed(const DeletionId& id, const QString& persistentId, const QString& originalPath,
                           const QString& trashedPath, const QString& infoPath, QString* error = nullptr);
    // The track recorded was not deleted after all (its delete script failed): written at once.
    bool recordKept(const DeletionId& id, const QString& persistentId, QString* error = nullptr);
    // Before the kept copy takes a track's history over: written and flushed at once.
    bool recordMerge(const DeletionId& id, const MergeJournalEntry& merge, QString* error = nullptr);
    // The library file has been rewritten without the tracks: what it holds now, so that an undo
    // can tell whether it was changed since.
    bool recordLibraryWritten(const DeletionId& id, const QByteArray& fileBytes, QString* error = nullptr);
    // The deletion has ended: its last lines are written and flushed.
    bool finish(const DeletionId& id, QString* error = nullptr);
    // Notes that the deletion was undone, so that it is not offered again. False when it is not in
    // the journal or already undone.
    bool markUndone(const DeletionId& id, QString* error = nullptr);

    // Once a library has more than twice `keep` deletions in the journal: keeps the lines of the
    // newest `keep` deletions of each library and of every deletion not yet finished by this object
    // (the file is written anew beside the old one and renamed over it).
    bool prune(int keep, QString* error = nullptr);

    // Reading (the file as it is now).
    std::vector<DeletionSummary> deletions() const; // newest first
    // The newest deletion that is not undone, of `libraryFile` when that is given.
    std::optional<DeletionSummary> lastUndoable(const QString& libraryFile = QString()) const;
    // Its tracks in the order they were recorded, each with where its file went.
    std::vector<TrackJournalEntry> entries(const DeletionId& id) const;
    // Its merges in the order they were recorded.
    std::vector<MergeJournalEntry> merges(const DeletionId& id) const;
    // Lines skipped by the last reading because they did not read (a torn last line, most often).
    int ignoredLines() const { return ignoredLines_; }

private:
    struct Line;
    // Which lines are read whole (their kind and deletion as written); the others give only those
    // and their time. None: every line.
    using LineFilter = std::function<bool(QByteArrayView kind, QByteArrayView id)>;
    std::vector<Line> readLines(const LineFilter& parse = {}) const;
    bool appendKept(bool sync, QString* error);
    bool openFile(QString* error);
    QDateTime now() const;

    QString folder_;
    std::function<QDateTime()> clock_;
    int fd_ = -1;
    QByteArray kept_;                // lines not yet written
    QHash<DeletionId, QString> libraries_; // the library file of each deletion begun here
    QSet<DeletionId> folders_;             // those of them that are of a music folder
    quint32 counter_ = 0;
    mutable int ignoredLines_ = 0;
    mutable QByteArray lastRead_; // the file as the last reading found it
};

} // namespace songsieve
