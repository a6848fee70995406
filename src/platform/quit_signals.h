#pragma once
// SIGINT and SIGTERM turned into something a program can wait for: the handler only writes the
// signal's number into a pipe (a second signal ends the program at once, with 128 + its number).
// The programs read the pipe where it suits them: the desktop program from its event loop, the
// console program from a thread of its own.

namespace songsieve {

// Installs the handlers once and returns the pipe's reading end, or -1 when that failed.
int installQuitSignalPipe();

// Blocks until a quit signal arrives on that pipe; its number, or 0 when the pipe failed.
int waitForQuitSignal(int readEnd);

} // namespace songsieve
