// SPDX-License-Identifier: MIT
#include "support/byte_files.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace songsieve::testing {

// Works through the POSIX calls with the raw bytes of a name, so no text decoding can change which
// file is meant.
bool writeBytesNamed(const QByteArray& name, const QByteArray& content)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure. The close below comes first in its condition, so the
    // descriptor is released even then.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readBytesNamed(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<none>";
    QByteArray out(4096, '\0');
    const ssize_t got = ::read(fd, out.data(), size_t(out.size()));
    ::close(fd);
    out.resize(got < 0 ? 0 : got);
    return out;
}

std::set<std::string> namesIn(const QByteArray& folder)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

} // namespace songsieve::testing
