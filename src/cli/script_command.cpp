// SPDX-License-Identifier: MIT
// songsieve-cli script: one script text from standard input, answered by the iTunes stand-in.
#include "cli/commands.h"
#include "cli/search_session.h"

#include "platform/itunes_host.h"
#include "platform/settings.h"
#include "platform/system_services.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace songsieve::cli {

namespace {

// Runs one script text from standard input against an ItunesHost loaded with a library file and
// prints the value it returns in a readable notation. The option table writes straight into the
// caller's two strings, so these must outlive it. The command checks its arguments first, then
// reads the input, builds the host from the settings with the command line on top, runs the script
// and flushes the host before it prints. The result goes to standard output, and errors go to
// standard error.
OptionTable scriptOptionTable(QString& library, QString& version)
{
    return {
        {{QStringLiteral("l"), QStringLiteral("library")}, QStringLiteral("FILE"),
         QStringLiteral("the library XML file the stand-in answers from (and rewrites after\n"
                        "a deletion)"),
         [&library](const QString& v) {
             library = v;
             return QString();
         }},
        {{QStringLiteral("itunes-version")}, QStringLiteral("V"), QStringLiteral("the version the stand-in reports (default 12.9.5.5)"),
         [&version](const QString& v) {
             version = v;
             return QString();
         }},
    };
}

QString scriptUsage()
{
    // Both placeholders are filled by one arg call, so a percent sign in the settings path or in
    // the option text is not taken for another placeholder.
    return QStringLiteral(
        "usage: songsieve-cli script -l FILE [--itunes-version V]\n\n"
        "Reads one script text from standard input, runs it through the iTunes and Finder stand-in\n"
        "with the library FILE loaded, and prints the result: texts in double quotes, integers,\n"
        "lists in braces, dates in ISO 8601, missing value as msng. Only the scripts that Songsieve\n"
        "itself sends are understood; any other text has no result. A line break that ends the\n"
        "input is dropped when the text is not understood with it.\n\n"
        "options:\n%2\n"
        "The other options of the stand-in (fault modes, rewrite delay, Trash folder) come from the\n"
        "settings file %1.\n\n"
        "exit status: 0 a result was printed, 1 no result, 2 usage error\n")
        .arg(Settings::defaultFilePath(), [] {
            // The table needs strings to bind to, but only its help text is used here, so these
            // two are throwaways.
            QString library, version;
            return optionsHelpText(scriptOptionTable(library, version)) + helpAndVersionHelpText();
        }());
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "songsieve-cli script: %s\n\n%s", qPrintable(message), qPrintable(scriptUsage()));
    return 2;
}

// A backslash goes before each double quote and backslash, so the closing quote can be told from
// one in the text: a"b becomes "a\"b". Other characters, line breaks included, pass unchanged.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString formatScriptValue(const ScriptValue& value)
{
    switch (value.kind()) {
    case ScriptValue::Kind::Text: return quoted(value.stringValue());
    case ScriptValue::Kind::Integer: return value.stringValue();
    case ScriptValue::Kind::Missing: return QStringLiteral("msng");
    case ScriptValue::Kind::Date: {
        // Dates are printed in UTC, so the output does not depend on the machine's time zone.
        // Bytes that do not decode to a valid date print as "date ?" rather than as an empty text.
        const QDateTime instant = decodeScriptDate(value.bytes());
        return instant.isValid() ? instant.toUTC().toString(Qt::ISODate) : QStringLiteral("date ?");
    }
    case ScriptValue::Kind::List: {
        QStringList items;
        // Lists may hold lists, so each item is formatted by the same function: the integers 1 and
        // 2 beside a list holding 3 give {1, 2, {3}}.
        for (const ScriptValue& item : value.items())
            items << formatScriptValue(item);
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

} // namespace

int runScriptCommand(const QStringList& args)
{
    QString library;
    QString version;
    const OptionTable table = scriptOptionTable(library, version);
    // Captures by reference because the library is still empty here; the answer counts only once
    // the options have been parsed.
    const auto check = [&] {
        return library.isEmpty() ? QStringLiteral("--library FILE is required") : QString();
    };
    if (const auto exit = takeCommandLine(QStringLiteral("script"), args, table, scriptUsage, check))
        return *exit;
    if (!QFileInfo(library).isFile())
        return usageError(QStringLiteral("no library file at '%1'").arg(library));

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return usageError(QStringLiteral("cannot read standard input"));
    QString source = QString::fromUtf8(input.readAll());
    // The text is tried as it came first, so a script that is recognised with its final line break
    // keeps it. Otherwise one line break is dropped, and only if the shorter text is recognised;
    // of two at the end, one stays.
    if (!ItunesHost::recognise(source) && source.endsWith(u'\n')) {
        const QString trimmed = source.chopped(1);
        if (ItunesHost::recognise(trimmed))
            source = trimmed;
    }

    const Settings settings;
    // The settings supply the starting values, and the command line then replaces the library file
    // and, when one was given, the version. This has to be finished before the options are moved
    // into the host.
    HostOptions options = settings.hostOptions();
    options.libraryFile = library;
    if (!version.isEmpty())
        options.version = version;
    auto log = std::make_shared<StderrLog>();
    options.log = log;
    options.workspace = std::make_shared<DesktopWorkspace>();
    ItunesHost host(std::move(options));
    // Such an iTunes answers nothing; the Finder's scripts (mute, unmute, deleting a file) still run.
    if (const auto error = host.loadError())
        std::fprintf(stderr, "songsieve-cli script: %s; iTunes does not answer, only the Finder's scripts do\n",
                     qPrintable(libraryLoadErrorText(*error)));

    const std::optional<ScriptValue> result = host.run(source);
    {
        // The inner block ends the deferral right after the flush, so a quit signal is held back
        // for the write alone and not while the result is printed.
        const QuitDeferral deferral; // a quit signal waits for the write
        host.flush();                // a deletion is written before the program ends
    }
    // Tested only after the flush, so changes are written even when the script gave no result and
    // the exit status is 1.
    if (!result)
        return 1;
    std::fputs((formatScriptValue(*result) + u'\n').toUtf8().constData(), stdout);
    return 0;
}

} // namespace songsieve::cli
