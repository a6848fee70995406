// SPDX-License-Identifier: MIT
#pragma once
// SIGINT, SIGTERM and SIGHUP turned into something a program can wait for: the handler only writes the
// signal's number into a pipe (a second signal ends the program at once, with 128 + its number, unless
// a QuitSignalHold is alive: the library file is being written, and the first signal's quit waits for it).
// The programs read the pipe where it suits them: the desktop program from its event loop, the
// console program from a thread of its own.

namespace songsieve {

// Installs the handlers once and returns the pipe's reading end, or -1 when that failed.
int installQuitSignalPipe();

// Blocks until a quit signal arrives on that pipe; its number, or 0 when the pipe failed.
int waitForQuitSignal(int readEnd);

// While one lives, a repeated quit signal does not end the program at once. Held around a write of
// the library file that the program's quit waits for.
class QuitSignalHold {
public:
    QuitSignalHold();
    ~QuitSignalHold();
    QuitSignalHold(const QuitSignalHold&) = delete;
    QuitSignalHold& operator=(const QuitSignalHold&) = delete;
};

} // namespace songsieve
