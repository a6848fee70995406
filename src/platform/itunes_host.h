// SPDX-License-Identifier: MIT
#pragma once
// The stand-in for iTunes and the Finder on this machine. It answers the program's own script texts,
// and nothing else, from a library model loaded from a library XML file; deleting tracks rewrites
// that file a little later, as iTunes does; deleting files moves them to the desktop Trash.

#include "platform/platform.h"
#include "platform/library_store.h"
#include "platform/scripting.h"

#include <QHash>
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace songsieve {

class Trash;

// The kinds of script the host understands, one per text of src/platform/script_texts.h. Their
// names (scriptKindName) are those of the functions that build the texts.
enum class ScriptKind {
    Version,
    PlaylistIndex,
    TracksCount,
    FirstUserPlaylistNames,
    NonSmartUserPlaylistNames,
    Stop,
    PlaylistTrackCount,
    TrackChunk,
    LocationByPersistentId,
    Play,
    Mute,
    Unmute,
    DeleteTrack,
    DeleteFile,
    SetPlayedCount,
    SetRating,
    SetDateAdded,
    PlaylistPlaces,
    DuplicateToPlaylist,
};
QString scriptKindName(ScriptKind kind);
std::optional<ScriptKind> scriptKindFromName(const QString& name);

// How the host misbehaves, for trying the program's reactions.
enum class HostFault {
    None,
    Silent,     // no script yields a result
    Slow,       // every answer comes after slowDelayMs
    FailScript, // the scripts of one kind (failingScript) yield no result
};
QString hostFaultName(HostFault fault);
std::optional<HostFault> hostFaultFromName(const QString& name);

struct HostOptions {
    QString libraryFile;                     // the model's file; rewritten after deletions
    QString version = QStringLiteral("12.9.5.5");
    QString bootVolumeName = QStringLiteral("Macintosh HD");
    int rewriteDelayMs = 2000;               // 0 or less: rewritten before the delete script returns
    HostFault fault = HostFault::None;
    ScriptKind failingScript = ScriptKind::Version;
    int slowDelayMs = 1000;
    QString trashFolder;                     // the Trash folder (holding files/ and info/)
    std::shared_ptr<Workspace> workspace;    // receives play; none: play yields no result
    std::shared_ptr<Log> log;                // the host's own diagnostics; may be none
    bool keepScriptTexts = true;             // HostRecords::scripts (the programs leave it off)
    int lockWaitMs = 2000;                   // how long a rewrite waits for another process's lock
    WriteStep writeStep;                     // puts the rewrite's bytes into the file; tests make it fail
    // The library's folders mapped to folders here: the locations it answers and the files it keeps
    // are the files here. The library file keeps its own locations.
    std::shared_ptr<LibraryFiles> libraryFiles;
    bool loadInBackground = false;           // read the library on a thread of its own; every answer
                                             // that needs it waits for it
    bool keepFileBytes = false;              // keep the file's bytes from the first reading (a deletion
                                             // follows); else only the texts until the first change
    PieceReading reading;                    // how a large library file is read; tests make pieces small
};

// What the host was asked to do, for tests.
struct HostRecords {
    QStringList scripts;         // every text received, recognised or not
    QStringList events;          // "mute", "unmute", "stop", "play PATH", "deleteTrack PID", "deleteFile PATH"
    int mutes = 0;
    int unmutes = 0;
    int stops = 0;
    QStringList plays;           // POSIX paths handed to the workspace
    QStringList deletedTracks;   // persistent IDs
    QStringList deletedFiles;    // POSIX paths moved to the Trash
    QStringList trashedAs;       // where each of them went
    QStringList changes;         // "playedCount PID N", "rating PID N", "dateAdded PID DATE", "duplicate PID NAME POSITION"
};

// Why the host could not load its library: the file (empty when none is set) and the reason, in one
// line (the system's or libxml2's words).
struct LibraryLoadError {
    QString file;
    QString reason;
};
// What the programs tell the user, in one line: "The library file FILE could not be read: REASON", or
// that no library file is set.
QString libraryLoadErrorText(const LibraryLoadError& error);

// A script text recognised as one of the system's: its kind and its placeholders' values (a string
// literal's content unescaped; the integers in order). Every stand-in answering these texts reads
// them so.
struct RecognisedScript {
    ScriptKind kind;
    QString text;
    std::array<int, 4> numbers{};
    QString text2; // the second string of a script that has two
};

class ItunesHost : public ScriptRunner, public LibraryWriter, public LibraryReadiness {
public:
    explicit ItunesHost(HostOptions options);
    ~ItunesHost() override; // writes a pending rewrite first

    std::optional<ScriptValue> run(const QString& source) override;

    // Writes a pending rewrite of the library file now. Safe from any thread.
    void flush();
    bool rewritePending() const;

    std::optional<QString> cannotRewriteReason() override;
    std::optional<QString> flushNow() override;
    std::optional<QString> lastRewriteError() override;
    QString libraryFilePath() override;
    int rewritesDone() const;
    // How often the library file was read again because it had changed.
    int reloads() const;

    // Whether the library is still being read (loadInBackground). Never waits.
    bool isLoading() const override { return loading_.load(std::memory_order_acquire); }
    // Waits until the library is read.
    void waitUntilLoaded() const;

    // Whether the library file was read whole. A host whose file could not be read (or that was given
    // none) is an iTunes that does not answer: no script yields a result, and the file is never written.
    bool libraryLoaded() const;
    // Why the library could not be loaded; none when it was.
    std::optional<LibraryLoadError> loadError() const;
    int trackCount() const;
    // Whether the tracks themselves are read. Until the first script that needs them (or a change), a
    // large plain library file is held as an outline: its playlists and the number of its tracks,
    // all a search asks for.
    bool tracksRead() const;

    HostRecords records() const;
    void clearRecords();

    // The fault modes can change while the host runs.
    void setFault(HostFault fault, ScriptKind failingScript = ScriptKind::Version, int slowDelayMs = 1000);

    // Which of the system's scripts a text is; none for any other text.
    static std::optional<ScriptKind> recognise(const QString& source);
    // The same with the placeholders' values.
    static std::optional<RecognisedScript> parse(const QString& source);

private:
    struct Playlist;
    using Parsed = RecognisedScript;
    struct KeptFiles;

    std::optional<ScriptValue> answer(const Parsed& parsed);
    std::optional<ScriptValue> answerChunk(int playlist, int first, int last);
    std::optional<ScriptValue> deleteTrackLocked(const QString& pid);
    std::optional<ScriptValue> setValueLocked(const QString& pid, TrackField field, const QByteArray& text,
                                              const QString& record);
    std::optional<ScriptValue> playlistPlacesLocked(const QString& removedPid, const QString& keptPid);
    std::optional<ScriptValue> duplicateLocked(const QString& pid, const QString& playlistName, int position);
    std::optional<ScriptValue> changeAndWrite(const Parsed& parsed);
    StoreEdits editsLocked() const;
    QString valueTextLocked(TrackIndex track, TrackField field) const;
    std::optional<ScriptValue> deleteFile(const QString& hfsPath);
    std::optional<ScriptValue> play(const QString& hfsPath);
    void loadLibrary();
    // The "Locked" functions are called with mutex_ held.
    void adoptStoreLocked(LibraryStore store);
    // An outline when `extent` allows it and the file's bytes are not kept.
    std::optional<LibraryStore> loadStoreLocked(QString* error, StoreExtent extent = StoreExtent::Outline) const;
    std::optional<QString> reloadIfChangedLocked();
    std::optional<QString> holdFileBytesLocked();
    // Reads the tracks when the store is an outline; none when they are there, else why not.
    std::optional<QString> readTracksLocked();
    std::optional<QString> readWholeAgainLocked();
    static bool needsTracks(const Parsed& parsed);
    bool changeAllowedLocked();
    void refreshIfChanged();
    std::vector<TrackIndex> liveTracksWithPidLocked(const QString& pid) const;
    void markDeletedLocked(TrackIndex track);
    QString trackPidLocked(TrackIndex track) const;
    void scheduleRewrite();
    void writerLoop();
    void writeNow();
    void logLine(const QString& text) const;
    void buildKeptFilesLocked();
    void startDeletionRun();

    HostOptions options_;

    mutable std::mutex mutex_; // the model, the records, the fault settings
    bool loaded_ = false;
    std::optional<LibraryLoadError> loadError_; // set once, by the constructor
    LibraryStore store_;
    // Until the first change the store keeps only its texts (a search needs no more); the first
    // change reads the file again, whole, and from then on every store read keeps the file's bytes.
    bool keepFileBytes_ = false;
    FileIdentity fileIdentity_;      // the library file as this host last read or wrote it
    std::vector<bool> deleted_;      // per track of store_
    std::vector<TrackIndex> deletedIndices_; // the tracks of store_ deleted, written or not
    size_t live_ = 0;                // tracks not deleted
    uint64_t deletions_ = 0;         // moves on with every deletion and every new store
    std::vector<uint32_t> pidTable_; // track index + 1 by persistent ID in upper case; 0: free
    std::vector<std::unique_ptr<Playlist>> playlists_; // playlist 1 is the library
    QStringList pendingPids_;        // deleted, not yet written, in the order deleted
    // Values set and playlist items added since store_ was read, in the order made; the first
    // ...Written_ of each are in the file already.
    struct ValueChange {
        TrackIndex track;
        TrackField field;
        QByteArray text;
        QString pid;
    };
    struct AddedItem {
        uint32_t anchor; // the file's item it is placed beside
        bool after;
        TrackIndex track;
    };
    std::vector<ValueChange> valueChanges_;
    size_t valueChangesWritten_ = 0;
    std::vector<AddedItem> addedItems_;
    size_t addedItemsWritten_ = 0;
    QHash<quint64, QByteArray> changedValues_; // the latest text by track * 16 + field
    QStringList unresolved_;         // why some of them cannot be written to the file as it is now
    int reloads_ = 0;
    HostRecords records_;
    std::unique_ptr<KeptFiles> kept_; // the files of the tracks not deleted, by device and inode

    std::mutex trashMutex_; // the Trash, one file at a time
    std::unique_ptr<Trash> trash_;

    // The deferred rewrite.
    std::mutex writeMutex_; // one writer at a time, snapshots written in order; taken before mutex_
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point deadline_;
    int rewrites_ = 0;
    std::optional<QString> rewriteError_; // why the last rewrite failed, with mutex_ held
    std::thread writer_;

    // The background load.
    std::atomic<bool> loading_{false};
    mutable std::mutex loadMutex_;
    mutable std::condition_variable loadDone_;
    std::thread loader_;
};

} // namespace songsieve
