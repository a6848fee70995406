// SPDX-License-Identifier: MIT
#pragma once
// Scanning a music folder: every music file under it (by its name's extension; hidden files and
// folders and symbolic links left out), its tags read on several threads at once, or taken from the
// scan cache when the file has not changed since an earlier scan read it.

#include "folder/audio_tags.h"
#include "folder/scan_cache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace songsieve {

// One music file of the folder, as a track.
struct FolderTrack {
    QByteArray path;         // absolute, in its exact bytes
    FileStamp stamp;
    qint64 addedSecs = 0;    // the file's birth time, or its modification time where none is known
    AudioFileTags tags;      // the title empty when the tags hold none
    bool tagsRead = true;    // false: the file could not be read (named from its file name)
};

enum class ScanPhase { Listing, Reading };

struct ScanOptions {
    QString cacheFile;        // empty: no cache
    int threads = 0;          // 0: one per processor
    // Called now and then from the scanning thread: files listed so far (Listing, total 0), or files
    // read or found in the cache of the total (Reading).
    std::function<void(ScanPhase phase, int done, int total)> progress;
    const std::atomic<bool>* cancel = nullptr; // set: the scan stops soon, with what it has
};

struct ScanResult {
    std::vector<FolderTrack> tracks; // in path order
    QStringList problems;            // one line per file or folder that could not be read
    int filesRead = 0;               // files opened to read their tags
    int cacheHits = 0;               // files taken from the cache
    bool cancelled = false;
    bool folderMissing = false;      // the folder is not there, or no folder
};

// The music files' name endings this scan takes, in lower case, without the dot.
const QStringList& musicFileExtensions();

ScanResult scanMusicFolder(const QByteArray& folder, const ScanOptions& options);

// The track's name when its tags hold no title: the file name without its extension.
QString nameFromFileName(const QByteArray& path);

} // namespace songsieve
