// SPDX-License-Identifier: MIT
#pragma once
// Which fingerprints are the same recording, without comparing every pair.
//
// Two fingerprints are the same recording when, at some offset of one against the other, their items
// differ in fewer than maxBitErrorRate of their bits over the stretch where they overlap, and that
// stretch covers at least minOverlap of the shorter one; and when their durations differ by no more
// than the tolerance. Candidates come from an index of the items' sub-hashes (their upper 28 bits,
// which survive a lossy encoding far more often than the whole item): only two fingerprints that share
// at least minSharedHashes of them at one offset are compared. Every item of a fingerprint's opening
// stretch is indexed, and a fixed eighth of the sub-hash values beyond it, so that the index stays a
// small multiple of the number of fingerprints.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace songsieve::sound {

struct MatchOptions {
    double maxBitErrorRate = 0.15; // copies measure below 0.05, other recordings 0.2 (noise against noise) to 0.5
    double minOverlap = 0.8;      // of the shorter fingerprint
    double durationToleranceSeconds = 5;
    double durationToleranceFraction = 0.1; // of the longer duration, when that allows more
    int minSharedHashes = 2;
    int threads = 0; // 0: one per core
};

struct FingerprintView {
    const std::uint32_t* items = nullptr;
    std::uint32_t size = 0;
    double durationSeconds = 0;
};

struct Alignment {
    int offset = 0;           // b's item offset + offset lines up with a's item offset
    double bitErrorRate = 1;  // over the overlap
    std::uint32_t overlap = 0; // items compared
};

// The share of differing bits where b, shifted by offset items, overlaps a (b[i + offset] against
// a[i]); none when they do not overlap.
std::optional<Alignment> alignAt(const FingerprintView& a, const FingerprintView& b, int offset);

// Whether the durations are within the tolerance.
bool durationsAgree(double a, double b, const MatchOptions& options);

// The best alignment near offset (within +-radius items) that is a match under options; none when none is.
std::optional<Alignment> matchNear(const FingerprintView& a, const FingerprintView& b, int offset, int radius,
                                   const MatchOptions& options);

// The pairs (i < j) of fingerprints that are the same recording, sorted. Fingerprints without items
// take part in nothing. cancelled, when given, is polled; a cancelled search returns what it has.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sameRecordingPairs(const std::vector<FingerprintView>& prints,
                                                                        const MatchOptions& options,
                                                                        const std::function<bool()>& cancelled = {});

// The connected sets of at least two members, each in increasing order, ordered by their first member.
std::vector<std::vector<std::uint32_t>> connectedGroups(std::uint32_t count,
                                                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

} // namespace songsieve::sound
