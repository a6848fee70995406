// SPDX-License-Identifier: MIT
#pragma once
// What the fuzz targets share: a Qt application object on the main thread, a private temporary folder
// and a way to hand the input to code that reads files.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace songsieve::fuzzing {

inline void setUpApplication()
{
    static int argc = 1;
    static char name[] = "songsieve-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

inline QTemporaryDir& scratch()
{
    static QTemporaryDir* dir = new QTemporaryDir();
    if (!dir->isValid())
        std::abort();
    return *dir;
}

inline QString writeScratchFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = scratch().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (size > 0 && f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace songsieve::fuzzing
