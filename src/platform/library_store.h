// SPDX-License-Identifier: MIT
#pragma once
// The library file as the stand-in keeps it: the file's own bytes, read once, and a compact index over
// them that holds only what the scripts ask for (per track a few texts, per playlist its name, kind and
// items) and, for each track entry and each playlist item, the byte range it takes in the file.
//
// Texts are (offset, length) spans: into the file's bytes when the decoded text is those very bytes
// (the common case), else into one arena of decoded UTF-8 text (a value holding an entity or a
// character reference, a line end written as CR LF). An entity reference that is left unexpanded is
// kept as its own text ("&n;").
//
// A rewrite copies the file's bytes and leaves out exactly the deleted entries and their playlist
// items, so everything else (BOM, line ends, entities, comments, key order, layout) stays as written.
// A store that only answers (a search) may let the bytes go once it has copied its texts
// (keepTextsOnly); it cannot rewrite or edit then, and is read again from the file for that.
//
// Reading uses libxml2's SAX2 parser without network access, without loading the DTD and without
// substituting entities: the file is outside input. libxml2 alone decides whether it is well-formed.

#include "core/track_section_split.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QLockFile;

namespace songsieve {

using TrackIndex = uint32_t;

// A text of the store. Offsets with kArenaBit set are in the arena, the others in the file's bytes.
struct TextSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
    static constexpr uint32_t kArenaBit = 0x80000000u;
};

// A byte range of the file, [begin, end).
struct ByteRange {
    uint32_t begin = 0;
    uint32_t end = 0;
};

// The values of a track entry the scripts need, by their key in the file.
enum class TrackField : uint8_t {
    TrackId,      // "Track ID"
    PersistentId, // "Persistent ID"
    Name,
    Artist,
    Album,
    TotalTime,    // "Total Time"
    BitRate,      // "Bit Rate"
    Size,
    PlayCount,    // "Play Count"
    Rating,
    DateAdded,    // "Date Added"
    Location,
    ArtworkCount, // "Artwork Count"
};
constexpr size_t kTrackFieldCount = 13;
// The key of a field as the file writes it.
QByteArrayView trackFieldKey(TrackField field);

struct StoredTrack {
    TextSpan entryKey;                            // the key of its dictionary in the track section
    std::array<TextSpan, kTrackFieldCount> fields; // the text of each value, empty when absent
    TextSpan id;                                  // Track ID trimmed, or else the entry key trimmed
    ByteRange range;                              // white space before its <key> through its </dict>
    uint16_t present = 0;                         // bit per field whose key is there
};

struct StoredPlaylistItem {
    TextSpan trackId;            // its "Track ID" text, untrimmed
    ByteRange range;             // white space before its start tag through its end tag
    int32_t track = -1;          // the track it names; -1 when none
};

struct StoredPlaylist {
    TextSpan name;
    bool smart = false;          // has "Smart Info" or "Smart Criteria"
    bool special = false;        // a folder ("Folder") or one of iTunes' own ("Distinguished Kind")
    bool master = false;         // "Master" is <true/>
    uint32_t firstItem = 0;      // its items in LibraryStore::items()
    uint32_t itemCount = 0;
};

// Changes written into the file beside the deletions, each leaving every other byte as it was.
// A value replaces the text of a track's value (the key and its element are added before the
// entry's end when the track has none); an added playlist item is a copy of an existing item of the
// same playlist, before or after it, that names another track.
struct ValueEdit {
    TrackIndex track = 0;
    TrackField field = TrackField::PlayCount;
    QByteArray text;
    bool removeKey = false; // the key and its value leave the entry instead (text unused)
};
struct ItemInsert {
    uint32_t item = 0;   // the item copied, in LibraryStore::items()
    bool after = false;  // placed after it rather than before
    TrackIndex track = 0;
};
struct StoreEdits {
    std::vector<ValueEdit> values; // one per track and field
    std::vector<ItemInsert> items; // items placed at one spot follow in this order
    std::vector<uint32_t> removedItems; // items taken out, in LibraryStore::items()
    bool empty() const { return values.empty() && items.empty() && removedItems.empty(); }
};

