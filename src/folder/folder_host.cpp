// SPDX-License-Identifier: MIT
#include "folder/folder_host.h"

#include "core/conversions.h"
#include "platform/hfs_path.h"
#include "platform/system_services.h"
#include "platform/trash.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

// Hashes the device and inode numbers followed by the path bytes, and keeps the first 8 bytes of
// the digest as 16 upper-case hex digits. Two hard links to one file share the numbers but differ
// in path, so they get separate IDs. The upper case matters: liveTrackLocked() raises the ID it
// looks for to upper case before searching.
QString folderTrackPersistentId(const FolderTrack& track)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    char numbers[16];
    // A fixed byte order keeps the ID of a given file the same whatever the machine's own order
    // is.
    qToLittleEndian<quint64>(track.stamp.device, numbers);
    qToLittleEndian<quint64>(track.stamp.inode, numbers + 8);
    hash.addData(QByteArrayView(numbers, 16));
    hash.addData(track.path);
    return QString::fromLatin1(hash.result().left(8).toHex().toUpper());
}

// The initialiser of trash_ reads options_, so options_ has to stay declared ahead of trash_ in
// the class.
FolderHost::FolderHost(FolderHostOptions options)
    : options_(std::move(options)),
      trash_(std::make_unique<Trash>(options_.trashFolder.isEmpty() ? homeTrashFolderFromEnvironment()
                                                                    : options_.trashFolder))
{
}

FolderHost::~FolderHost() = default;

// Also called while mutex_ is held (ensureScannedLocked(), the refusals in deleteFile()), so it
// must not take that lock itself. Without a log the text is dropped.
void FolderHost::logLine(const QString& text) const
{
    if (options_.log)
        options_.log->line(text);
}

// The folder is read without mutex_, which is taken only to swap the new model in, so scripts can
// still be answered from the old one meanwhile. A later scan that is cancelled, or finds the
// folder missing, leaves the earlier model as it was.
ScanResult FolderHost::scan(const std::function<void(ScanPhase, int, int)>& progress, const std::atomic<bool>* cancel)
{
    ScanOptions scanOptions;
    scanOptions.cacheFile = options_.cacheFile;
    scanOptions.threads = options_.threads;
    scanOptions.progress = progress;
    scanOptions.cancel = cancel;
    ScanResult result = scanMusicFolder(fileNameBytes(options_.folder), scanOptions);
    for (const QString& problem : result.problems)
        logLine(QStringLiteral("Music folder: %1").arg(problem));
    std::lock_guard lock(mutex_);
    if (!result.cancelled && !result.folderMissing) {
        adoptLocked(std::move(result.tracks));
        scanned_ = true;
    } else if (!scanned_) {
        // A first scan that did not end: the folder is searched as empty, rather than scanned
        // again, without a word, by the first search.
        adoptLocked({});
        scanned_ = true;
    }
    // The tracks belong to the model from here on; the caller gets only the rest of the result.
    result.tracks.clear();
    return result;
}

bool FolderHost::scanned() const
{
    std::lock_guard lock(mutex_);
    return scanned_;
}

// The caller holds mutex_, and keeps holding it for the whole scan, so other calls that need the
// model wait until it ends.
void FolderHost::ensureScannedLocked()
{
    if (scanned_)
        return;
    // A script came before the program scanned: the scan is made now, without progress.
    ScanOptions scanOptions;
    scanOptions.cacheFile = options_.cacheFile;
    scanOptions.threads = options_.threads;
    ScanResult result = scanMusicFolder(fileNameBytes(options_.folder), scanOptions);
    for (const QString& problem : result.problems)
        logLine(QStringLiteral("Music folder: %1").arg(problem));
    if (!result.folderMissing)
        adoptLocked(std::move(result.tracks));
    // Set even when the folder was missing, so that the scripts that follow do not each try a scan
    // again.
    scanned_ = true;
}

