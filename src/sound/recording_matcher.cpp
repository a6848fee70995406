// SPDX-License-Identifier: MIT
#include "sound/recording_matcher.h"

#include "core/parallel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <thread>

namespace songsieve::sound {

namespace {

// Items of a fingerprint's opening stretch that are all indexed (about eight seconds).
constexpr std::uint32_t kFullyIndexed = 64;
// Beyond that, the sub-hash values whose mix falls in this share are indexed (one in kSampling).
constexpr std::uint32_t kSampling = 8;
// A sub-hash shared by more fingerprints than this says nothing (near-silence, a hum): not used.
constexpr size_t kCommonHash = 48;
// The index is built and searched in this many parts, by sub-hash, side by side.
constexpr std::uint32_t kParts = 32;

inline std::uint32_t subHash(std::uint32_t item) { return item >> 4; }

inline std::uint32_t mix(std::uint32_t h)
{
    h ^= h >> 15;
    h *= 0x2c1b3c6dU;
    h ^= h >> 12;
    h *= 0x297a2d39U;
    h ^= h >> 15;
    return h;
}

struct Posting {
    std::uint32_t hash;
    std::uint32_t print;
    std::uint32_t position;
    bool operator<(const Posting& o) const
    {
        return hash != o.hash ? hash < o.hash : print != o.print ? print < o.print : position < o.position;
    }
};

// A vote: two fingerprints sharing a sub-hash at an offset.
struct Vote {
    std::uint32_t a, b;
    std::int32_t offset;
    bool operator<(const Vote& o) const
    {
        return a != o.a ? a < o.a : b != o.b ? b < o.b : offset < o.offset;
    }
    bool operator==(const Vote& o) const = default;
};

template <typename Work> void onThreads(int threads, std::uint32_t jobs, Work work)
{
    std::atomic<std::uint32_t> next{0};
    auto run = [&](int thread) {
        for (std::uint32_t job; (job = next.fetch_add(1)) < jobs;)
            work(thread, job);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run, t);
    run(0);
    for (auto& t : pool)
        t.join();
}

} // namespace

std::optional<Alignment> alignAt(const FingerprintView& a, const FingerprintView& b, int offset)
{
    // a[i] against b[i + offset], for the i where both exist.
    const long long first = std::max<long long>(0, -(long long)offset);
    const long long last = std::min<long long>(a.size, (long long)b.size - offset); // exclusive
    if (last <= first)
        return std::nullopt;
    std::uint64_t bits = 0;
    for (long long i = first; i < last; ++i)
        bits += std::popcount(a.items[i] ^ b.items[i + offset]);
    Alignment result;
    result.offset = offset;
    result.overlap = std::uint32_t(last - first);
    result.bitErrorRate = double(bits) / (32.0 * double(result.overlap));
    return result;
}

bool durationsAgree(double a, double b, const MatchOptions& options)
{
    const double allowed = std::max(options.durationToleranceSeconds, options.durationToleranceFraction * std::max(a, b));
    return std::abs(a - b) <= allowed;
}

std::optional<Alignment> matchNear(const FingerprintView& a, const FingerprintView& b, int offset, int radius,
                                   const MatchOptions& options)
{
    const double shorter = std::min(a.size, b.size);
    std::optional<Alignment> best;
    for (int o = offset - radius; o <= offset + radius; ++o) {
        const auto here = alignAt(a, b, o);
        if (!here || here->overlap < options.minOverlap * shorter || here->bitErrorRate > options.maxBitErrorRate)
            continue;
        if (!best || here->bitErrorRate < best->bitErrorRate)
            best = here;
    }
    return best;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> sameRecordingPairs(const std::vector<FingerprintView>& prints,
                                                                        const MatchOptions& options,
                                                                        const std::function<bool()>& cancelled)
{
    const int threads = threadsOrOnePerCore(options.threads);
    const auto count = std::uint32_t(prints.size());
    std::vector<std::vector<Vote>> votes{size_t(threads)};
    std::vector<std::vector<Posting>> scratch{size_t(threads)};

    // Each part: the postings of its sub-hashes, sorted, and a vote for each two fingerprints in a run
    // of one sub-hash whose durations agree.
    onThreads(threads, kParts, [&](int thread, std::uint32_t part) {
        if (cancelled && cancelled())
            return;
        std::vector<Posting>& postings = scratch[size_t(thread)];
        postings.clear();
        for (std::uint32_t p = 0; p < count; ++p) {
            const FingerprintView& f = prints[p];
            for (std::uint32_t i = 0; i < f.size; ++i) {
                const std::uint32_t h = subHash(f.items[i]);
                const std::uint32_t m = mix(h);
                if (m % kParts != part)
                    continue;
                if (i >= kFullyIndexed && (m / kParts) % kSampling != 0)
                    continue;
                postings.push_back({h, p, i});
            }
        }
        std::sort(postings.begin(), postings.end());
        // One posting per fingerprint and sub-hash, the first: a value held on for several items
        // would otherwise vote many times.
        postings.erase(std::unique(postings.begin(), postings.end(),
                                   [](const Posting& x, const Posting& y) { return x.hash == y.hash && x.print == y.print; }),
                       postings.end());
        std::vector<Vote>& out = votes[size_t(thread)];
        for (size_t runStart = 0; runStart < postings.size();) {
            size_t runEnd = runStart + 1;
            while (runEnd < postings.size() && postings[runEnd].hash == postings[runStart].hash)
                ++runEnd;
            if (runEnd - runStart > 1 && runEnd - runStart <= kCommonHash)
                for (size_t x = runStart; x < runEnd; ++x)
                    for (size_t y = x + 1; y < runEnd; ++y) {
                        const Posting& px = postings[x];
                        const Posting& py = postings[y];
                        if (!durationsAgree(prints[px.print].durationSeconds, prints[py.print].durationSeconds, options))
                            continue;
                        out.push_back({px.print, py.print, std::int32_t(py.position) - std::int32_t(px.position)});
                    }
            runStart = runEnd;
        }
    });

    std::vector<Vote> all;
    size_t total = 0;
    for (const auto& v : votes)
        total += v.size();
    all.reserve(total);
    for (auto& v : votes) {
        all.insert(all.end(), v.begin(), v.end());
        std::vector<Vote>().swap(v);
    }
    std::sort(all.begin(), all.end());

    // Candidates: a pair with enough votes at one offset, or at two neighbouring offsets (an item's
    // boundary falls differently in a trimmed copy).
    struct Candidate {
        std::uint32_t a, b;
        std::int32_t offset;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < all.size();) {
        size_t j = i + 1;
        while (j < all.size() && all[j].a == all[i].a && all[j].b == all[i].b)
            ++j;
        // votes i..j-1 of one pair, by offset
        int bestVotes = 0;
        std::int32_t bestOffset = 0;
        for (size_t k = i; k < j;) {
            size_t l = k + 1;
            while (l < j && all[l].offset == all[k].offset)
                ++l;
            int here = int(l - k);
            // with the next offset's votes, when it is the next offset
            if (l < j && all[l].offset == all[k].offset + 1) {
                size_t m = l + 1;
                while (m < j && all[m].offset == all[l].offset)
                    ++m;
                here += int(m - l);
            }
            if (here > bestVotes) {
                bestVotes = here;
                bestOffset = all[k].offset;
            }
            k = l;
        }
        if (bestVotes >= options.minSharedHashes)
            candidates.push_back({all[i].a, all[i].b, bestOffset});
        i = j;
    }
    std::vector<Vote>().swap(all);

    std::vector<char> same(candidates.size(), 0);
    const std::uint32_t chunk = 256;
    onThreads(threads, std::uint32_t((candidates.size() + chunk - 1) / chunk), [&](int, std::uint32_t job) {
        if (cancelled && cancelled())
            return;
        const size_t end = std::min(candidates.size(), size_t(job + 1) * chunk);
        for (size_t c = size_t(job) * chunk; c < end; ++c)
            same[c] = matchNear(prints[candidates[c].a], prints[candidates[c].b], candidates[c].offset, 2, options) ? 1 : 0;
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (same[c])
            pairs.emplace_back(candidates[c].a, candidates[c].b);
    return pairs;
}

std::vector<std::vector<std::uint32_t>> connectedGroups(std::uint32_t count,
                                                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
{
    std::vector<std::uint32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0u);
    auto root = [&](std::uint32_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    for (const auto& [a, b] : pairs) {
        const std::uint32_t ra = root(a), rb = root(b);
        if (ra != rb)
            parent[std::max(ra, rb)] = std::min(ra, rb);
    }
    // Each root is its set's smallest member, so the sets come out ordered by their first member.
    std::vector<std::vector<std::uint32_t>> byRoot(count);
    for (std::uint32_t x = 0; x < count; ++x)
        byRoot[root(x)].push_back(x);
    std::vector<std::vector<std::uint32_t>> groups;
    for (auto& members : byRoot)
        if (members.size() >= 2)
            groups.push_back(std::move(members));
    return groups;
}

} // namespace songsieve::sound
