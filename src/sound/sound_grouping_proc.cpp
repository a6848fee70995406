// SPDX-License-Identifier: MIT
#include "sound/sound_grouping_proc.h"

#include "core/conversions.h"
#include "core/parallel.h"
#include "grouping/build_result_proc.h"
#include "platform/hfs_path.h"
#include "sound/fingerprint_cache.h"
#include "sound/listening_module.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace songsieve {

using sound::Fingerprint;

// Turns a track list into groups of copies that sound alike and posts them over the worker's
// channel. main() wraps group(), which picks the candidates, fills in their fingerprints from the
// cache or from a pool of threads, matches them and numbers the connected sets. The stages refer
// to a candidate by its place in one vector, so that vector must keep its order and size once it
// is filled. New fingerprints are stored before the cancel check, so a cancelled search still
// keeps what it has decoded.
QString soundFilePath(const TrackRecord& record, const QString& bootVolumeName)
{
    const QString& location = record.location;
    if (location.isEmpty() || location == QLatin1String("msng"))
        return QString();
    if (location.startsWith(QLatin1Char('/')))
        return location;
    if (location.startsWith(QLatin1String("file:")))
        return pathOfLocation(location).value_or(QString());
    // What is left is taken as an HFS path. A conversion that does not give an absolute path
    // counts as no path, and group() then skips the track.
    const QString posix = posixPathFromHfs(location, bootVolumeName);
    return posix.startsWith(QLatin1Char('/')) ? posix : QString();
}

SoundGroupingProc::SoundGroupingProc(WorkerContext context, std::shared_ptr<TrackList> list,
                                     std::shared_ptr<const SearchParameters> params, SoundSearchOptions options)
    : context_(std::move(context)), list_(std::move(list)), params_(std::move(params)), options_(std::move(options))
{
}