// Which file a store was read from, as it was then.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    uint64_t headHash = 0; // of the first 64 KiB
    bool operator==(const FileIdentity&) const = default;
};

// A persistent ID as the store compares them: trimmed and in upper case, as UTF-8.
void normalisedPersistentId(QByteArrayView text, std::string& out);

// The identity of a file now; none when it cannot be read.
std::optional<FileIdentity> identityOfFile(const QString& path);

// The one step of a save that puts bytes into the temporary file; replaced by tests to make a write
// fail. Returns what write(2) returns (and sets errno).
using WriteStep = std::function<ssize_t(int fd, const char* data, size_t size)>;

// How much of a file a store reads. An outline holds the playlists (their names and kinds; their
// items only where it could not leave them out, and then not matched to tracks) and the number of
// tracks, but no track: enough to say which playlists there are and how many tracks the library
// holds, which is all a search asks of the stand-in. It is made only of a file whose track section,
// and whatever items it leaves out, the plain check (isPlainWellFormedContent) finds well-formed, so
// that the file read whole later reads without error, as the outline promised; any other file is
// read whole at once.
enum class StoreExtent { Whole, Outline };

class LibraryStore {
public:
    LibraryStore() = default;
    LibraryStore(LibraryStore&&) noexcept = default;
    LibraryStore& operator=(LibraryStore&&) noexcept = default;

    // Reads and indexes a file; none, with the reason, when it cannot be read or is not well-formed.
    // With StoreExtent::Outline the store may be an outline (isOutline), which keeps only its texts.
    static std::optional<LibraryStore> load(const QString& path, QString* error = nullptr,
                                            const PieceReading& reading = {},
                                            StoreExtent extent = StoreExtent::Whole);
    // The same over bytes already in memory (the store has no file identity then).
    static std::optional<LibraryStore> loadBytes(QByteArray bytes, QString* error = nullptr,
                                                 const PieceReading& reading = {},
                                                 StoreExtent extent = StoreExtent::Whole);

    const QString& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }
    const QByteArray& bytes() const { return bytes_; }

    // Copies every text the index reads from the file's bytes into the arena and lets the bytes go:
    // the store answers as before with about a fifth of the memory, but can no longer rewrite the
    // file or say what can be edited in it (rewritten, canEditValue and canCopyItem need the bytes).
    // reloadIfChanged reads the file again, whole.
    void keepTextsOnly();
    bool holdsFileBytes() const { return !textsOnly_; }

    // Whether the file holds a property list dictionary (the root, or the root's first dict).
    bool hasTopDictionary() const { return hasTop_; }
    // How many pieces the track section was read in side by side; 0 when the file was read in one parse.
    size_t piecesRead() const { return piecesRead_; }
    // An outline: trackCount() is the number of track entries, but tracks() is empty, the playlists'
    // items are mostly left out, and none names a track (StoredPlaylistItem::track is -1).
    bool isOutline() const { return outline_; }
    // Whether the whole file was in memory to make the store; an outline made as the file streamed
    // past held only the bytes outside its track section.
    bool heldWholeFile() const { return heldWholeFile_; }
    size_t trackCount() const { return outline_ ? outlineTracks_ : tracks_.size(); }
    const StoredTrack& track(TrackIndex i) const { return tracks_[i]; }
    const std::vector<StoredTrack>& tracks() const { return tracks_; }
    const std::vector<StoredPlaylist>& playlists() const { return playlists_; }
    const std::vector<StoredPlaylistItem>& items() const { return items_; }

    QByteArrayView text(TextSpan span) const;
    QString string(TextSpan span) const { return QString::fromUtf8(text(span)); }
    QByteArrayView field(TrackIndex i, TrackField f) const { return text(tracks_[i].fields[size_t(f)]); }
    QString fieldString(TrackIndex i, TrackField f) const { return string(tracks_[i].fields[size_t(f)]); }

    // The tracks whose persistent ID is `pid` in any letter case, in file order.
    std::vector<TrackIndex> tracksWithPersistentId(const QString& pid) const;
    // One track per persistent ID; none, with the reason, when an ID names no track or several.
    std::optional<std::vector<TrackIndex>> resolvePersistentIds(const QStringList& pids, QString* error) const;

    // The file's bytes without the given tracks' entries and without the playlist items that name
    // them. Linear in the file: one copy per kept stretch. Needs the file's bytes (holdsFileBytes).
    QByteArray rewritten(const std::vector<TrackIndex>& deleted) const;
    // The same with the edits made as well; edits of deleted tracks and items naming them are left
    // out.
    QByteArray rewritten(const std::vector<TrackIndex>& deleted, const StoreEdits& edits) const;
    // Whether a value of the track can be written: its text is the file's own bytes, or the track
    // has no such key yet. Only Play Count, Rating and Date Added are written.
    bool canEditValue(TrackIndex track, TrackField field) const;
    // Whether an item can be copied to name another track: its Track ID is the file's own bytes.
    bool canCopyItem(uint32_t item) const;

    // Whether the file at `path` (by default the one loaded) is still the one this store read.
    bool stillCurrent(const QString& path) const;
    bool stillCurrent() const { return stillCurrent(path_); }
    // Reads the file again when it changed, or when the store kept only its texts. On failure the store
    // stays as it was.
    std::optional<QString> reloadIfChanged(bool* reloaded = nullptr);

