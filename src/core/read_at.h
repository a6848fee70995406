// SPDX-License-Identifier: MIT
#pragma once
// Reading a stretch of an open file by its offset, whole.

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace songsieve {

// Reads [at, at + size) of the file; fewer bytes only at its end; -1 with errno on a failure.
inline ssize_t readFullyAt(int fd, char* data, size_t size, off_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, at + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace songsieve
