// SPDX-License-Identifier: MIT
#include "folder/folder_scan.h"

#include "core/conversions.h"
#include "core/parallel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace songsieve {

namespace {

// Finds the music files under a folder and gives each its tags, reading just those whose stamp in
// the cache does not match. listFolderTree lists folders on a pool of threads while another thread
// loads the cache; scanMusicFolder then matches the two and has a second pool read the rest.
// Meanwhile the calling thread reports progress and stores finished batches. Tracks come out in
// byte order of their paths. Both pools watch the cancel flag, and a cancelled scan returns no
// tracks, though tags already read still go to the cache.
QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool isMusicFileName(const char* name)
{
    // Only the last ending counts. A name that starts with its only dot, or ends in a dot, has
    // none.
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name || dot[1] == '\0')
        return false;
    // Without a QString per file: the ending in lower case, compared as bytes.
    char extension[8];
    size_t n = 0;
    for (const char* c = dot + 1; *c; ++c) {
        // Room for seven characters and the terminator; a longer ending is refused, so a longer
        // one added to musicFileExtensions would never match unless this buffer grew too.
        if (n + 1 >= sizeof extension)
            return false;
        extension[n++] = char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    extension[n] = '\0';
    // Built once, on first use. The language makes this initialisation safe among the listing
    // threads that call here at the same time.
    static const std::vector<QByteArray> known = [] {
        std::vector<QByteArray> list;
        for (const QString& e : musicFileExtensions())
            list.push_back(e.toLatin1());
        return list;
    }();
    for (const QByteArray& e : known)
        if (std::strcmp(e.constData(), extension) == 0)
            return true;
    return false;
}

// Times before 1970 work too, as the nanoseconds count forward from the second: -1 s and 500000000
// ns give -500000000.
qint64 nanoseconds(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

struct Listed {
    QByteArray path;
    FileStamp stamp;
    qint64 addedSecs = 0;
};

// What a listing thread keeps from one folder to the next: the entries of the folder it lists.
struct ListingScratch {
    struct Entry {
        std::uint64_t inode;
        std::uint32_t nameAt; // in names, ending in a NUL
        bool maybeMusic;
    };
    std::vector<Entry> entries;
    std::string names;
};

// The music files and the subfolders of one folder (its path ending in '/'); what cannot be listed
// goes to `problems`. The subfolders' paths end in '/' too.
void listOneFolder(const QByteArray& folder, std::vector<Listed>& files, std::vector<QByteArray>& subfolders,
                   QStringList& problems, ListingScratch& scratch)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        const QByteArray shown = folder.size() > 1 ? folder.chopped(1) : folder;
        problems << QStringLiteral("The folder %1 cannot be read: %2").arg(displayFileName(fileNameFromBytes(shown)), systemError(err));
        return;
    }
    scratch.entries.clear();
    scratch.names.clear();
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Hidden files and folders (".", "..", a Trash, a player's own data) are not the music.
        if (name[0] == '.')
            continue;
        if (entry->d_type == DT_LNK)
            continue;
        const bool maybeMusic = isMusicFileName(name);
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && !maybeMusic)
            continue;
        scratch.entries.push_back({entry->d_ino, std::uint32_t(scratch.names.size()), maybeMusic});
        scratch.names.append(name);
        scratch.names.push_back('\0');
    }
    // Each file looked at in the order of its inode rather than the directory's own (hashed) order:
    // the file system keeps its inodes in that order, so that the look-ups go through them as they
    // lie (a tenth quicker here with every inode in memory; from a disk, the reads go forward).
    std::sort(scratch.entries.begin(), scratch.entries.end(),
              [](const ListingScratch::Entry& a, const ListingScratch::Entry& b) { return a.inode < b.inode; });
    for (const ListingScratch::Entry& e : scratch.entries) {
        const char* name = scratch.names.data() + e.nameAt;
        const bool maybeMusic = e.maybeMusic;
        // Made at its size: the growth `folder + name` leaves would double a path's memory and put
        // it among the blocks the allocator is slowest to free.
        const qsizetype nameSize = qsizetype(std::strlen(name));
        QByteArray path(folder.size() + nameSize, Qt::Uninitialized);
        std::memcpy(path.data(), folder.constData(), size_t(folder.size()));
        std::memcpy(path.data() + folder.size(), name, size_t(nameSize));
        struct statx st;
        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
            const int err = errno;
            problems << QStringLiteral("%1 cannot be read: %2").arg(displayFileName(fileNameFromBytes(path)), systemError(err));
            continue;
        }
        if (S_ISDIR(st.stx_mode)) {
            subfolders.push_back(std::move(path) + '/');
            continue;
        }
        if (!S_ISREG(st.stx_mode) || !maybeMusic)
            continue;
        Listed l;
        l.path = std::move(path);
        l.stamp.device = std::uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)); // as stat(2) gives it
        l.stamp.inode = st.stx_ino;
        l.stamp.size = qint64(st.stx_size);
        l.stamp.modifiedNs = nanoseconds(st.stx_mtime);
        l.addedSecs = (st.stx_mask & STATX_BTIME) ? qint64(st.stx_btime.tv_sec) : qint64(st.stx_mtime.tv_sec);
        files.push_back(std::move(l));
    }
    ::closedir(dir);
}

