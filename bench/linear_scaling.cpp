// SPDX-License-Identifier: MIT
// Time per track of a whole search at three library sizes (each generated, every file present).
//
//   bench_linear_scaling [rounds, default 3] [sizes, default 10000 100000 300000]

#include "search_run.h"

using namespace songsieve;
using namespace songsieve::bench;

// Checks that search time grows in step with library size. For each size main generates a library,
// runs one untimed search to warm the page cache, then the timed rounds, and keeps the best time
// divided by the tracks. A search that fails checkOutcome ends the program, so no figure comes
// from a bad run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(100, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {10000, 100000, 300000};
    // The last line divides back() by front(), which is largest by smallest only in ascending
    // order.
    std::sort(sizes.begin(), sizes.end());

    std::vector<double> perTrack;
    for (const int tracks : sizes) {
        std::printf("generating a library of %d tracks...\n", tracks);
        std::fflush(stdout);
        GeneratedLibrary library(tracks);
        if (!library.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(library.error()));
            return 1;
        }
        const SearchOutcome warm = runSearch(library.xmlPath(), tracks); // the file in the page cache
        if (!checkOutcome(warm, tracks))
            return 1;
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            const SearchOutcome search = runSearch(library.xmlPath(), tracks);
            if (!checkOutcome(search, tracks))
                return 1;
            times.push_back(search.seconds);
        }
        // Other load on the machine can only add time, so the best round is the steadiest figure:
        // 1.2 s for 100,000 tracks is 12 us each.
        const double best = *std::min_element(times.begin(), times.end());
        perTrack.push_back(best / tracks);
        std::printf("%d tracks (%.1f MB): best %.3f s, median %.3f s, %zu grouped rows; %.2f us per track\n", tracks,
                    double(library.fileBytes()) / 1e6, best, median(times), warm.rows, best * 1e6 / tracks);
        std::fflush(stdout);
    }
    const double low = *std::min_element(perTrack.begin(), perTrack.end());
    const double high = *std::max_element(perTrack.begin(), perTrack.end());
    std::printf("per track: lowest %.2f us, highest %.2f us (highest / lowest %.2f)\n", low * 1e6, high * 1e6, high / low);
    std::printf("time per track, largest / smallest: %.2f\n", perTrack.back() / perTrack.front());
    return 0;
}
