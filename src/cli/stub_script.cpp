// Placeholder until the command is built; its owner replaces this file.
#include "cli/commands.h"

#include <cstdio>

namespace songsieve::cli {
int runScriptCommand(const QStringList&) { std::fputs("songsieve-cli: 'script' is not available yet\n", stderr); return 2; }
}
