// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include "cli/commands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

namespace songsieve::cli {

namespace {

// Where an option's help text starts on its line.
constexpr qsizetype kHelpColumn = 24;

// Both the parser and the help text read these lists, so a name changed here changes in both.
// Names are written without dashes, and case counts: "V" is not "v".
const QStringList kHelpNames = {QStringLiteral("h"), QStringLiteral("help")};
const QStringList kVersionNames = {QStringLiteral("V"), QStringLiteral("version")};

// One character takes one dash and a longer name two: "h" becomes "-h", "help" becomes "--help".
QString spelled(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// "-l, --library FILE" or "    --demo": the short name first when there is one, the long ones aligned.
QString namesColumn(const QStringList& names, const QString& valueName)
{
    QStringList shorts, longs;
    for (const QString& n : names)
        (n.size() == 1 ? shorts : longs) << spelled(n);
    QString text = shorts.join(QStringLiteral(", "));
    // The four spaces are as wide as "-l, ", which lines up a long name that has no short one
    // before it.
    if (!longs.isEmpty())
        text += (text.isEmpty() ? QStringLiteral("    ") : QStringLiteral(", ")) + longs.join(QStringLiteral(", "));
    if (!valueName.isEmpty())
        text += QLatin1Char(' ') + valueName;
    return text;
}

QString optionLines(const QStringList& names, const QString& valueName, const QString& help)
{
    QString left = QStringLiteral("  ") + namesColumn(names, valueName);
    const QStringList lines = help.split(QLatin1Char('\n'));
    QString text;
    // Names that would leave less than two spaces before the help get a line of their own. "  -l,
    // --library FILE" has 20 characters and stays; one of 23 moves, and clearing left makes the
    // help start after 24 blanks.
    if (left.size() + 1 >= kHelpColumn) {
        text = left + QLatin1Char('\n');
        left.clear();
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first line carries the names; further lines of the help are padded with blanks
        // to the same column.
        text += (i == 0 ? left : QString()).leftJustified(kHelpColumn) + lines[i] + QLatin1Char('\n');
        left.clear();
    }
    return text;
}

// Makes a parser sentence fit after "songsieve-cli: ", so "Missing value after '-l'." loses its
// capital and its full stop.
QString lowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

// Declares the options, parses, and only then calls the apply functions, so a malformed line
// changes no setting. If an apply function refuses its value, the ones called before it have
// already taken effect.
CommandLineResult parseCommandLine(const QStringList& args, const OptionTable& table, QString* error)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options are still recognised after a stray word, so "word --help" shows the help instead of
    // an error.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(kHelpNames);
    const QCommandLineOption version(kVersionNames);
    parser.addOption(help);
    parser.addOption(version);
    std::vector<QCommandLineOption> options;
    // options[i] belongs to table[i]; the loop that applies the values relies on the equal
    // indexes.
    options.reserve(table.size());
    for (const CommandOption& entry : table) {
        options.emplace_back(entry.names);
        // A value name is what makes the parser expect a value; without one the option is a plain
        // switch.
        if (!entry.valueName.isEmpty())
            options.back().setValueName(entry.valueName);
        parser.addOption(options.back());
    }

    // The program's name first, as the parser expects.
    const bool parsed = parser.parse(QStringList{QStringLiteral("songsieve-cli")} + args);
    // Tested before the parse result, so help is given even when the rest of the line is wrong.
    // Help also wins over version.
    if (parser.isSet(help))
        return CommandLineResult::Help;
    if (parser.isSet(version))
        return CommandLineResult::Version;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return CommandLineResult::UsageError;
    };
    if (!parsed) {
        // The parser reports unknown names without dashes, so spelled puts them back for the
        // message.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(QStringLiteral("unknown argument '%1'").arg(spelled(unknown.first())));
        return fail(lowerFirst(parser.errorText()));
    }
    // No positional word is accepted, so a command name must be taken off before args is passed
    // in.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unknown argument '%1'").arg(parser.positionalArguments().first()));

    // Options are applied in the order of the table, not of the command line. A switch gets one
    // call with an empty string, however often it was given.
    for (size_t i = 0; i < table.size(); ++i) {
        if (!parser.isSet(options[i]))
            continue;
        // Each value in the order given, as a repeated option means: the last one wins where one
        // value is kept, and a repeatable option (--map-folder) takes them all.
        const QStringList values = table[i].valueName.isEmpty() ? QStringList{QString()} : parser.values(options[i]);
        for (const QString& value : values)
            if (const QString why = table[i].apply(value); !why.isEmpty())
                return fail(why);
    }
    return CommandLineResult::Run;
}

// No value means the caller should carry on; a number is the exit code to end with: 0 after help
// or version, 2 after a usage error.
std::optional<int> takeCommandLine(const QString& command, const QStringList& args, const OptionTable& table,
                                   const std::function<QString()>& usage, const std::function<QString()>& check)
{
    QString error;
    switch (parseCommandLine(args, table, &error)) {
    case CommandLineResult::Help:
        std::fputs(qPrintable(usage()), stdout);
        return 0;
    case CommandLineResult::Version:
        std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout);
        return 0;
    case CommandLineResult::Run:
        // Runs after every option is applied, so it can judge them in combination. Its text, when
        // not empty, is reported like a parse error.
        if (check)
            error = check();
        if (error.isEmpty())
            return std::nullopt;
        break;
    case CommandLineResult::UsageError:
        break;
    }
    const QString program = command.isEmpty() ? QStringLiteral("songsieve-cli") : QStringLiteral("songsieve-cli ") + command;
    // Goes to stderr, which keeps errors out of piped output. The usage text is an argument and
    // not the format, so a percent sign in it prints as it is.
    std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(program), qPrintable(error), qPrintable(usage()));
    return 2;
}

// Built from the table that parseCommandLine takes, in its order, so an option's names are written
// down once.
QString optionsHelpText(const OptionTable& table)
{
    QString text;
    for (const CommandOption& entry : table)
        text += optionLines(entry.names, entry.valueName, entry.help);
    return text;
}

QString helpAndVersionHelpText()
{
    return optionLines(kHelpNames, {}, QStringLiteral("this text"))
        + optionLines(kVersionNames, {}, QStringLiteral("the program's version"));
}

} // namespace songsieve::cli