private:
    QString path_;
    FileIdentity identity_;
    QByteArray bytes_;
    std::vector<char> arena_;
    std::vector<StoredTrack> tracks_;
    std::vector<StoredPlaylist> playlists_;
    std::vector<StoredPlaylistItem> items_;
    bool hasTop_ = false;
    bool textsOnly_ = false;
    size_t piecesRead_ = 0;
    bool outline_ = false;
    size_t outlineTracks_ = 0;
    bool heldWholeFile_ = true;

    // Parses the file's bytes into the index; false (the index left partly filled) when the pieces
    // cannot be read side by side. With StoreExtent::Outline the pieces are only checked, and the
    // store becomes an outline.
    bool readSideBySide(const PieceReading& reading, StoreExtent extent = StoreExtent::Whole);
    // Parses the file's bytes before the first track entry and after the last; false unless they
    // read cleanly and hold no track. With leaveItemsOut, as an outline reads them (what it leaves
    // out is checked on up to `threads` threads).
    bool readOutsideTrackSection(size_t entriesBegin, size_t entriesEnd, bool leaveItemsOut, unsigned threads);
    // An outline made while the file streams past, holding only the bytes outside the track
    // section; none when the file cannot be outlined so (the caller reads it whole).
    static std::optional<LibraryStore> loadOutlineStreamed(const QString& path, const PieceReading& reading);
    void clearIndex();

    friend struct StoreBuilder;
    friend std::optional<QString> removeTracksFromFile(LibraryStore&, const QStringList&, const WriteStep&);
};

// Writes `bytes` to a temporary file in the folder of `path`, syncs it and renames it over `path`,
// so that a reader finds the old file or the new one, whole; the modification date moves on even
// within the same second. None on success, else the reason (the system's text for errno) with the
// temporary file removed and `path` untouched. `written`, when given, receives the new file's
// identity.
std::optional<QString> saveAtomically(const QString& path, const QByteArray& bytes, const WriteStep& write = {},
                                      FileIdentity* written = nullptr);

// The lock that keeps two of our processes from rewriting the same library file at once: a lock
// file beside it ("<file>.lock").
class LibraryLock {
public:
    explicit LibraryLock(const QString& libraryPath);
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // None once the lock is held; else why not, naming who holds it.
    std::optional<QString> tryLock(int timeoutMs = 500);
    void unlock();
    QString lockFilePath() const;

private:
    std::unique_ptr<QLockFile> file_;
    QString path_;
};

// Removes the tracks named by persistent ID from the store's file: under the lock, reloading the
// file first when it changed since the store read it (the IDs are looked up in the file as it is
// now), then saving atomically and reading the new file. None on success, else the reason, with the
// file as it was.
std::optional<QString> removeTracksFromFile(LibraryStore& store, const QStringList& persistentIds,
                                            const WriteStep& write = {});

} // namespace songsieve