void SoundGroupingProc::group()
{
    TrackList& records = *list_;
    // One track's way through the search. Pool threads write print without a lock, which holds
    // because each index of toListen is handed out once and the vector does not grow while they
    // run.
    struct Candidate {
        size_t record; // place in the list
        QByteArray path;
        std::optional<sound::FileIdentity> file;
        Fingerprint print;
        bool cached = false;
        std::optional<size_t> sameFileAs; // an earlier candidate names the same file (a link, a copy of the entry)
    };
    std::vector<Candidate> candidates;
    {
        // A persistent ID that came before is the same track again, never a copy of it.
        QSet<QString> seen;
        for (size_t i = 0; i < records.size(); ++i) {
            const TrackRecord& r = *records[i];
            if (r.isdead)
                continue;
            const QString path = soundFilePath(r, context_.platform.bootVolumeName);
            if (path.isEmpty())
                continue;
            // An empty ID or "0" identifies nothing, so such tracks are not dropped as repeats.
            // The check follows the one for the path: an entry without a file must not claim the
            // ID for a later one that has a file.
            if (!r.pid.isEmpty() && r.pid != QLatin1String("0")) {
                const QString key = r.pid.toUpper();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
            }
            candidates.push_back({i, fileNameBytes(path), std::nullopt, {}, false});
        }
    }

    std::unique_ptr<sound::FingerprintCache> cache;
    if (!options_.cachePath.isEmpty()) {
        cache = std::make_unique<sound::FingerprintCache>(options_.cachePath);
        if (!cache->isOpen())
            context_.platform.logLine(QStringLiteral("Fingerprint cache not used: %1").arg(cache->error()));
    }
    const int listened = options_.listening.maxSeconds;
    std::vector<size_t> toListen;
    int fromCache = 0;
    QHash<QPair<quint64, quint64>, size_t> byFile;
    for (size_t c = 0; c < candidates.size(); ++c) {
        Candidate& k = candidates[c];
        // An unreadable file stays a candidate with its reason, so that it is reported with the
        // other unusable ones further down.
        k.file = sound::identifyFile(k.path);
        if (!k.file) {
            k.print.status = Fingerprint::Status::Undecodable;
            k.print.error = QStringLiteral("the file cannot be read");
            continue;
        }
        const auto key = qMakePair(quint64(k.file->device), quint64(k.file->inode));
        // Device and inode together name a file whatever its path. The map holds just the first
        // candidate of a file, so sameFileAs points at one that has a print of its own.
        if (const auto it = byFile.constFind(key); it != byFile.constEnd()) {
            k.sameFileAs = *it; // heard once, for both
            continue;
        }
        // Entered before the cache is asked, so that a second entry for a cached file finds it
        // too.
        byFile.insert(key, c);
        if (cache)
            if (auto found = cache->find(*k.file, listened)) {
                k.print = std::move(*found);
                k.cached = true;
                ++fromCache;
                continue;
            }
        toListen.push_back(c);
    }
    {
        MessagePayload payload;
        payload.prg = fromCache;
        context_.channel->post(msg::progressx, payload);
    }

    // Without the listening module no file can be listened to: each is told why, and nothing of
    // this search goes into the cache.
    QString noListening;
    // The module is asked for only when something is left to listen to; a search answered by the
    // cache does not load it here.
    if (!toListen.empty() && !sound::listeningModule(&noListening)) {
        for (const size_t j : toListen) {
            candidates[j].print.status = sound::Fingerprint::Status::Undecodable;
            candidates[j].print.error = noListening;
        }
        toListen.clear();
    }

    // The files not in the cache, side by side; this thread reports the progress meanwhile.
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::atomic<int> running{0};
    const int threads = threadsOrOnePerCore(options_.threads);
    std::vector<std::thread> pool;
    std::exception_ptr poolFailure;
    std::mutex failureLock;
    // No more threads than files: 8 threads and 3 files give a pool of 3, and no files give 0, so
    // the wait below ends at once.
    const int poolSize = int(std::min<size_t>(size_t(threads), toListen.size()));
    // Set before the first thread starts, because the threads count it down and the wait loop ends
    // at 0.
    running = poolSize;
    for (int t = 0; t < poolSize; ++t)
        pool.emplace_back([&] {
            try {
                // A cancel is noticed between files, so a file already begun is finished. An
                // exception ends this thread alone; the others carry on with the remaining files.
                for (size_t j; !isCancelled() && (j = next.fetch_add(1)) < toListen.size();) {
                    Candidate& k = candidates[toListen[j]];
                    k.print = sound::fingerprintFile(k.path, options_.listening);
                    done.fetch_add(1);
                }
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                poolFailure = std::current_exception();
            }
            // Outside the try block, so that a failed thread is counted down as well; otherwise
            // the wait loop would not end.
            running.fetch_sub(1);
        });
    int reported = 0;
    // Posts the increase since the last report, not the total: with 3 files done and later 7, it
    // posts 3 and then 4.
    auto report = [&] {
        const int now = done.load();
        if (now > reported) {
            MessagePayload payload;
            payload.prg = now - reported;
            context_.channel->post(msg::progressx, payload);
            reported = now;
        }
    };
    while (running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        report();
    }
    for (auto& t : pool)
        t.join();
    // Catches files finished between the last look and the end of the pool.
    report();
    // Thrown on only after the joins, since destroying a joinable std::thread ends the program.
    // Nothing is stored in the cache then.
    if (poolFailure)
        std::rethrow_exception(poolFailure);
    // Has to wait for the pool, which may have filled in the print being copied.
    for (Candidate& k : candidates)
        if (k.sameFileAs)
            k.print = candidates[*k.sameFileAs].print;

    if (cache && cache->isOpen()) {
        std::vector<sound::FingerprintCache::Entry> made;
        for (size_t j : toListen) {
            const Candidate& k = candidates[j];
            // A file that was not reached before a cancel has nothing to keep.
            if (k.file && (k.print.status != Fingerprint::Status::Undecodable || !k.print.error.isEmpty()))
                made.push_back({*k.file, k.print});
        }
        if (!cache->store(made, listened))
            context_.platform.logLine(QStringLiteral("Fingerprints not kept: %1").arg(cache->error()));
    }
    if (isCancelled())
        return;

    // The views point into the candidates' items, which must stay untouched until matching is
    // over. viewCandidate leads back from a view: if candidate 1 of 0, 1, 2 is unusable, it holds
    // 0 and 2.
    std::vector<sound::FingerprintView> views;
    std::vector<size_t> viewCandidate;
    for (size_t c = 0; c < candidates.size(); ++c) {
        const Candidate& k = candidates[c];
        if (k.print.usable()) {
            views.push_back({k.print.items.data(), std::uint32_t(k.print.items.size()), k.print.durationSeconds});
            viewCandidate.push_back(c);
            continue;
        }
        const QString line = QStringLiteral("%1: %2").arg(displayFileName(fileNameFromBytes(k.path)),
                                                           sound::describeNoFingerprint(k.print, options_.listening));
        context_.platform.logLine(QStringLiteral("No fingerprint for ") + line);
        MessagePayload payload;
        payload.failure = line;
        payload.record = records[k.record];
        context_.channel->post(msg::soundSkipped, payload);
    }

    // The matcher calls this function from several threads. After a cancel its pairs may be
    // incomplete, so they are dropped.
    auto pairs = sound::sameRecordingPairs(views, options_.matching, [this] { return isCancelled(); });
    if (isCancelled())
        return;

    // With tag criteria as well, a pair joins only when its tags agree too.
    const SearchParameters& p = *params_;
    // The filter works on pairs, before grouping: if 0-1 and 1-2 stay and 0-2 goes, the three
    // still form one group.
    if (p.issamename || p.issameartist || p.issamealbum || p.issametime) {
        const BuildResultProc tags(context_, nullptr, params_);
        std::erase_if(pairs, [&](const auto& pair) {
            return !tags.IsSameTag(*records[candidates[viewCandidate[pair.first]].record],
                                   *records[candidates[viewCandidate[pair.second]].record]);
        });
    }

    int g = 0;
    for (const auto& members : sound::connectedGroups(std::uint32_t(views.size()), pairs)) {
        const QString gid = QString::number(++g);
        for (std::uint32_t m : members) {
            const TrackRef& record = records[candidates[viewCandidate[m]].record];
            record->gid = gid;
            MessagePayload payload;
            payload.record = record;
            context_.channel->post(msg::step2, payload);
        }
    }
}

void SoundGroupingProc::main()
{
    std::exception_ptr failure;
    try {
        if (list_ && params_)
            group();
    } catch (...) {
        failure = std::current_exception();
    }
    // The list is emptied on success, cancel and failure alike, before the closing message goes
    // out.
    if (list_)
        list_->clear();
    // One closing message is posted. A failure during a cancelled search is reported as the
    // cancel.
    if (failure && !isCancelled()) {
        MessagePayload payload;
        payload.failure = describeFailure(failure);
        context_.channel->post(msg::searchFailed, payload);
    } else {
        context_.channel->post(isCancelled() ? msg::addCancel : msg::buildFinish);
    }
}

} // namespace songsieve
