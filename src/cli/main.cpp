// SPDX-License-Identifier: MIT
// songsieve-cli: the controller without a display.
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/search_session.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace songsieve::cli;

// Picks the command by its first argument and returns that command's exit code. A leading option
// goes to takeCommandLine with an empty table and a check that always fails, so there is always a
// code to dereference: help or version gives 0, the rest a usage error.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("songsieve"));
    installQuitSignals();
    QStringList args = app.arguments();
    // The first entry is the program itself; the commands expect their options alone.
    args.removeFirst();
    if (args.isEmpty()) {
        std::fputs(qPrintable(usageText()), stderr);
        return 2;
    }
    // Options before any command: only the program's help and version.
    if (args.first().startsWith(QLatin1Char('-')))
        return *takeCommandLine(QString(), args, {}, usageText, [] { return QStringLiteral("a command is needed"); });
    // Taken out of the list, because a command counts a word that is no option as an error.
    const QString command = args.takeFirst();
    if (command == QLatin1String("script"))
        return runScriptCommand(args);
    if (command == QLatin1String("search"))
        return runSearchCommand(args);
    if (command == QLatin1String("mark"))
        return runMarkCommand(args);
    if (command == QLatin1String("delete"))
        return runDeleteCommand(args);
    std::fprintf(stderr, "songsieve-cli: unknown command '%s'\n\n%s", qPrintable(command), qPrintable(usageText()));
    return 2;
}
