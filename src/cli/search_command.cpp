// SPDX-License-Identifier: MIT
// songsieve-cli search: what the parameters window's OK runs, with the console as the window.
#include "cli/commands.h"

#include "cli/run_summary.h"
#include "cli/search_output.h"
#include "cli/search_session.h"
#include "platform/settings.h"

#include <cstdio>

namespace songsieve::cli {

namespace {

// Runs a duplicate search from the command line and reports it on two separate streams. The
// arguments fill one SearchOptions, which sets up the session; the session does the search and
// keeps the rows, the console and the exit code. Rows are written only when the outcome is Found,
// and the closing summary is built from those same rows.
QString searchUsage()
{
    return QStringLiteral("usage: songsieve-cli search [-l FILE | --demo | --folder DIR] [-p NAME]\n"
                          "                            [--same name,artist,album,time,sound] [--ignore-dead]\n"
                          "                            [--itunes-version V] [-f tsv|csv|json] [-q]\n\n"
                          "Finds the duplicate tracks of a playlist and prints them, group after group, one row\n"
                          "per track, with a header line of the record keys (tsv and csv) or as a JSON array.\n"
                          "Phase texts, the progress, the log file's place and, at the end, a summary such as\n"
                          "\"64 groups, 171 tracks, 0 copies marked.\" go to standard error (with -q only the\n"
                          "messages and errors do); the log lines go to songsieve-log.txt in the Documents folder.\n\n"
                          "options:\n")
        + searchOptionsHelp()
        + helpAndVersionHelpText() + QStringLiteral("\n")
        + outputFormatsHelp()
        + QStringLiteral("\nWithout --library, --folder or --demo the library (or music folder) remembered in the settings\nfile is searched:\n"
                         "%1\n\n"
                         "exit status: 0 the search ended (also with no duplicates), 1 it failed, 2 usage error,\n"
                         "3 iTunes does not answer\n")
              .arg(Settings::defaultFilePath());
}

} // namespace

int runSearchCommand(const QStringList& args)
{
    SearchOptions options;
    // The options table stores into options while the line is parsed, and the lambda looks at the
    // same object by reference, so it can judge combinations of options. A value returned here
    // ends the command before any session exists.
    if (const auto exit = takeCommandLine(QStringLiteral("search"), args, searchOptionTable(options), searchUsage,
                                          [&] { return searchOptionsProblem(options); }))
        return *exit;

    SearchSession session(options);
    const SearchOutcome outcome = session.run();
    if (outcome == SearchOutcome::Found) {
        const auto& status = session.outlets().statusBottomLabel;
        // The bottom status label stands in for the window's; its text is passed on only if it is
        // visible and not empty, so no blank note appears.
        if (!status->isHidden() && !status->text().isEmpty())
            session.console().note(status->text());
        // Only the rows go to stdout, so they can be piped or saved without the notes mixed in.
        writeRows(session.rows(), options.format, stdout, options.match.looseNames);
        session.console().note(resultSummaryText(session.rows()));
    }
    // Reached for every outcome, so a search that did not end in Found prints nothing here and is
    // told apart by the session's code.
    return session.exitCode();
}

} // namespace songsieve::cli