bool byPath(const Listed& a, const Listed& b) { return a.path < b.path; }

// A folder as listed: its files and its subfolders, each in path order. A subfolder's files all
// begin with its path and its '/', so that path with the '/' stands for all of them among the
// folder's own files: the folders, walked depth first in that order, give every file in path order.
struct ListedFolder {
    QByteArray path; // ending in '/'
    std::vector<Listed> files;
    std::vector<ListedFolder*> subfolders;
};

// Every folder under the root, listed on several threads at once (a scan of an unchanged folder is
// mostly this: one statx per file). Each folder stays where it is in `folders` once there.
struct ListedTree {
    std::deque<ListedFolder> folders; // the root first
    size_t files = 0;
};

// `listed` counts the files listed so far, as each folder's are.
ListedTree listFolderTree(const QByteArray& root, int threads, const ScanOptions& options, QStringList& problems,
                          std::atomic<int>& listed)
{
    ListedTree tree;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ListedFolder>& folders = tree.folders; // only grows, under the mutex
    folders.push_back(ListedFolder{root.endsWith('/') ? root : root + '/', {}, {}});
    std::vector<ListedFolder*> pending{&folders.front()};
    int busy = 0;       // folders being listed
    std::atomic<int> running{threads};
    auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };
    auto work = [&] {
        QStringList myProblems;
        std::vector<QByteArray> subfolders;
        ListingScratch scratch;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !pending.empty() || busy == 0 || cancelled(); });
            if (pending.empty() || cancelled())
                break; // nothing left to list, and nobody listing who could find more
            ListedFolder* folder = pending.back();
            pending.pop_back();
            ++busy;
            lock.unlock();
            listOneFolder(folder->path, folder->files, subfolders, myProblems, scratch);
            std::sort(folder->files.begin(), folder->files.end(), byPath);
            std::sort(subfolders.begin(), subfolders.end());
            listed.fetch_add(int(folder->files.size()), std::memory_order_relaxed);
            lock.lock();
            --busy;
            folder->subfolders.reserve(subfolders.size());
            for (auto& path : subfolders) {
                folders.push_back(ListedFolder{std::move(path), {}, {}});
                folder->subfolders.push_back(&folders.back());
                pending.push_back(&folders.back());
            }
            subfolders.clear();
            changed.notify_all();
        }
        --running;
        problems << myProblems;
        changed.notify_all();
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(100));
            if (options.progress && running > 0) {
                lock.unlock();
                options.progress(ScanPhase::Listing, listed.load(), 0);
                lock.lock();
            }
            if (cancelled())
                changed.notify_all();
        }
    }
    for (auto& t : pool)
        t.join();
    problems.sort();
    tree.files = size_t(listed.load());
    return tree;
}

