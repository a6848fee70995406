// SPDX-License-Identifier: MIT
#pragma once
// What earlier scans read from music files, in an SQLite file: one row per file, by device and inode,
// valid while the file's size and modification time are those it had when it was read.

#include "folder/audio_tags.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace songsieve {

// A file as the scan saw it: which file it is, and the two values that say it has not changed.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // nanoseconds since 1970
    bool operator==(const FileStamp&) const = default;
};

struct CachedFile {
    FileStamp stamp;
    AudioFileTags tags;
};

// $XDG_CACHE_HOME/songsieve/folder-scan.sqlite (or ~/.cache/... when XDG_CACHE_HOME is not set).
QString defaultScanCacheFile();

class ScanCache {
public:
    // Opens (and makes, with its folder) the cache file; none, with the reason, when it cannot.
    static std::unique_ptr<ScanCache> open(const QString& file, QString* error = nullptr);
    ~ScanCache();
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

    // Every row, for the scan to look its files up in: read in a few parts at once (by the inode's
    // lowest bits), each part in the order of device and inode.
    struct Rows {
        static constexpr int kParts = 4;
        std::vector<CachedFile> parts[kParts];
        const CachedFile* find(std::uint64_t device, std::uint64_t inode) const;
        void clear();
    };
    bool loadAll(Rows& rows, QString* error = nullptr);

    // Writes (or replaces) these rows, all in one transaction.
    bool store(const std::vector<CachedFile>& files, QString* error = nullptr);
    // Forgets one file (one moved to the Trash).
    bool forget(std::uint64_t device, std::uint64_t inode);

private:
    ScanCache(sqlite3* db, QString file);
    bool loadPart(int part, std::vector<CachedFile>& rows, QString* error);
    sqlite3* db_;
    QString file_;
};

} // namespace songsieve
