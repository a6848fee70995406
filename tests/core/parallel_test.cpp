// SPDX-License-Identifier: MIT
// A loop shared out over threads: every index once, and a failure of any range comes back.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