// The listed files as tracks, in path order: depth first, each folder's files and, between them
// where their paths place them, its subfolders' files. `tracks` may hold blank tracks already (made
// while the folder was listed); they are filled first, and the count set to the files'.
void placeInPathOrder(ListedTree& tree, std::vector<FolderTrack>& tracks)
{
    size_t placed = 0;
    auto place = [&](Listed&& file) {
        if (placed == tracks.size())
            tracks.emplace_back();
        FolderTrack& t = tracks[placed++];
        t.path = std::move(file.path);
        t.stamp = file.stamp;
        t.addedSecs = file.addedSecs;
    };
    tracks.reserve(tree.files);
    struct Place {
        ListedFolder* folder;
        size_t file = 0;
        size_t subfolder = 0;
    };
    std::vector<Place> stack{Place{&tree.folders.front()}};
    while (!stack.empty()) {
        Place& at = stack.back();
        ListedFolder& f = *at.folder;
        const bool fileLeft = at.file < f.files.size();
        const bool folderLeft = at.subfolder < f.subfolders.size();
        if (!fileLeft && !folderLeft) {
            std::vector<Listed>().swap(f.files);
            stack.pop_back();
        } else if (fileLeft && (!folderLeft || f.files[at.file].path < f.subfolders[at.subfolder]->path)) {
            place(std::move(f.files[at.file++]));
        } else {
            ListedFolder* next = f.subfolders[at.subfolder++];
            stack.push_back(Place{next}); // `at` is not used after this
        }
    }
    tracks.resize(placed);
}

} // namespace

// The endings are in lower case and without a dot, the form isMusicFileName compares with.
const QStringList& musicFileExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("m4b"), QStringLiteral("m4p"),
        QStringLiteral("mp4"), QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("spx"), QStringLiteral("wav"),
        QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("wma"), QStringLiteral("asf"),
        QStringLiteral("ape"), QStringLiteral("wv"), QStringLiteral("mpc"), QStringLiteral("alac"),
    };
    return extensions;
}

// A title for a file without one: "/m/a.b.mp3" gives "a.b". A dot in first place is kept, so a
// name is never cut down to nothing.
QString nameFromFileName(const QByteArray& path)
{
    QByteArray base = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = base.lastIndexOf('.');
    if (dot > 0)
        base.truncate(dot);
    return displayFileName(fileNameFromBytes(base));
}

