// SPDX-License-Identifier: MIT
// Loads a library file the way the iTunes stand-in does, with the library store, and exits: to
// compare the load with the bare walk as whole processes (time and peak memory).
//   bench_store_load FILE
// Prints the track count, the time of the load and the time of freeing what was loaded.

#include "platform/library_store.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <optional>

using namespace songsieve;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString error;
    QElapsedTimer timer;
    timer.start();
    std::optional<LibraryStore> store = LibraryStore::load(path, &error);
    const qint64 loadMs = timer.elapsed();
    const size_t count = store ? store->trackCount() : 0;
    timer.restart();
    store.reset();
    const qint64 freeMs = timer.elapsed();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("store: %zu tracks, loaded in %lld ms, freed in %lld ms\n", count, (long long)loadMs, (long long)freeMs);
    return 0;
}