// Replaces the whole model; the caller holds mutex_. tracks_, pids_ and deleted_ run in parallel,
// and live_ and byPid_ hold indexes into them, so all must be rebuilt together. Earlier deletions
// are forgotten too: a file whose track was deleted before this call can no longer be moved by
// deleteFile().
void FolderHost::adoptLocked(std::vector<FolderTrack> tracks)
{
    tracks_ = std::move(tracks);
    const size_t n = tracks_.size();
    pids_.assign(n, QString());
    deleted_.assign(n, false);
    live_.resize(n);
    liveStale_ = false;
    byPid_.clear();
    byPid_.reserve(qsizetype(n));
    liveFiles_.clear();
    deletedFiles_.clear();
    for (size_t i = 0; i < n; ++i) {
        pids_[i] = folderTrackPersistentId(tracks_[i]);
        byPid_.insert(pids_[i], i);
        live_[i] = i;
        // Counts the tracks for each file on disk: two paths hard-linked to one inode give a count
        // of 2.
        ++liveFiles_[FileKey{tracks_[i].stamp.device, tracks_[i].stamp.inode}];
    }
}

// Counts from deleted_ and not from live_, which may still list deleted tracks until the next
// script brings it up to date.
int FolderHost::trackCount() const
{
    std::lock_guard lock(mutex_);
    size_t live = 0;
    for (bool d : deleted_)
        live += d ? 0 : 1;
    return int(live);
}

HostRecords FolderHost::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

// A deleted track is no longer found, though its entry stays in byPid_; deleting the same ID twice
// therefore fails the second time.
std::optional<size_t> FolderHost::liveTrackLocked(const QString& pid) const
{
    const auto it = byPid_.constFind(pid.trimmed().toUpper());
    if (it == byPid_.constEnd() || deleted_[*it])
        return std::nullopt;
    return *it;
}

std::optional<ScriptValue> FolderHost::run(const QString& source)
{
    const auto script = ItunesHost::parse(source);
    if (!script)
        return std::nullopt; // not a script this stand-in knows: as a script that does not compile
    // These two take mutex_ themselves, and only around their bookkeeping, so they have to be sent
    // off before the lock below is taken.
    switch (script->kind) {
    case ScriptKind::Play:
        return play(script->text);
    case ScriptKind::DeleteFile:
        return deleteFile(script->text);
    default:
        break;
    }
    std::lock_guard lock(mutex_);
    return answerLocked(*script);
}

namespace {

// Looks at the disk on each call, so a file that has gone since the scan gives a missing value and
// not its old path.
ScriptValue locationOf(const FolderTrack& track)
{
    const QString path = fileNameFromBytes(track.path);
    return fileExistsAt(path) ? ScriptValue::text(path) : ScriptValue::missing();
}

} // namespace