ScanResult scanMusicFolder(const QByteArray& folderIn, const ScanOptions& options)
{
    ScanResult result;
    QByteArray folder = folderIn;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat st;
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.folderMissing = true;
        return result;
    }
    auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

    const int threads = threadsOrOnePerCore(options.threads);

    // The cache is read while the folder is listed. Its count of rows is a hint of how many files
    // the folder holds (a folder scanned before mostly holds the files it held then).
    std::unique_ptr<ScanCache> cache;
    ScanCache::Rows cached;
    QString cacheError;
    std::atomic<size_t> rowsHint{0};
    std::thread cacheReader;
    if (!options.cacheFile.isEmpty())
        cacheReader = std::thread([&] {
            cache = ScanCache::open(options.cacheFile, &cacheError);
            if (!cache)
                return;
            rowsHint.store(cache->rowCount(), std::memory_order_relaxed);
            if (!cache->loadAll(cached, &cacheError))
                cached.clear();
        });
    // As many blank tracks made as files have been listed, on a thread of their own while the
    // listing goes on: making them is fresh memory, page by page, which would otherwise wait for
    // the listing's end. Room for them is taken (not yet touched) as the cache's hint says, so
    // that they are seldom moved.
    constexpr size_t kMostHinted = size_t(1) << 21;
    std::vector<FolderTrack> tracks;
    std::atomic<int> listed{0};
    std::atomic<bool> listingDone{false};
    std::thread trackMaker([&] {
        for (;;) {
            const bool done = listingDone.load(std::memory_order_acquire);
            const size_t target = size_t(listed.load(std::memory_order_relaxed));
            if (tracks.capacity() < target)
                tracks.reserve(std::max({target, 2 * tracks.capacity(),
                                         std::min(rowsHint.load(std::memory_order_relaxed), kMostHinted)}));
            while (tracks.size() < target)
                tracks.emplace_back();
            if (done)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    ListedTree tree = listFolderTree(folder, threads, options, result.problems, listed);
    listingDone.store(true, std::memory_order_release);
    trackMaker.join();
    if (cacheReader.joinable())
        cacheReader.join();
    if (!cacheError.isEmpty())
        result.problems << cacheError;
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }
    placeInPathOrder(tree, tracks);
    tree = {};
    const int total = int(tracks.size());

    // The files matched with the cache's rows, a share of them on each thread.
    const size_t shares = std::clamp<size_t>(tracks.size() / 8192, 1, size_t(threads));
    std::vector<std::vector<size_t>> sharesToRead(shares);
    std::vector<int> sharesHits(shares, 0);
    auto match = [&](size_t share) {
        const size_t from = tracks.size() * share / shares, to = tracks.size() * (share + 1) / shares;
        // Counted here and handed over at the end: the shares' counters sit side by side, and a
        // thread writing its own for every file would take the line from the others each time.
        int hits = 0;
        std::vector<size_t> toRead;
        for (size_t i = from; i < to; ++i) {
            FolderTrack& t = tracks[i];
            const ScanCache::Rows::Row* row = cached.find(t.stamp.device, t.stamp.inode);
            if (row && row->stamp == t.stamp) {
                t.tags = cached.tags(*row);
                ++hits;
            } else {
                toRead.push_back(i);
            }
        }
        sharesHits[share] = hits;
        sharesToRead[share] = std::move(toRead);
    };
    inParallel(shares, unsigned(shares), [&](size_t begin, size_t end) {
        for (size_t share = begin; share < end; ++share)
            match(share);
    });
    std::vector<size_t> toRead;
    for (size_t share = 0; share < shares; ++share) {
        result.cacheHits += sharesHits[share];
        toRead.insert(toRead.end(), sharesToRead[share].begin(), sharesToRead[share].end());
    }
    cached.clear();

    // The files the cache does not know, on several threads; each thread takes the next file.
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<int> running{0}; // also read while waiting for the readers
    std::vector<size_t> readSinceStored; // with mutex held: tracks read, not yet stored in the cache
    std::vector<QString> whyNot(tracks.size());
    auto work = [&] {
        for (;;) {
            if (cancelled())
                break;
            const size_t k = next.fetch_add(1);
            if (k >= toRead.size())
                break;
            const size_t index = toRead[k];
            FolderTrack& t = tracks[index];
            QString error;
            if (auto tags = readAudioFileTags(t.path, &error)) {
                t.tags = std::move(*tags);
            } else {
                t.tagsRead = false;
                whyNot[index] = error;
            }
            done.fetch_add(1, std::memory_order_relaxed);
            std::lock_guard lock(mutex);
            readSinceStored.push_back(index);
        }
        std::lock_guard lock(mutex);
        if (--running == 0)
            finished.notify_all();
    };

    // What was read is kept for the next scan as it comes, a few thousand files at a time, so that a
    // scan cut short keeps most of its work; a file that could not be read is tried again next time.
    QString storeError;
    auto store = [&](std::vector<size_t>& indexes) {
        std::vector<CachedFile> fresh;
        fresh.reserve(indexes.size());
        for (size_t i : indexes) {
            ++result.filesRead;
            if (tracks[i].tagsRead)
                fresh.push_back(CachedFile{tracks[i].stamp, tracks[i].tags});
            else
                result.problems << QStringLiteral("%1 cannot be read: %2")
                                       .arg(displayFileName(fileNameFromBytes(tracks[i].path)), whyNot[i]);
        }
        indexes.clear();
        if (cache && storeError.isEmpty())
            cache->store(fresh, &storeError);
    };
    constexpr size_t kStoreBatch = 5000;

    const int readers = int(std::min<size_t>(size_t(threads), std::max<size_t>(1, toRead.size())));
    // The first count comes before any file is read, so that a cancel given at once reads nothing.
    if (options.progress)
        options.progress(ScanPhase::Reading, result.cacheHits, total);
    std::vector<std::thread> pool;
    if (!toRead.empty()) {
        running = readers;
        for (int i = 0; i < readers; ++i)
            pool.emplace_back(work);
    }
    {
        std::vector<size_t> batch;
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            const bool storeNow = readSinceStored.size() >= kStoreBatch;
            if (storeNow)
                batch.swap(readSinceStored);
            lock.unlock();
            if (storeNow)
                store(batch);
            if (options.progress)
                options.progress(ScanPhase::Reading, result.cacheHits + done.load(), total);
            lock.lock();
        }
    }
    for (auto& thread : pool)
        thread.join();
    // The last count, also when the readers were done before the first look.
    if (options.progress)
        options.progress(ScanPhase::Reading, result.cacheHits + done.load(), total);
    store(readSinceStored);
    result.problems.sort(); // in the files' order, whichever thread came first
    if (!storeError.isEmpty())
        result.problems << QStringLiteral("the scan cache %1 cannot be written: %2").arg(options.cacheFile, storeError);
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }
    result.tracks = std::move(tracks);
    return result;
}

} // namespace songsieve
