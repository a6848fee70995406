// SPDX-License-Identifier: MIT
#pragma once
// What earlier scans read from music files, in an SQLite file: one row per file, by device and inode,
// valid while the file's size and modification time are those it had when it was read. The row's
// values are one blob (its layout in scan_cache.cpp).

#include "folder/audio_tags.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    // lowest bits), each part in the order of device and inode. A row keeps its texts as the file
    // holds them (UTF-8): the tags are made only for the files the scan finds, on the scan's threads.
    struct Rows {
        static constexpr int kParts = 4;
        struct Row {
            FileStamp stamp;
            qint64 durationMs = 0;
            qint64 playCount = 0;
            std::uint32_t titleAt = 0;    // in the part's titles
            std::uint32_t titleBytes = 0;
            std::uint32_t artist = 0;     // in the part's shared texts
            std::uint32_t album = 0;
            std::int32_t bitRate = 0;
            std::int16_t rating = 0;
            bool hasArtwork = false;
        };
        struct Part {
            std::vector<Row> rows;
            std::string titles;           // every row's title, one after another
            std::vector<QString> shared;  // the artists and albums, each once
        };
        Part parts[kParts];
        const Row* find(std::uint64_t device, std::uint64_t inode) const;
        AudioFileTags tags(const Row& row) const;
        void clear();
    };
    bool loadAll(Rows& rows, QString* error = nullptr);
    // How many rows there are (0 when that cannot be read).
    size_t rowCount();

    // Writes (or replaces) these rows, all in one transaction.
    bool store(const std::vector<CachedFile>& files, QString* error = nullptr);
    // Forgets one file (one moved to the Trash).
    bool forget(std::uint64_t device, std::uint64_t inode);

private:
    ScanCache(sqlite3* db, QString file);
    bool setUp(QString* error);
    bool insertRows(const std::vector<CachedFile>& files, QString* error);
    bool loadPart(int part, Rows::Part& rows, QString* error);
    sqlite3* db_;
    QString file_;
};

} // namespace songsieve
