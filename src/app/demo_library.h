// SPDX-License-Identifier: MIT
#pragma once
// The demo library: a few hundred tracks with duplicates of every kind the search and the marking
// rules care about, written by the program itself (the library XML file and track files of a few
// seconds of real audio, copies sounding the same), so that every step runs without a real iTunes
// library, playing and listening for copies included.

#include <QString>
#include <optional>

namespace songsieve {

struct DemoLibrary {
    QString libraryFile; // the library XML file
    QString musicFolder; // the folder of the track files
};

// The demo library under dataFolder ("demo/" in it). Writes it when it is missing or damaged (a
// library file that is not a whole property list); otherwise leaves it as it is, deletions and all.
// None, with the reason in error, when it cannot be written.
std::optional<DemoLibrary> ensureDemoLibrary(const QString& dataFolder, QString* error = nullptr);

// A demo track file: a WAV file of six seconds of the tune of a recording (any number), as copy
// `take` plays it (each copy at its own level, with its own noise). Deterministic.
QByteArray demoTuneWav(int recording, int take);

// The library XML text of the demo, for the track files under root. Deterministic.
QByteArray demoLibraryXml(const QString& root);

} // namespace songsieve
