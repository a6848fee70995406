// SPDX-License-Identifier: MIT
// A whole search against what a script does instead (bench/plistlib_peer.py: Python's plistlib
// loading the same file, then grouping the playlist's file tracks by name and artist), side by side.
//
//   bench_plistlib_peer [tracks, default 100000] [rounds, default 3] [library file]

#include "search_run.h"

using namespace songsieve;
using namespace songsieve::bench;

namespace {

// The seconds the script reports for its load and grouping; negative when it failed.
double runPeer(const QString& script, const QString& library, QString* summary)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("python3"), {script, library, QStringLiteral("Music")});
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    if (summary)
        *summary = out;
    double seconds = -1;
    if (std::sscanf(out.toUtf8().constData(), "plistlib: %lf s", &seconds) != 1)
        return -1;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString script = QStringLiteral(SONGSIEVE_SOURCE_DIR "/bench/plistlib_peer.py");

    std::unique_ptr<GeneratedLibrary> generated;
    const QString path = benchmarkLibrary(tracks, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(), generated);
    if (path.isEmpty())
        return 1;

    // Warm-up: the file in the page cache.
    const SearchOutcome first = runSearch(path, tracks);
    if (!checkOutcome(first, tracks))
        return 1;
    std::printf("search: %zu grouped rows\n", first.rows);

    std::vector<double> peers, searches;
    for (int i = 0; i < rounds; ++i) {
        QString summary;
        const double peer = runPeer(script, path, &summary);
        if (peer < 0) {
            std::fprintf(stderr, "the plistlib script failed: %s\n", qPrintable(summary));
            return 1;
        }
        const SearchOutcome search = runSearch(path, tracks);
        if (!checkOutcome(search, tracks))
            return 1;
        peers.push_back(peer);
        searches.push_back(search.seconds);
        std::printf("round %d: %s; search %.3f s (%.2f)\n", i + 1, qPrintable(summary), search.seconds,
                    peer / search.seconds);
        std::fflush(stdout);
    }
    const double peerBest = *std::min_element(peers.begin(), peers.end());
    const double searchBest = *std::min_element(searches.begin(), searches.end());
    std::printf("plistlib: best %.3f s, median %.3f s; search: best %.3f s, median %.3f s\n", peerBest, median(peers),
                searchBest, median(searches));
    std::printf("python plistlib / search: %.2f\n", peerBest / searchBest);
    return 0;
}
