// SPDX-License-Identifier: MIT
#pragma once
// A loop shared out over threads: [0, count) in as many ranges as threads, each range given to
// `work` on a thread of its own, the first on the caller's. Returns when every range is done; the
// first exception `work` threw is rethrown then.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace songsieve {

void inParallel(size_t count, unsigned threads, const std::function<void(size_t begin, size_t end)>& work);

// The processors this process may run on: a taskset or a container gives fewer than the machine has.
unsigned processCores();

// The threads a caller asked for, or one per processor of the process when it asked for none (0).
int threadsOrOnePerCore(int wanted);

// The threads worth using for work shared out: one per processor of the process, up to eight (more
// gain nothing here: the work then waits on the memory and the allocator).
unsigned workerThreads();

// std::stable_sort's result (which the order of equal elements makes the only one), made side by
// side: ranges sorted on their own threads, then merged two by two, the merges of a round side by
// side. `less` is called from several threads at once.
template <typename T, typename Less>
void parallelStableSort(std::vector<T>& items, Less less, unsigned threads)
{
    const size_t n = items.size();
    size_t parts = 1;
    while (parts * 2 <= threads && n / (parts * 2) >= 4096)
        parts *= 2;
    if (parts == 1) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds(parts + 1);
    for (size_t p = 0; p <= parts; ++p)
        bounds[p] = n * p / parts;
    inParallel(parts, unsigned(parts), [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p)
            std::stable_sort(items.begin() + std::ptrdiff_t(bounds[p]), items.begin() + std::ptrdiff_t(bounds[p + 1]), less);
    });
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (size_t width = 1; width < parts; width *= 2) {
        const size_t merges = (parts + 2 * width - 1) / (2 * width);
        inParallel(merges, unsigned(merges), [&](size_t begin, size_t end) {
            for (size_t m = begin; m < end; ++m) {
                const size_t lo = bounds[std::min(parts, 2 * width * m)];
                const size_t mid = bounds[std::min(parts, 2 * width * m + width)];
                const size_t hi = bounds[std::min(parts, 2 * width * m + 2 * width)];
                // Equal elements of the left range first: the merge is stable.
                std::merge(std::make_move_iterator(from->begin() + std::ptrdiff_t(lo)),
                           std::make_move_iterator(from->begin() + std::ptrdiff_t(mid)),
                           std::make_move_iterator(from->begin() + std::ptrdiff_t(mid)),
                           std::make_move_iterator(from->begin() + std::ptrdiff_t(hi)), to->begin() + std::ptrdiff_t(lo),
                           less);
            }
        });
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}

} // namespace songsieve
