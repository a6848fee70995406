// SPDX-License-Identifier: MIT
// Matching a large collection's fingerprints, whole processes side by side: a process that reads N
// fingerprints from the fingerprint cache (the floor: what any search by sound pays before matching),
// and one that reads them and finds the same recordings among them. The fingerprints are synthetic,
// two minutes each (969 items): items that hold for a few frames as real ones do, one in ten with a
// copy trimmed by up to 4 s and a fifth of its items changed in a few bits.
//
//   bench_sound_match [fingerprints, default 100000] [rounds, default 3]
//   bench_sound_match --read CACHE N | --match CACHE N (the children)

#include "sound/fingerprint_cache.h"
#include "sound/recording_matcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace songsieve::sound;

namespace {

constexpr std::uint32_t kItems = 969;

FileIdentity identity(int i) { return {1, std::uint64_t(i) + 1, 1000000 + i, 1700000000000000000LL + i}; }

int child(bool match, const QString& cache, int n)
{
    FingerprintCache store(cache);
    if (!store.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        return 1;
    }
    std::vector<Fingerprint> prints;
    prints.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto f = store.find(identity(i), 120);
        if (!f)
            return 1;
        prints.push_back(std::move(*f));
    }
    if (!match) {
        std::printf("%zu read\n", prints.size());
        return 0;
    }
    std::vector<FingerprintView> views;
    views.reserve(prints.size());
    for (const auto& f : prints)
        views.push_back({f.items.data(), std::uint32_t(f.items.size()), f.durationSeconds});
    const auto pairs = sameRecordingPairs(views, MatchOptions{});
    std::printf("%zu pairs\n", pairs.size());
    return 0;
}

double timed(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    const double s = double(clock.nsecsElapsed()) / 1e9;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && (std::string(argv[1]) == "--read" || std::string(argv[1]) == "--match"))
        return child(std::string(argv[1]) == "--match", QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("fingerprints.db"));
    {
        std::mt19937 rng(1234);
        FingerprintCache store(cache);
        std::vector<FingerprintCache::Entry> batch;
        std::vector<std::uint32_t> last;
        double lastDuration = 0;
        int expectedPairs = 0;
        for (int i = 0; i < n; ++i) {
            Fingerprint f;
            f.status = Fingerprint::Status::Ok;
            f.durationSeconds = 120 + rng() % 300;
            if (i % 10 == 1) { // a copy of the one before
                const std::uint32_t trim = rng() % 32;
                f.items.assign(last.begin() + trim, last.end());
                for (auto& item : f.items)
                    if (rng() % 5 == 0)
                        item ^= (1u << (rng() % 32)) | (1u << (rng() % 32));
                f.durationSeconds = lastDuration - trim * 0.124;
                ++expectedPairs;
            } else {
                f.items.resize(kItems);
                for (std::uint32_t k = 0; k < kItems;) {
                    const std::uint32_t value = rng();
                    for (std::uint32_t hold = 1 + rng() % 3; hold > 0 && k < kItems; --hold)
                        f.items[k++] = value;
                }
            }
            last = f.items;
            lastDuration = f.durationSeconds;
            batch.push_back({identity(i), std::move(f)});
            if (batch.size() == 5000 || i + 1 == n) {
                if (!store.store(batch, 120)) {
                    std::fprintf(stderr, "%s\n", qPrintable(store.error()));
                    return 1;
                }
                batch.clear();
            }
        }
        std::printf("%d synthetic fingerprints of %u items in the cache, %d copies among them\n", n, kItems, expectedPairs);
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QStringList readArgs{QStringLiteral("--read"), cache, QString::number(n)};
    const QStringList matchArgs{QStringLiteral("--match"), cache, QString::number(n)};
    timed(self, readArgs); // warm-up: the database in the page cache
    std::vector<double> reads, matches;
    for (int r = 0; r < rounds; ++r) {
        QByteArray out;
        const double read = timed(self, readArgs);
        const double match = timed(self, matchArgs, &out);
        if (read < 0 || match < 0) {
            std::fprintf(stderr, "a child failed\n");
            return 1;
        }
        reads.push_back(read);
        matches.push_back(match);
        std::printf("round %d: read %.3f s; read and match %.3f s (%s)\n", r + 1, read, match, out.constData());
        std::fflush(stdout);
    }
    const double read = *std::min_element(reads.begin(), reads.end());
    const double match = *std::min_element(matches.begin(), matches.end());
    std::printf("read only (floor): %.3f s; matching alone: %.3f s\n", read, match - read);
    struct rusage children;
    if (getrusage(RUSAGE_CHILDREN, &children) == 0) // the largest child: a matching one
        std::printf("peak MB of a matching process: %.0f (%.0f bytes per fingerprint)\n", children.ru_maxrss / 1024.0,
                    children.ru_maxrss * 1024.0 / n);
    std::printf("match %dk: %.2f s\n", n / 1000, match);
    return 0;
}
