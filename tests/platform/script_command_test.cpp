// SPDX-License-Identifier: MIT
// songsieve-cli script: one script text in, the stand-in's answer out.
#include "library_builder.h"

#include "platform/script_texts.h"
#include "support/fake_platform.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Runs the command-line program as a separate process, with a script on its standard input, and
// compares its exit code and output. The code is 0 for an answer, 1 for a script that fails, and 2
// for unusable arguments or a library that is not there. runScript does one such run and returns
// an Outcome, which the tests compare. The first test only reads the fixture; the second changes a
// copy, for its two runs hand the result on through the file.
struct Outcome {
    // Stays at -1 when the program does not start or finish in time, which matches none of the
    // expected codes.
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runScript(const QStringList& args, const QString& input, const QString& configHome)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Otherwise the settings of whoever runs the tests could change the answers.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome); // no user settings
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SONGSIEVE_CLI), QStringList{QStringLiteral("script")} + args);
    if (!cli.waitForStarted(20000))
        return {};
    cli.write(input.toUtf8());
    // Ends the program's input. A reader that waits for the end of the script would otherwise wait
    // until the time limit below.
    cli.closeWriteChannel();
    if (!cli.waitForFinished(60000))
        return {};
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()), QString::fromUtf8(cli.readAllStandardError())};
}

TEST(ScriptCommand, PrintsTheAnswer)
{
    QTemporaryDir config;
    const QString library = fixturePath(QStringLiteral("mac-itunes10-library.xml"));
    const QStringList withLibrary = {QStringLiteral("--library"), library};
    // The output is compared to the letter, line break included. Rows with code 1 or 2 must leave
    // standard output empty; what the program writes to the error stream is only shown when a row
    // fails.
    const struct {
        QStringList args;
        QString input;
        int exitCode;
        QString out;
    } cases[] = {
        {withLibrary, scripts::version(), 0, QStringLiteral("\"12.9.5.5\"\n")},
        {withLibrary + QStringList{QStringLiteral("--itunes-version"), QStringLiteral("9.2.1")}, scripts::version(), 0,
         QStringLiteral("\"9.2.1\"\n")},
        {withLibrary, scripts::tracksCount() + u'\n', 0, QStringLiteral("55\n")}, // a final line break is forgiven
        {withLibrary, scripts::playlistIndex(QStringLiteral("music")), 0, QStringLiteral("{2}\n")},
        {withLibrary, scripts::locationByPersistentId(QStringLiteral("5A57A1ED3D4BA2B4")), 0, QStringLiteral("{msng}\n")},
        {withLibrary, scripts::trackChunk(1, 1, 1), 0,
         QStringLiteral("{{{\"3 A.M. [Explicit]\", \"Eminem\", \"3 A.M. [Explicit]\", \"5:20\", 256, 10313034, "
                        "2009-08-23T18:53:07Z, 0, \"5A57A1ED3D4BA2B4\", 0, msng, {\"artwork 1\"}}}}\n")},
        {withLibrary, QStringLiteral("tell application \"iTunes\" to quit"), 1, QString()},
        {{}, scripts::version(), 2, QString()},
        {{QStringLiteral("--library")}, scripts::version(), 2, QString()},
        {withLibrary + QStringList{QStringLiteral("--verbose")}, scripts::version(), 2, QString()},
        {{QStringLiteral("--library"), config.filePath(QStringLiteral("none.xml"))}, scripts::version(), 2, QString()},
    };
    for (const auto& c : cases) {
        const Outcome o = runScript(c.args, c.input, config.path());
        EXPECT_EQ(o.exitCode, c.exitCode) << qPrintable(c.args.join(u' ')) << qPrintable(o.err);
        EXPECT_EQ(o.out, c.out) << qPrintable(c.input);
    }
    const Outcome help = runScript({QStringLiteral("--help")}, QString(), config.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--library FILE")));
}

TEST(ScriptCommand, ADeletionIsWrittenBeforeTheCommandEnds)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Library.xml"));
    // A copy, because the deletion writes the library file anew.
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("mac-itunes10-library.xml")), library));
    // The copy takes over the permissions of its source, so a read-only fixture would give a
    // library that cannot be written.
    QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList args = {QStringLiteral("--library"), library};
    // Two processes, one after the other: the second can count 54 instead of 55 only if the first
    // had written its deletion to the file before it ended.
    EXPECT_EQ(runScript(args, scripts::deleteTrack(QStringLiteral("5A57A1ED3D4BA2B4")), dir.path()).exitCode, 0);
    EXPECT_EQ(runScript(args, scripts::tracksCount(), dir.path()).out, QStringLiteral("54\n"));
}

} // namespace
