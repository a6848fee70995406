// Commands not built yet. Each owner replaces its stub with the real command in its own file.
#include "cli/commands.h"

#include <cstdio>

namespace songsieve::cli {

// Supplies the general help text and four command entry points that ignore their arguments. Each
// entry point passes its own name to notYet and returns what that returns, so none of them reads
// input or touches a library.
QString usageText()
{
    return QStringLiteral("usage: songsieve-cli COMMAND [OPTIONS]\n\n"
                          "commands:\n"
                          "  script   run one script text from standard input through the iTunes stand-in\n"
                          "  search   find the duplicate tracks of a library\n"
                          "  mark     search, then mark the rows by a rule\n"
                          "  delete   search, mark, then delete the marked tracks\n\n"
                          "songsieve-cli COMMAND --help explains each.\n");
}

// The message goes to standard error, so a caller piping standard output receives nothing; 2 is
// also the undo command's usage-error status.
static int notYet(const char* name)
{
    std::fprintf(stderr, "songsieve-cli: '%s' is not available yet\n", name);
    return 2;
}

int runScriptCommand(const QStringList&) { return notYet("script"); }
int runSearchCommand(const QStringList&) { return notYet("search"); }
int runMarkCommand(const QStringList&) { return notYet("mark"); }
int runDeleteCommand(const QStringList&) { return notYet("delete"); }

} // namespace songsieve::cli
