// SPDX-License-Identifier: MIT
// songsieve-cli: the controller without a display.
#include "cli/commands.h"
#include "cli/search_session.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace songsieve::cli;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("songsieve"));
    installQuitSignals();
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(qPrintable(usageText()), args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version") || args.first() == QLatin1String("-V"))
        return printVersionIfAsked(args) ? 0 : 2;
    const QString command = args.takeFirst();
    if (command == QLatin1String("script"))
        return runScriptCommand(args);
    if (command == QLatin1String("search"))
        return runSearchCommand(args);
    if (command == QLatin1String("mark"))
        return runMarkCommand(args);
    if (command == QLatin1String("delete"))
        return runDeleteCommand(args);
    if (command == QLatin1String("undo"))
        return runUndoCommand(args);
    std::fprintf(stderr, "songsieve-cli: unknown command '%s'\n\n%s", qPrintable(command), qPrintable(usageText()));
    return 2;
}
