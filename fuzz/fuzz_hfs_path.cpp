// SPDX-License-Identifier: MIT
// The HFS form of a path and back. The input is split at its first NUL byte: the path before it, the
// boot volume's name after it (empty: the default name).

#include "fuzz_support.h"
#include "platform/hfs_path.h"

using namespace songsieve;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t cut = 0;
    while (cut < size && bytes[cut] != '\0')
        ++cut;
    const QString path = QString::fromUtf8(bytes, qsizetype(cut));
    const QString boot = cut < size ? QString::fromUtf8(bytes + cut + 1, qsizetype(size - cut - 1)) : QString();

    // Whatever the text, both directions give an answer.
    const QString asPosix = posixPathFromHfs(path, boot);
    (void)hfsPathFromPosix(asPosix, boot);

    // An absolute path, as the library's locations are, comes back unchanged (a volume's name never
    // holds a ":").
    if (boot.contains(u':'))
        return 0;
    const bool absolute = path.startsWith(u'/');
    const bool plainComponents = !path.contains(QLatin1String("//")) && !path.endsWith(u'/');
    if (absolute && plainComponents && path != QLatin1String("/Volumes")) {
        const QString hfs = hfsPathFromPosix(path, boot);
        const QString back = posixPathFromHfs(hfs, boot);
        if (back != path) {
            std::fprintf(stderr, "path: %s\nhfs:  %s\nback: %s\n", qPrintable(path), qPrintable(hfs), qPrintable(back));
            fuzzing::fail("an absolute path does not survive the HFS round trip");
        }
    }
    return 0;
}
