#include "cli/commands.h"

namespace songsieve::cli {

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

} // namespace songsieve::cli
