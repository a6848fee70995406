// SPDX-License-Identifier: MIT
// A whole search of a generated library against a bare libxml2 walk of the same file, side by side.
//
//   bench_search_vs_walk [tracks, default 100000] [rounds, default 5] [library file]
//
// Without a library file it generates one of that many tracks (every file present) and removes it
// afterwards; a given file must hold exactly that many tracks, with their files present.

#include "search_run.h"

using namespace songsieve;
using namespace songsieve::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::unique_ptr<GeneratedLibrary> generated;
    const QString path = benchmarkLibrary(tracks, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(), generated);
    if (path.isEmpty())
        return 1;

    // Warm-up: the file in the page cache, libxml2 and the locale data loaded.
    long long nodes = 0;
    bareWalk(path, &nodes);
    SearchOutcome first = runSearch(path, tracks);
    if (!checkOutcome(first, tracks))
        return 1;
    std::printf("nodes: %lld; grouped rows: %zu; progress units: %lld; scripts run: %d\n", nodes, first.rows,
                first.progressUnits, first.scripts);

    std::vector<double> walks, searches;
    for (int i = 0; i < rounds; ++i) {
        const double walk = bareWalk(path);
        const SearchOutcome search = runSearch(path, tracks);
        if (!checkOutcome(search, tracks))
            return 1;
        walks.push_back(walk);
        searches.push_back(search.seconds);
        std::printf("round %d: bare walk %.3f s, search %.3f s (%.2f; walk %.3f s, candidates %.3f s, grouping %.3f s)\n",
                    i + 1, walk, search.seconds, search.seconds / walk, search.walkEnd,
                    search.candidatesEnd - search.walkEnd, search.seconds - search.candidatesEnd);
        std::fflush(stdout);
    }
    const double walkBest = *std::min_element(walks.begin(), walks.end());
    const double searchBest = *std::min_element(searches.begin(), searches.end());
    std::printf("bare walk: best %.3f s, median %.3f s; search: best %.3f s, median %.3f s\n", walkBest,
                median(walks), searchBest, median(searches));
    std::printf("search / bare walk: %.2f\n", searchBest / walkBest);
    return 0;
}
