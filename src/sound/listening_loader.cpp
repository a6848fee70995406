// SPDX-License-Identifier: MIT
// audio_fingerprint.h's functions, through the listening module loaded when first needed.
#include "sound/listening_module.h"

#include <QFile>

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace songsieve::sound {

namespace {

// Passes fingerprinting calls on to a shared library that is loaded at the first call. load()
// looks for the library relative to the running program, checks its entry point and version, and
// leaves either the module's function table or a reason in Loaded. listeningModule() runs it once
// and keeps the outcome, failure included, so a module installed later is noticed only after a
// restart. Without a module, the file function returns an undecodable result carrying the reason
// and the sample function returns an empty list.
struct Loaded {
    const ListeningModule* module = nullptr;
    QString why;
};

// The folder of the running program; empty when the system does not say.
QByteArray programFolder()
{
    char path[PATH_MAX];
    // readlink does not terminate the text, so the returned length is what bounds the path.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    QByteArray folder(path, n);
    const qsizetype slash = folder.lastIndexOf('/');
    // "/usr/bin/app" gives "/usr/bin"; a program directly in the root has its slash at 0 and gives
    // "/".
    return slash > 0 ? folder.left(slash) : QByteArray("/");
}

Loaded load()
{
    Loaded loaded;
    const QByteArray folder = programFolder();
    if (folder.isEmpty()) {
        loaded.why = QStringLiteral("the listening module cannot be found: the program's own folder is unknown");
        return loaded;
    }
    const QByteArray file(kListeningModuleFile);
    const QByteArray places[] = {
        folder + '/' + file,
        folder + "/../" + file,
        folder + "/../" SONGSIEVE_LIBDIR "/songsieve/" + file,
    };
    for (const QByteArray& place : places) {
        // Only a missing file moves the search on. The first one that exists decides, so a broken
        // module is reported by name instead of being passed over.
        if (::access(place.constData(), F_OK) != 0)
            continue;
        // RTLD_NOW resolves every function at once, so a missing or mismatched FFmpeg library
        // shows up here as an error and not in the middle of decoding. RTLD_LOCAL keeps the
        // module's symbols from being used by libraries loaded later.
        void* handle = ::dlopen(place.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            loaded.why = QStringLiteral("the listening module %1 cannot be loaded: %2")
                             .arg(QFile::decodeName(place), QString::fromLocal8Bit(error ? error : "unknown error"));
            return loaded;
        }
        using Entry = const ListeningModule* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "songsieve_listening_module"));
        const ListeningModule* module = entry ? entry() : nullptr;
        // The version is compared before any function pointer in the table is used.
        if (!module || module->version != kListeningModuleVersion) {
            loaded.why = QStringLiteral("%1 is not this program's listening module").arg(QFile::decodeName(place));
            return loaded; // the handle stays open: closing a library that may have run code is not safe
        }
        loaded.module = module;
        return loaded;
    }
    loaded.why = QStringLiteral("the listening module (%1) is not installed next to the program or in %2")
                     .arg(QString::fromLatin1(file), QFile::decodeName(folder + "/../" SONGSIEVE_LIBDIR "/songsieve"));
    return loaded;
}

} // namespace

const ListeningModule* listeningModule(QString* why)
{
    static std::once_flag once;
    static Loaded* loaded = nullptr; // never freed: the module stays loaded for the process's life
    // Threads that arrive during the first load wait here; afterwards loaded is only read.
    std::call_once(once, [] { loaded = new Loaded(load()); });
    if (!loaded->module && why)
        *why = loaded->why;
    return loaded->module;
}

Fingerprint fingerprintFile(const QByteArray& path, const FingerprintOptions& options)
{
    QString why;
    if (const ListeningModule* module = listeningModule(&why))
        return module->fingerprintFile(path, options);
    Fingerprint none;
    none.status = Fingerprint::Status::Undecodable;
    none.error = why;
    return none;
}

std::vector<std::uint32_t> fingerprintSamples(const std::int16_t* samples, size_t count, int sampleRate)
{
    if (const ListeningModule* module = listeningModule())
        return module->fingerprintSamples(samples, count, sampleRate);
    return {};
}

// The options should be those the fingerprint was made with, as the number of seconds is taken
// from them: 3.0 is shown as "3".
QString describeNoFingerprint(const Fingerprint& fingerprint, const FingerprintOptions& options)
{
    switch (fingerprint.status) {
    case Fingerprint::Status::Ok: return QString();
    case Fingerprint::Status::Silent: return QStringLiteral("silent");
    case Fingerprint::Status::TooShort:
        return QStringLiteral("shorter than %1 seconds").arg(options.minSeconds);
    case Fingerprint::Status::Undecodable: return fingerprint.error;
    }
    return QString();
}

} // namespace songsieve::sound
