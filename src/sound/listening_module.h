// SPDX-License-Identifier: MIT
#pragma once
// Listening to the files needs FFmpeg's libraries and Chromaprint, which bring in some hundred
// libraries of their own: loading them takes a program three times as long to start as all the
// rest. So the code that uses them is a module of its own (libsongsieve-listening.so), which
// audio_fingerprint.h's functions load the first time they are called, and only then.
//
// The module is looked for next to the running program, in the folder above it (the tests and
// benchmarks of a build tree), and where it is installed, relative to the program's own folder.

#include "sound/audio_fingerprint.h"

namespace songsieve::sound {

// Changes whenever the table below does: a module of another build is refused.
constexpr int kListeningModuleVersion = 1;

struct ListeningModule {
    int version;
    Fingerprint (*fingerprintFile)(const QByteArray& path, const FingerprintOptions& options);
    std::vector<std::uint32_t> (*fingerprintSamples)(const std::int16_t* samples, size_t count, int sampleRate);
};

// The module's file name.
inline constexpr const char* kListeningModuleFile = "libsongsieve-listening.so";

// The module, loaded on the first call; none, with the reason, when it cannot be found or loaded.
const ListeningModule* listeningModule(QString* why = nullptr);

} // namespace songsieve::sound

// What the module exports: its table.
extern "C" const songsieve::sound::ListeningModule* songsieve_listening_module();
