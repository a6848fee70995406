// Loads a library file the way the iTunes stand-in does and exits: with the library store, or with
// the generic tree it replaces, to compare the two as whole processes (time and peak memory).
//   bench_store_load store|tree FILE
// Prints the track count, the time of the load and the time of freeing what was loaded.

#include "platform/library_store.h"
#include "platform/plist_tree.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

using namespace songsieve;

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "store") != 0 && std::strcmp(argv[1], "tree") != 0)) {
        std::fprintf(stderr, "usage: %s store|tree FILE\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    QString error;
    QElapsedTimer timer;
    timer.start();
    size_t count = 0;
    qint64 loadMs = 0, freeMs = 0;
    if (std::strcmp(argv[1], "store") == 0) {
        std::optional<LibraryStore> store = LibraryStore::load(path, &error);
        loadMs = timer.elapsed();
        if (store)
            count = store->trackCount();
        timer.restart();
        store.reset();
        freeMs = timer.elapsed();
    } else {
        std::optional<PlistDocument> tree = readPlistTree(path, &error);
        loadMs = timer.elapsed();
        if (tree)
            for (size_t i = 0; i < tree->root.children.size(); ++i)
                if (tree->root.children[i].name == u"dict")
                    if (const PlistNode* tracks = tree->root.children[i].value(u"Tracks"))
                        count = tracks->children.size() / 2;
        timer.restart();
        tree.reset();
        freeMs = timer.elapsed();
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s: %zu tracks, loaded in %lld ms, freed in %lld ms\n", argv[1], count, (long long)loadMs,
                (long long)freeMs);
    return 0;
}
