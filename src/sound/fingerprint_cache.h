// SPDX-License-Identifier: MIT
#pragma once
// The fingerprints already made, in an SQLite database (by default fingerprints.db in
// $XDG_CACHE_HOME/songsieve/), keyed by the file's device and inode and valid while its size and
// modification time stay what they were and it was listened to for as long. A file with no
// fingerprint (silent, too short, not decodable) is kept too, with its reason.

#include "sound/audio_fingerprint.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace songsieve::sound {

// What identifies a file's contents for the cache.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
};

// The identity of the file named by its bytes; none when it cannot be looked up or is no regular file.
std::optional<FileIdentity> identifyFile(const QByteArray& path);

// $XDG_CACHE_HOME/songsieve/fingerprints.db (~/.cache when the variable is not set).
QString defaultFingerprintCachePath();

class FingerprintCache {
public:
    // Opens (creating the folder and database when needed) the cache at path. A cache that cannot be
    // opened works as an empty one that keeps nothing; error() says why.
    explicit FingerprintCache(const QString& path);
    ~FingerprintCache();
    FingerprintCache(const FingerprintCache&) = delete;
    FingerprintCache& operator=(const FingerprintCache&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    QString error() const { return error_; }

    // The fingerprint kept for the file, when its size and time are still those it was made from and
    // it was made listening for listenedSeconds.
    std::optional<Fingerprint> find(const FileIdentity& file, int listenedSeconds);

    struct Entry {
        FileIdentity file;
        Fingerprint fingerprint;
    };
    // Keeps the fingerprints, in one transaction; false (error() says why) when they could not be kept.
    bool store(const std::vector<Entry>& entries, int listenedSeconds);

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr; // prepared once: a search looks up every file
    QString error_;
};

} // namespace songsieve::sound