// Works in two steps, with mutex_ held by the caller: the first switch answers what needs no
// tracks and so never starts a scan; the second runs once the model is there and live_ is up to
// date.
std::optional<ScriptValue> FolderHost::answerLocked(const RecognisedScript& script)
{
    switch (script.kind) {
    case ScriptKind::Version:
        return ScriptValue::text(QString::fromLatin1(kFolderHostVersion));
    case ScriptKind::Stop:
        ++records_.stops;
        records_.events << QStringLiteral("stop");
        return ScriptValue::missing();
    case ScriptKind::Mute: {
        // A deletion begins: the Trash folders are looked at afresh.
        {
            // Here trashMutex_ is taken inside mutex_. deleteFile() must therefore never ask for
            // mutex_ while it holds trashMutex_, or the two could wait for each other for ever.
            std::lock_guard trashLock(trashMutex_);
            trash_->forget();
        }
        ++records_.mutes;
        records_.events << QStringLiteral("mute");
        return ScriptValue::missing();
    }
    case ScriptKind::Unmute:
        ++records_.unmutes;
        records_.events << QStringLiteral("unmute");
        return ScriptValue::missing();
    case ScriptKind::FirstUserPlaylistNames: {
        std::vector<ScriptValue> names;
        names.push_back(ScriptValue::text(QString::fromLatin1(kFolderPlaylistName)));
        return ScriptValue::list(std::move(names));
    }
    case ScriptKind::NonSmartUserPlaylistNames:
        // The one playlist is the library itself, named first.
        return ScriptValue::list({});
    default:
        break;
    }

    ensureScannedLocked();
    // Deletions only mark a track; the list is closed up here, in order. With live_ at 0, 1, 2 and
    // track 1 deleted it becomes 0, 2, so the playlist's second track is then tracks_[2].
    if (liveStale_) {
        std::erase_if(live_, [&](size_t t) { return deleted_[t]; });
        liveStale_ = false;
    }
    switch (script.kind) {
    case ScriptKind::PlaylistIndex: {
        // AppleScript's = on texts ignores case.
        const bool music = script.text.compare(QLatin1String(kFolderPlaylistName), Qt::CaseInsensitive) == 0;
        std::vector<ScriptValue> items;
        items.push_back(ScriptValue::integer(music ? 1 : -1));
        return ScriptValue::list(std::move(items));
    }
    case ScriptKind::TracksCount:
        return ScriptValue::integer(qint64(live_.size()));
    case ScriptKind::PlaylistTrackCount:
        if (script.numbers[0] != 1)
            return std::nullopt;
        return ScriptValue::integer(qint64(live_.size()));
    case ScriptKind::TrackChunk:
        return chunkLocked(script.numbers[0], script.numbers[1], script.numbers[2]);
    // An unknown or deleted ID fails the script, while a known track whose file is gone answers
    // with a missing value in the list.
    case ScriptKind::LocationByPersistentId: {
        const auto track = liveTrackLocked(script.text);
        if (!track)
            return std::nullopt;
        std::vector<ScriptValue> items;
        items.push_back(locationOf(tracks_[*track]));
        return ScriptValue::list(std::move(items));
    }
    case ScriptKind::DeleteTrack:
        return deleteTrackLocked(script.text);
    default:
        return std::nullopt;
    }
}

// Gives the tracks first to last, counted from 1 and both included: 3 to 5 reads live_[2] to
// live_[4]. When first is above last the list is empty, not an error. It reads live_ as it stands,
// so answerLocked() must have closed it up before.
std::optional<ScriptValue> FolderHost::chunkLocked(int playlist, int first, int last) const
{
    if (playlist != 1)
        return std::nullopt;
    std::vector<ScriptValue> records;
    if (first <= last) {
        // A track index outside the playlist is an error of the whole script.
        if (first < 1 || last > int(live_.size()))
            return std::nullopt;
        records.reserve(size_t(last - first + 1));
    }
    for (int i = first; i <= last; ++i) {
        const size_t index = live_[size_t(i - 1)];
        const FolderTrack& t = tracks_[index];
        const AudioFileTags& tags = t.tags;
        std::vector<ScriptValue> fields;
        // Twelve fields without names, so their order is the contract with whoever reads the
        // answer.
        fields.reserve(12);
        fields.push_back(ScriptValue::text(tags.title.isEmpty() ? nameFromFileName(t.path) : tags.title));
        fields.push_back(ScriptValue::text(tags.artist));
        fields.push_back(ScriptValue::text(tags.album));
        // An unknown duration goes out as empty text, not as a time of zero.
        fields.push_back(ScriptValue::text(tags.durationMs > 0 ? SecToTime(tags.durationMs) : QString()));
        fields.push_back(ScriptValue::integer(tags.bitRate));
        fields.push_back(ScriptValue::integer(t.stamp.size));
        fields.push_back(ScriptValue::date(encodeScriptDate(QDateTime::fromSecsSinceEpoch(t.addedSecs, Qt::UTC))));
        fields.push_back(ScriptValue::integer(std::clamp(tags.rating, 0, 100)));
        fields.push_back(ScriptValue::text(pids_[index]));
        fields.push_back(ScriptValue::integer(tags.playCount));
        fields.push_back(locationOf(t));
        // Tells only whether there is artwork: one placeholder item, or an empty list.
        std::vector<ScriptValue> artworks;
        if (tags.hasArtwork)
            artworks.push_back(ScriptValue::text(QStringLiteral("artwork 1")));
        fields.push_back(ScriptValue::list(std::move(artworks)));
        records.push_back(ScriptValue::list(std::move(fields)));
    }
    std::vector<ScriptValue> result;
    result.push_back(ScriptValue::list(std::move(records)));
    return ScriptValue::list(std::move(result));
}

