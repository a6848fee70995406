// SPDX-License-Identifier: MIT
// A loop shared out over threads: every index once, and a failure of any range comes back; a sort
// side by side gives std::stable_sort's order, equal elements in their first order; the threads
// follow the processors the process may run on.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace songsieve;

TEST(InParallel, GivesEveryIndexOnceAndRethrowsAFailure)
{
    for (const auto& [count, threads] : std::vector<std::pair<size_t, unsigned>>{{0, 4}, {1, 8}, {7, 3}, {1000, 8}, {5, 1}}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> seen(count);
        std::atomic<int> ranges{0};
        inParallel(count, threads, [&](size_t begin, size_t end) {
            ++ranges;
            for (size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(seen[i], 1) << i;
        EXPECT_EQ(size_t(ranges), std::max<size_t>(1, std::min<size_t>(threads, count)));
    }
    EXPECT_THROW(inParallel(100, 4,
                            [](size_t begin, size_t) {
                                if (begin > 0)
                                    throw std::runtime_error("a later range fails");
                            }),
                 std::runtime_error);
}

TEST(ProcessCores, AreTheProcessorsTheProcessMayRunOn)
{
    // On a thread of its own, so that its narrowed affinity goes with it.
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        for (const int count : {1, 2}) {
            SCOPED_TRACE(count);
            if (CPU_COUNT(&all) < count)
                continue;
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int cpu = first, taken = 0; taken < count; ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &some);
                    ++taken;
                }
            ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(processCores(), unsigned(count));
            EXPECT_EQ(workerThreads(), unsigned(count));
        }
    }).join();
}

TEST(ParallelStableSort, GivesTheStableSortsOrder)
{
    std::mt19937 random(7);
    for (const size_t n : {size_t(0), size_t(10), size_t(5000), size_t(40000), size_t(100003)})
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(n) + " items, " + std::to_string(threads) + " threads");
            // Few keys, so that most items are equal to others: their first order must stay.
            std::vector<std::pair<int, size_t>> items(n);
            for (size_t i = 0; i < n; ++i)
                items[i] = {int(random() % 50), i};
            auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
            std::vector<std::pair<int, size_t>> expected = items;
            std::stable_sort(expected.begin(), expected.end(), byKey);
            parallelStableSort(items, byKey, threads);
            EXPECT_EQ(items, expected);
        }
}
