// SPDX-License-Identifier: MIT
#include "platform/quit_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace songsieve {

namespace {

// Carries a quit signal from the handler to ordinary code: the handler writes one byte into a
// pipe, and waitForQuitSignal blocks until it can read it. installQuitSignalPipe creates the pipe
// before it sets the handlers, because they write to it.
int quitPipe[2] = {-1, -1};
std::atomic<int> quitSignalsSeen{0};
std::atomic<int> quitHolds{0};

extern "C" void onQuitSignal(int signal)
{
    // fetch_add returns the count before this signal, so the first one sees 0 and goes on to the
    // pipe; a second SIGINT (2) exits with 130.
    if (quitSignalsSeen.fetch_add(1) > 0) {
        // The first signal's quit is under way; only a write of the library file holds it up.
        if (quitHolds.load() > 0)
            return;
        ::_exit(128 + signal);
    }
    // The interrupted code may be about to read errno, so the write must not change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int installQuitSignalPipe()
{
    if (quitPipe[0] >= 0)
        return quitPipe[0];
    if (::pipe2(quitPipe, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(quitPipe[1], F_SETFL, ::fcntl(quitPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0
        || ::sigaction(SIGHUP, &action, nullptr) != 0)
        return -1;
    return quitPipe[0];
}

int waitForQuitSignal(int readEnd)
{
    unsigned char byte = 0;
    ssize_t n;
    do
        n = ::read(readEnd, &byte, 1);
    while (n < 0 && errno == EINTR);
    // End of file and read errors give 0, which is no signal's number.
    return n == 1 ? int(byte) : 0;
}

QuitSignalHold::QuitSignalHold() { quitHolds.fetch_add(1); }
QuitSignalHold::~QuitSignalHold() { quitHolds.fetch_sub(1); }

} // namespace songsieve
