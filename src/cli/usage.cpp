// SPDX-License-Identifier: MIT
#include "cli/commands.h"

#include <cstdio>

namespace songsieve::cli {

// Holds the program's general help, its version line and the check for a version request. The two
// text functions only return strings; printVersionIfAsked does the writing and reports whether it
// did.
QString usageText()
{
    return QStringLiteral("usage: songsieve-cli COMMAND [OPTIONS]\n\n"
                          "commands:\n"
                          "  script   run one script text from standard input through the iTunes stand-in\n"
                          "  search   find the duplicate tracks of a library\n"
                          "  mark     search, then mark the rows by a rule\n"
                          "  delete   search, mark, then delete the marked tracks\n\n"
                          "songsieve-cli COMMAND --help (-h) explains each; --version (-V) prints the version.\n"
                          "An option's value may follow it as a word of its own or after '=' (--library FILE,\n"
                          "--library=FILE); the common options have a short form too (-l FILE, -lFILE), and\n"
                          "short switches may go together (-qy).\n\n"
                          "exit status: 0 done, 1 failed or no result, 2 usage error, 3 iTunes does not answer\n"
                          "(each command's --help says when).\n");
}

// SONGSIEVE_VERSION has to be a string literal, since it is joined to the name at compile time.
QString versionText() { return QStringLiteral("songsieve-cli " SONGSIEVE_VERSION); }

bool printVersionIfAsked(const QStringList& args)
{
    // Matches whole arguments at any position, so "search --version" counts but "-qV" does not.
    if (!args.contains(QLatin1String("--version")) && !args.contains(QLatin1String("-V")))
        return false;
    // The converted text is a temporary that lasts until this statement ends, long enough for
    // fputs.
    std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout);
    return true;
}

} // namespace songsieve::cli
