// SPDX-License-Identifier: MIT
// Matching fingerprints: the bit error rate of an alignment, the duration tolerance, the index that
// finds the candidates, and the connected groups.
#include "sound/recording_matcher.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

using namespace songsieve::sound;

namespace {

FingerprintView view(const std::vector<std::uint32_t>& items, double seconds = 100)
{
    return {items.data(), std::uint32_t(items.size()), seconds};
}

std::vector<std::uint32_t> randomItems(std::mt19937& rng, size_t n)
{
    std::vector<std::uint32_t> items(n);
    for (auto& i : items)
        i = rng();
    return items;
}

// A copy of items from `from` on, `count` long, with `flips` random bits flipped in `damaged` percent
// of its items (as a lossy encoding leaves most items as they were and changes a few bits of others).
std::vector<std::uint32_t> noisyCopy(std::mt19937& rng, const std::vector<std::uint32_t>& items, size_t from,
                                     size_t count, int flips, int damaged = 100)
{
    std::vector<std::uint32_t> copy(items.begin() + long(from), items.begin() + long(std::min(items.size(), from + count)));
    for (auto& i : copy)
        if (int(rng() % 100) < damaged)
            for (int f = 0; f < flips; ++f)
                i ^= 1u << (rng() % 32);
    return copy;
}

} // namespace

TEST(RecordingMatcher, BitErrorRateOfAnAlignmentCountsTheOverlapOnly)
{
    const std::vector<std::uint32_t> a{0x0, 0xFFFFFFFF, 0x0000000F, 0x0};
    const std::vector<std::uint32_t> b{0xFFFFFFFF, 0x000000FF, 0x1};
    // b[i + 1] against a[i]: a[0] / 0xFF (8 bits), a[1] / 0x1 (31 bits); 39 of 64.
    const auto shifted = alignAt(view(a), view(b), 1);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->overlap, 2u);
    EXPECT_DOUBLE_EQ(shifted->bitErrorRate, 39.0 / 64.0);
    // b[i - 1] against a[i]: a[1] / 0xFFFFFFFF (0), a[2] / 0xFF (4), a[3] / 0x1 (1); 5 of 96.
    const auto back = alignAt(view(a), view(b), -1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->overlap, 3u);
    EXPECT_DOUBLE_EQ(back->bitErrorRate, 5.0 / 96.0);
    EXPECT_FALSE(alignAt(view(a), view(b), 3));
    EXPECT_FALSE(alignAt(view(a), view(b), -4));
}

TEST(RecordingMatcher, DurationsAgreeWithinSecondsOrAShareOfTheLonger)
{
    const MatchOptions o; // 5 s, or 10% of the longer
    struct Case {
        double a, b;
        bool agree;
    } cases[] = {
        {10, 15, true}, {10, 15.5, false}, {200, 220, true}, {200, 223, false}, {223, 200, false}, {3, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(durationsAgree(c.a, c.b, o), c.agree) << c.a << " " << c.b;
}

TEST(RecordingMatcher, MatchNeedsMostOfTheShorterAndFewDifferingBits)
{
    std::mt19937 rng(7);
    const auto whole = randomItems(rng, 300);
    const auto trimmed = noisyCopy(rng, whole, 40, 260, 2); // 40 items (5 s) cut from its start
    MatchOptions o;
    // trimmed[i] is whole[i + 40]: a is trimmed, b is whole, offset 40.
    const auto m = matchNear(view(trimmed), view(whole), 38, 2, o);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->offset, 40);
    EXPECT_NEAR(m->bitErrorRate, 2.0 / 32, 0.01);
    EXPECT_FALSE(matchNear(view(trimmed), view(whole), 30, 2, o)); // no offset near 30 lines up

    // Too noisy: 9 of 32 bits differ.
    const auto noisy = noisyCopy(rng, whole, 0, 300, 9);
    EXPECT_TRUE(alignAt(view(noisy), view(whole), 0)->bitErrorRate > o.maxBitErrorRate);
    EXPECT_FALSE(matchNear(view(noisy), view(whole), 0, 0, o));

    // The same items over a third of the shorter one only: not most of it.
    std::vector<std::uint32_t> partly = randomItems(rng, 200);
    std::copy(whole.begin(), whole.begin() + 100, partly.begin() + 100);
    EXPECT_FALSE(matchNear(view(partly), view(whole), -100, 0, o));
}

TEST(RecordingMatcher, IndexFindsTrimmedNoisyCopiesAndNothingElse)
{
    std::mt19937 rng(2024);
    std::vector<std::vector<std::uint32_t>> prints;
    std::vector<double> seconds;
    // 40 recordings of 120 s (969 items); every fourth has three copies: trimmed by 8 items (1 s),
    // by 16 items with 6 bits flipped in 60% of the items, and cut to its first 80 s with 3 bits
    // flipped in 40%.
    const size_t kItems = 969;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (int r = 0; r < 40; ++r) {
        const auto original = randomItems(rng, kItems);
        const std::uint32_t first = std::uint32_t(prints.size());
        prints.push_back(original);
        seconds.push_back(120);
        if (r % 4 == 0) {
            prints.push_back(noisyCopy(rng, original, 8, kItems, 0));
            seconds.push_back(119);
            prints.push_back(noisyCopy(rng, original, 16, kItems, 6, 60));
            seconds.push_back(118);
            prints.push_back(noisyCopy(rng, original, 0, 646, 3, 40));
            seconds.push_back(113); // durations within 10% of the longer; the fingerprint is shorter
            for (std::uint32_t x = first; x < first + 4; ++x)
                for (std::uint32_t y = x + 1; y < first + 4; ++y)
                    expected.emplace_back(x, y);
        }
    }
    std::vector<FingerprintView> views;
    for (size_t i = 0; i < prints.size(); ++i)
        views.push_back({prints[i].data(), std::uint32_t(prints[i].size()), seconds[i]});
    for (int threads : {1, 3}) {
        MatchOptions o;
        o.threads = threads;
        EXPECT_EQ(sameRecordingPairs(views, o), expected) << threads << " threads";
    }
}

TEST(RecordingMatcher, DurationsTooFarApartAreNeverCompared)
{
    std::mt19937 rng(99);
    const auto a = randomItems(rng, 500);
    FingerprintView x{a.data(), std::uint32_t(a.size()), 62};
    FingerprintView sameLength{a.data(), std::uint32_t(a.size()), 66};
    FingerprintView longer{a.data(), std::uint32_t(a.size()), 70}; // 8 s longer: a longer edit
    const auto pairs = sameRecordingPairs({x, sameLength, longer}, MatchOptions{});
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want{{0, 1}, {1, 2}};
    EXPECT_EQ(pairs, want);
}

TEST(RecordingMatcher, ConnectedGroupsJoinChainsAndLeaveSinglesOut)
{
    struct Case {
        std::uint32_t count;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::vector<std::vector<std::uint32_t>> groups;
    } cases[] = {
        {4, {}, {}},
        {5, {{3, 4}, {0, 2}}, {{0, 2}, {3, 4}}},
        {6, {{4, 5}, {1, 5}, {0, 3}, {3, 1}}, {{0, 1, 3, 4, 5}}}, // a chain joins through its links
        {4, {{2, 3}, {2, 3}, {1, 1}}, {{2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectedGroups(c.count, c.pairs), c.groups);
}
