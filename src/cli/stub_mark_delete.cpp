// Placeholder until the command is built; its owner replaces this file.
#include "cli/commands.h"

#include <cstdio>

namespace songsieve::cli {
int runMarkCommand(const QStringList&) { std::fputs("songsieve-cli: 'mark' is not available yet\n", stderr); return 2; }
int runDeleteCommand(const QStringList&) { std::fputs("songsieve-cli: 'delete' is not available yet\n", stderr); return 2; }
}
