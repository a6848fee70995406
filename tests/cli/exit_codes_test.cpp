// SPDX-License-Identifier: MIT
// songsieve-cli's exit codes, command by command, and --version.
#include "cli/cli_run.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace songsieve::testing;

namespace {

// Silent: the iTunes stand-in does not answer; KeepsTracks: it answers but deletes no track
enum class Home { Plain, Silent, KeepsTracks };

// One run and what it must end with. The last two fields have defaults, so a row names a special
// home or an input only where the case depends on it.
struct ExitCase {
    QStringList args; // "LIB" stands for a library file with a duplicate whose file is missing
    int exitCode;
    Home home = Home::Plain;
    // Handed to the run as its standard input; only the script rows fill it, with the AppleScript
    // source to execute.
    QByteArray input = {};
};

} // namespace

// Runs each row of the table in a home of its own and compares nothing but the exit code. What the
// runs print is checked in other tests; here the error text is shown only when a code is wrong.
TEST(CliExitCodes, EveryCommandEndsWithItsDocumentedCode)
{
    // Short names keep a row on one line. LIB is replaced inside an argument, not just as a whole
    // one, so "--library=LIB" and "-lLIB" become the joined forms with the real path after the
    // equals sign or the letter.
    const QString S = QStringLiteral("search"), M = QStringLiteral("mark"), D = QStringLiteral("delete"),
                  X = QStringLiteral("script"), L = QStringLiteral("--library"), LIB = QStringLiteral("LIB"),
                  R = QStringLiteral("--rule"), Y = QStringLiteral("--yes"), N = QStringLiteral("--dry-run");
    // The replacement of LIB is case-sensitive, so the lower-case "library" in this path, and in
    // the option "--library", stays as it is.
    const QString missing = QStringLiteral("/no/such/library.xml");
    // Neighbouring rows show which condition wins. Deleting the dead copies of LIB ends with 1 for
    // want of --allow-missing, but the same arguments end with 3 when iTunes is silent, so the
    // missing answer is noticed before the missing files. A dry run with --allow-missing still
    // ends with 0 in a KeepsTracks home, because it never gets to the failing deletion. A library
    // path that does not exist is 1 for search, mark and delete, but 2 for script.
    const ExitCase cases[] = {
        // the program
        {{}, 2},
        {{QStringLiteral("--help")}, 0},
        {{QStringLiteral("-h")}, 0},
        {{QStringLiteral("frobnicate")}, 2},
        {{QStringLiteral("--frobnicate")}, 2},
        {{QStringLiteral("-h"), QStringLiteral("search")}, 0},
        // search: 0 ended, 1 failed, 2 usage error, 3 iTunes does not answer
        {{S, L, LIB}, 0},
        {{S, L, LIB, QStringLiteral("--help")}, 0},
        {{S, L, LIB, QStringLiteral("--frobnicate")}, 2},
        {{S, QStringLiteral("--format"), QStringLiteral("xml")}, 2},
        {{S, L, missing}, 1},
        {{S, L, LIB, QStringLiteral("--playlist"), QStringLiteral("No Such Playlist")}, 1},
        {{S, L, LIB}, 3, Home::Silent},
        {{S, QStringLiteral("--library=LIB"), QStringLiteral("--format=json")}, 0},
        {{S, QStringLiteral("-lLIB"), QStringLiteral("-qf"), QStringLiteral("csv")}, 0},
        {{S, QStringLiteral("-h")}, 0},
        {{S, L}, 2},
        {{S, QStringLiteral("-l")}, 2},
        {{S, QStringLiteral("--demo=yes")}, 2},
        {{S, L, LIB, QStringLiteral("stray")}, 2},
        {{S, QStringLiteral("--library=")}, 2},
        // mark: the same codes
        {{M, L, LIB, R, QStringLiteral("dead")}, 0},
        {{M, QStringLiteral("--help")}, 0},
        {{M, L, LIB}, 2},
        {{M, L, LIB, R, QStringLiteral("loudest")}, 2},
        {{M, L, missing, R, QStringLiteral("dead")}, 1},
        {{M, L, LIB, R, QStringLiteral("dead")}, 3, Home::Silent},
        {{M, QStringLiteral("-l"), LIB, QStringLiteral("-rdead")}, 0},
        {{M, L, LIB, R, QStringLiteral("dead"), QStringLiteral("--sort"), QStringLiteral("colour")}, 2},
        {{M, L, LIB, R, QStringLiteral("dead"), N}, 2},
        {{M, L, LIB, QStringLiteral("-r")}, 2},
        // delete: also 1 when the deletion is declined; 2 without --yes when nobody can be asked
        // Every file of LIB is missing: deleting needs --allow-missing (or a mapped folder) as well.
        {{D, L, LIB, R, QStringLiteral("dead"), Y, QStringLiteral("--allow-missing")}, 0},
        {{D, L, LIB, R, QStringLiteral("dead"), Y}, 1},
        {{D, QStringLiteral("--help")}, 0},
        {{D, L, LIB, R, QStringLiteral("dead")}, 2},
        {{D, L, LIB, Y}, 2},
        {{D, L, missing, R, QStringLiteral("dead"), Y}, 1},
        {{D, L, LIB, R, QStringLiteral("dead"), Y}, 3, Home::Silent},
        {{D, L, LIB, R, QStringLiteral("dead"), Y}, 1, Home::KeepsTracks},
        {{D, QStringLiteral("-l"), LIB, QStringLiteral("-yr"), QStringLiteral("dead"), QStringLiteral("--allow-missing")}, 0},
        // a dry run: asks nothing, so needs no --yes; it refuses what the deletion would refuse
        {{D, L, LIB, R, QStringLiteral("dead"), N}, 1},
        {{D, L, LIB, R, QStringLiteral("dead"), N, QStringLiteral("--allow-missing")}, 0},
        {{D, L, LIB, QStringLiteral("-nr"), QStringLiteral("dead"), QStringLiteral("--allow-missing")}, 0},
        {{D, L, LIB, R, QStringLiteral("dead"), N, QStringLiteral("--allow-missing")}, 0, Home::KeepsTracks},
        {{D, L, missing, R, QStringLiteral("dead"), N}, 1},
        {{D, L, LIB, R, QStringLiteral("dead"), N}, 3, Home::Silent},
        {{D, L, LIB, R, QStringLiteral("loudest"), N}, 2},
        {{D, L, LIB, N, QStringLiteral("--dry-run=no"), R, QStringLiteral("dead")}, 2},
        // script: 0 a result, 1 no result, 2 usage error
        {{X, L, LIB}, 0, Home::Plain, "tell application \"iTunes\" \nget version \nend tell \n"},
        {{X, L, LIB}, 1, Home::Plain, "tell application \"iTunes\" to quit"},
        {{X, QStringLiteral("--help")}, 0},
        {{X}, 2},
        {{X, L, LIB, QStringLiteral("--verbose")}, 2},
        {{X, QStringLiteral("-l"), LIB}, 0, Home::Plain, "tell application \"iTunes\" \nget version \nend tell \n"},
        {{X, QStringLiteral("--library=LIB")}, 1, Home::Plain, "tell application \"iTunes\" to quit"},
        {{X, L, missing}, 2},
        {{X, L}, 2},
        {{X, QStringLiteral("-h")}, 0},
    };
    // A new home for each row: a library remembered, a setting made or a track deleted by one row
    // must not change the code of the next.
    for (const ExitCase& c : cases) {
        CliHome home;
        const QString library = home.copyFixture(QStringLiteral("typed-output-library.xml"));
        // Settings have to be in place before the run, since the program under test is started
        // with them.
        if (c.home == Home::Silent)
            home.setSetting(QStringLiteral("host/fault"), QStringLiteral("silent"));
        // This fault takes two settings: the kind of fault, and the one script it applies to. The
        // other scripts go on working, so the library can still be read.
        if (c.home == Home::KeepsTracks) {
            home.setSetting(QStringLiteral("host/fault"), QStringLiteral("fail"));
            home.setSetting(QStringLiteral("host/failingScript"), QStringLiteral("deleteTrack"));
        }
        // The table is const and the path differs from home to home, so the replacement works on a
        // copy of the arguments.
        QStringList args = c.args;
        for (QString& a : args)
            a.replace(QStringLiteral("LIB"), library);
        // Traces the arguments as the table has them, with LIB unreplaced, so that a failure can
        // be found by searching for its row.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = home.run(args, c.input);
        // The exit code of a run that did not finish means nothing, so the test stops here instead
        // of comparing it.
        ASSERT_TRUE(r.finished);
        // An expectation, not an assertion: a wrong code is reported and the remaining rows still
        // run.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    }
}

// All runs share one home, so that the check of the log at the end speaks for every one of them.
TEST(CliExitCodes, VersionForTheProgramAndEachCommand)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("typed-output-library.xml"));
    // The mark and delete rows give no rule, which alone would be a usage error with code 2. The
    // version request has to be answered before the other arguments are judged.
    const QStringList cases[] = {
        {QStringLiteral("--version")},
        {QStringLiteral("-V")},
        {QStringLiteral("search"), QStringLiteral("--version")},
        {QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("-V")},
        {QStringLiteral("mark"), QStringLiteral("--version")},
        {QStringLiteral("delete"), QStringLiteral("-V")},
        {QStringLiteral("script"), QStringLiteral("--version")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliResult r = home.run(args);
        EXPECT_EQ(r.exitCode, 0);
        // Compared byte for byte with its newline, so a new version number has to be entered here
        // as well.
        EXPECT_EQ(r.out, QByteArray("songsieve-cli 1.0.0\n"));
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    // Nothing was searched, so nothing was logged.
    EXPECT_FALSE(QFile::exists(home.logFile()));
}