// Changes the model only; the file stays on disk until deleteFile() is asked for it. Its key is
// entered in deletedFiles_, which is what lets deleteFile() accept it.
std::optional<ScriptValue> FolderHost::deleteTrackLocked(const QString& pid)
{
    const auto track = liveTrackLocked(pid);
    if (!track)
        return std::nullopt;
    deleted_[*track] = true;
    liveStale_ = true;
    const FileKey key{tracks_[*track].stamp.device, tracks_[*track].stamp.inode};
    // The entry has to go at zero, as deleteFile() only asks whether the key is present. With two
    // hard-linked tracks the first deletion takes the count from 2 to 1 and the file is still
    // refused; the second removes the key.
    if (const auto it = liveFiles_.find(key); it != liveFiles_.end() && --it->second == 0)
        liveFiles_.erase(it);
    ++deletedFiles_[key];
    records_.deletedTracks << pids_[*track];
    records_.events << QStringLiteral("deleteTrack ") + pids_[*track];
    return ScriptValue::missing();
}

// The workspace is called without mutex_, which is taken only to record a play that succeeded.
std::optional<ScriptValue> FolderHost::play(const QString& hfsPath)
{
    const QString path = posixPathFromHfs(hfsPath, options_.bootVolumeName);
    if (!options_.workspace || !fileExistsAt(path) || !options_.workspace->playFile(path))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    records_.plays << path;
    records_.events << QStringLiteral("play ") + path;
    return ScriptValue::missing();
}

// Has to come after the deletion of the file's track. The file is matched by device and inode, not
// by path, so another spelling or link of the same file gets the same verdict.
std::optional<ScriptValue> FolderHost::deleteFile(const QString& hfsPath)
{
    const QString path = posixPathFromHfs(hfsPath, options_.bootVolumeName);
    const QByteArray name = fileNameBytes(path);
    auto refuse = [&](const QString& reason) -> std::optional<ScriptValue> {
        logLine(QStringLiteral("Music folder: cannot move %1 to the Trash: %2").arg(displayFileName(path), reason));
        return std::nullopt;
    };
    struct stat st;
    QString reason;
    switch (checkFileForTrash(name, false, st, reason)) {
    case TrashCheck::Missing:
        logLine(QStringLiteral("Music folder: no file at %1").arg(displayFileName(path)));
        return std::nullopt;
    case TrashCheck::Refused:
        return refuse(reason);
    case TrashCheck::Movable:
        break;
    }
    const FileKey key{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    {
        std::lock_guard lock(mutex_);
        // Only the file of a track deleted from the folder's model, and never one that a track still
        // there names, by this path or another (a hard link).
        if (!deletedFiles_.count(key))
            return refuse(QStringLiteral("no track deleted from the music folder names it"));
        if (liveFiles_.count(key))
            return refuse(QStringLiteral("a track still in the music folder names it"));
    }
    QString error;
    std::optional<TrashedFile> trashed;
    {
        // mutex_ is free again by now, so a slow move does not hold up other scripts; trashMutex_
        // keeps the moves apart from each other and from the refresh at Mute.
        std::lock_guard trashLock(trashMutex_);
        trashed = trash_->moveToTrash(name, st, QDateTime::currentDateTime(), &error);
    }
    if (!trashed) {
        logLine(QStringLiteral("Music folder: %1").arg(error));
        return std::nullopt;
    }
    if (!options_.cacheFile.isEmpty())
        if (auto cache = ScanCache::open(options_.cacheFile))
            cache->forget(key.device, key.inode);
    std::lock_guard lock(mutex_);
    // Dropped only after a successful move: a failed one leaves the key, so the deletion can be
    // tried again, while a later file that gets the same inode number is not taken for a deleted
    // one.
    deletedFiles_.erase(key);
    records_.deletedFiles << path;
    records_.trashedAs << trashed->trashedPath;
    records_.events << QStringLiteral("deleteFile ") + path;
    // As the Finder's delete, the item in the Trash (the deletion's journal keeps where it went).
    return ScriptValue::text(trashed->trashedPath);
}

} // namespace songsieve
