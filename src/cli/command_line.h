// SPDX-License-Identifier: MIT
#pragma once
// The options of a console command, declared once as a table: each entry's names, the value it
// takes, its lines in the command's help and what it does with its value. The table is parsed with
// QCommandLineParser, so every option is accepted as --name VALUE, --name=VALUE and, with a one-letter
// name, -n VALUE or -nVALUE; switches of one letter may be run together (-qy). -h/--help and
// -V/--version come with every command.
//
//   OptionTable table = searchOptionTable(options);
//   table.push_back({{"y", "yes"}, {}, "delete without asking", [&](const QString&) { yes = true; return QString(); }});
//   QString error;
//   switch (parseCommandLine(args, table, &error)) { ... }

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace songsieve::cli {

struct CommandOption {
    QStringList names; // a one-letter name is the short option: {"l", "library"}
    QString valueName; // what the help calls the value ("FILE"); empty for a switch
    QString help;      // its lines in the help; a line after the first keeps its own leading spaces
    // Takes the value (empty for a switch); gives an error text, or an empty one when it is good.
    std::function<QString(const QString& value)> apply;
};

using OptionTable = std::vector<CommandOption>;

enum class CommandLineResult {
    Run,        // the options are taken; the command runs
    Help,       // -h or --help was given (whatever else was)
    Version,    // -V or --version was given, without --help
    UsageError, // error says what is wrong, naming the option
};

// Parses a command's arguments (without the program and command names) against the table, and
// applies each option that was given, in the table's order, with its last value. A command takes no
// arguments but options: any other word is a usage error.
CommandLineResult parseCommandLine(const QStringList& args, const OptionTable& table, QString* error);

// A command's arguments as every command takes them: the help (usage()) or the version on standard
// output and 0, or a usage error on standard error ("songsieve-cli COMMAND: what is wrong", then the
// usage) and 2. `check` then looks at the options as a whole. Nothing when the command is to run.
std::optional<int> takeCommandLine(const QString& command, const QStringList& args, const OptionTable& table,
                                   const std::function<QString()>& usage, const std::function<QString()>& check = {});

// The table's lines of a help text: "  -l, --library FILE    the ..." with the texts in one column.
QString optionsHelpText(const OptionTable& table);
// The lines of -h/--help and -V/--version.
QString helpAndVersionHelpText();

} // namespace songsieve::cli
