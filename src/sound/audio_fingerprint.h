// SPDX-License-Identifier: MIT
#pragma once
// The acoustic fingerprint of one audio file: the file decoded with FFmpeg's libraries, mixed down to
// one channel at Chromaprint's own sample rate, and Chromaprint's raw fingerprint of its opening
// stretch (one 32-bit item per 1/8.07 s). Files that are silent or too short to tell apart get no
// fingerprint; files that cannot be read or decoded say why.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace songsieve::sound {

struct FingerprintOptions {
    // How much of each file is listened to, from its start (as fpcalc's default length).
    int maxSeconds = 120;
    // Shorter files get no fingerprint: too few items to tell one recording from another.
    double minSeconds = 3.0;
    // Audio whose level (root mean square, full scale 1) stays below this is silence.
    double silenceLevel = 0.001;
};

struct Fingerprint {
    enum class Status : int {
        Ok = 0,
        Silent = 1,     // nothing audible in the part listened to
        TooShort = 2,   // shorter than minSeconds
        Undecodable = 3 // the file could not be opened or decoded (error says why)
    };
    Status status = Status::Undecodable;
    double durationSeconds = 0; // the whole file's duration (the container's, or what was decoded)
    std::vector<std::uint32_t> items;
    QString error;

    bool usable() const { return status == Status::Ok && !items.empty(); }
};

// The fingerprint of the file named by its bytes. Thread-safe; each call uses one thread.
Fingerprint fingerprintFile(const QByteArray& path, const FingerprintOptions& options = {});

// The raw fingerprint of mono 16-bit samples at sampleRate (for audio already in memory).
std::vector<std::uint32_t> fingerprintSamples(const std::int16_t* samples, size_t count, int sampleRate);

// Why a file has no fingerprint, in a line for the user: "silent", "shorter than 3 seconds", or the
// decoding error.
QString describeNoFingerprint(const Fingerprint& fingerprint, const FingerprintOptions& options = {});

} // namespace songsieve::sound
