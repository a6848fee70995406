// SPDX-License-Identifier: MIT
#pragma once
// The stand-in for an iTunes whose library is a music folder: it answers the same script texts as
// the iTunes stand-in, from a scan of the folder's files, as an iTunes old enough to be read through
// scripts. Its one playlist, "Music", holds every music file of the folder. Deleting a track takes it
// out of the model (the file stays); deleting a track's file moves it to the Trash.

#include "folder/folder_scan.h"
#include "platform/itunes_host.h"
#include "platform/platform.h"
#include "platform/scripting.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace songsieve {

class Trash;

struct FolderHostOptions {
    QString folder;        // the music folder (a path as fileNameFromBytes holds it)
    QString cacheFile;     // the scan cache; empty: none
    QString trashFolder;   // the home Trash; empty: $XDG_DATA_HOME/Trash
    QString bootVolumeName = QStringLiteral("Macintosh HD");
    int threads = 0;       // tag-reading threads; 0: one per processor
    std::shared_ptr<Workspace> workspace; // receives play; none: play yields no result
    std::shared_ptr<Log> log;
};

// The version this stand-in reports: below 10, so the program reads the tracks through scripts.
inline constexpr const char* kFolderHostVersion = "9.2.1";
// The name of its one playlist.
inline constexpr const char* kFolderPlaylistName = "Music";

// A track's persistent ID: 16 hexadecimal digits of a SHA-1 over its file's device, inode and path,
// the same in every scan while the file stays where it is.
QString folderTrackPersistentId(const FolderTrack& track);

class FolderHost : public ScriptRunner {
public:
    explicit FolderHost(FolderHostOptions options);
    ~FolderHost() override;

    // Scans the folder (again) and, unless cancelled, answers from what it found from then on; after
    // a cancelled (or failed) first scan it answers as for an empty folder. The result holds no
    // tracks: those are the host's. A script that needs the tracks before any scan scans first.
    ScanResult scan(const std::function<void(ScanPhase, int, int)>& progress = {},
                    const std::atomic<bool>* cancel = nullptr);
    bool scanned() const;

    std::optional<ScriptValue> run(const QString& source) override;

    int trackCount() const; // tracks not deleted
    QString folder() const { return options_.folder; }
    HostRecords records() const;

private:
    struct FileKey {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const FileKey&) const = default;
    };
    struct FileKeyHash {
        size_t operator()(const FileKey& k) const { return std::hash<std::uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device); }
    };

    // The "Locked" functions are called with mutex_ held.
    void ensureScannedLocked();
    void adoptLocked(std::vector<FolderTrack> tracks);
    std::optional<size_t> liveTrackLocked(const QString& pid) const;
    std::optional<ScriptValue> answerLocked(const RecognisedScript& script);
    std::optional<ScriptValue> chunkLocked(int playlist, int first, int last) const;
    std::optional<ScriptValue> deleteTrackLocked(const QString& pid);
    std::optional<ScriptValue> deleteFile(const QString& hfsPath);
    std::optional<ScriptValue> play(const QString& hfsPath);
    void logLine(const QString& text) const;

    FolderHostOptions options_;
    mutable std::mutex mutex_;
    bool scanned_ = false;
    std::vector<FolderTrack> tracks_;
    std::vector<QString> pids_;
    std::vector<bool> deleted_;
    std::vector<size_t> live_; // indexes of the tracks not deleted, in path order
    bool liveStale_ = false;   // live_ still lists tracks deleted since
    QHash<QString, size_t> byPid_; // upper-case persistent ID to track
    std::unordered_map<FileKey, int, FileKeyHash> liveFiles_;    // tracks not deleted, per file
    std::unordered_map<FileKey, int, FileKeyHash> deletedFiles_; // tracks deleted, per file
    HostRecords records_;

    std::mutex trashMutex_;
    std::unique_ptr<Trash> trash_;
};

} // namespace songsieve
