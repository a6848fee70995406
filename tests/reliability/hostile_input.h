// SPDX-License-Identifier: MIT
#pragma once
// Helpers for the hostile-input tests: a watch that tells whether a file was opened, a listening
// socket that tells whether anyone connected, the process's peak memory.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace songsieve::testing {

// Watches one file for being opened or read.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            wd_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool valid() const { return fd_ >= 0 && wd_ >= 0; }
    // Whether the file has been opened or read since the watch began.
    bool touched() const
    {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        return n > 0;
    }

private:
    int fd_ = -1;
    int wd_ = -1;
};

// A TCP socket listening on the loopback address; a connection attempt waits in its backlog.
class LoopbackListener {
public:
    LoopbackListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool valid() const { return fd_ >= 0; }
    QString url(const QString& file) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(file); }
    // Whether someone has connected (or tried to).
    bool connected() const
    {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client >= 0) {
            ::close(client);
            return true;
        }
        return !(errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The most memory the process has held so far, in megabytes.
inline long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace songsieve::testing
