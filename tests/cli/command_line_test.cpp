// SPDX-License-Identifier: MIT
// How the console's options are spelled: --name VALUE, --name=VALUE, the short forms, switches run
// together; and the usage errors, each naming the option that is wrong.
#include "cli/cli_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace songsieve::testing;

namespace {

// Runs the real program once per table entry and checks what comes out: row and mark counts for
// equivalent spellings, exit code and message for wrong ones, and fragments of the help text. This
// helper cuts a command line at its spaces into the argument list that CliHome::run() takes, so an
// entry in the tables can't hold a value with a space in it. Runs of spaces count as one.
QStringList words(const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

} // namespace

// large-sizes-library.xml: two songs in four and two copies, every file there: size-largest marks
// four copies, dead none.
TEST(CliCommandLine, EverySpellingOfAnOptionMeansTheSame)
{
    // In "-qfjson" the switch q takes no value, so f follows it and takes the rest, "json". The
    // last two entries give the same two rules in opposite order; their different counts, 4 and 0,
    // show which one was applied.
    struct Case {
        const char* args; // LIB: the library file
        int rows;         // JSON rows on standard output
        int marked;       // of which checked
    } cases[] = {
        {"search --library LIB --format json", 6, 0},
        {"search --library=LIB --format=json", 6, 0},
        {"search -l LIB -f json", 6, 0},
        {"search -lLIB -fjson", 6, 0},
        {"search -f json -q -l LIB", 6, 0},
        {"search -qfjson -l LIB", 6, 0},
        {"mark --library LIB --format json --rule size-largest", 6, 4},
        {"mark -l LIB -f json -r size-largest", 6, 4},
        {"mark -l LIB -f json --rule=size-largest", 6, 4},
        {"mark -l LIB -f json -rsize-largest", 6, 4},
        {"mark -l LIB -f json --rule dead --rule size-largest", 6, 4}, // the last one counts
        {"mark -l LIB -f json --rule size-largest -r dead", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh home for each case keeps the files and settings of one run from reaching the
        // next.
        CliHome home;
        const QString library = home.copyFixtureWithFiles(QStringLiteral("large-sizes-library.xml"));
        QStringList args = words(c.args);
        // The path goes in after the splitting, so it stays one argument even if it contains a
        // space. Replacing inside each argument also serves the joined forms "--library=LIB" and
        // "-lLIB".
        for (QString& a : args)
            a.replace(QStringLiteral("LIB"), library);
        const CliResult r = home.run(args);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Output that is no JSON array gives an empty array here, so it fails the row count below
        // instead of passing as a result with nothing marked.
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        ASSERT_EQ(rows.size(), c.rows) << r.out.toStdString();
        int marked = 0;
        // toBool() gives false for a missing key or a value of another type, so only a JSON true
        // counts as marked.
        for (const auto& row : rows)
            marked += row.toObject().value(QStringLiteral("checkbox")).toBool() ? 1 : 0;
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(CliCommandLine, AUsageErrorNamesTheOptionAndExitsWithTwo)
{
    // Each message is the expected start of standard error, including the subcommand, which is
    // absent when the unknown argument comes first. An option at the end of the line lacks its
    // value, while "--library=" has an empty one, and the two are reported differently.
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"search --library", "songsieve-cli search: missing value after '--library'"},
        {"search -l", "songsieve-cli search: missing value after '-l'"},
        {"search --library=", "songsieve-cli search: --library needs a file"},
        {"search --format=xml", "songsieve-cli search: --format: unknown format 'xml' (tsv, csv, json, html)"},
        {"search -fxml", "songsieve-cli search: --format: unknown format 'xml' (tsv, csv, json, html)"},
        {"search --demo=yes", "songsieve-cli search: unexpected value after '--demo'"},
        {"search --frobnicate", "songsieve-cli search: unknown argument '--frobnicate'"},
        {"search -x", "songsieve-cli search: unknown argument '-x'"},
        {"search stray", "songsieve-cli search: unknown argument 'stray'"},
        {"search --demo -l x.xml", "songsieve-cli search: --library and --demo exclude each other"},
        {"mark -r", "songsieve-cli mark: missing value after '-r'"},
        {"mark --rule=loudest", "songsieve-cli mark: --rule: unknown rule 'loudest'"},
        {"mark -y --rule dead", "songsieve-cli mark: unknown argument '-y'"},
        {"delete --rule dead --yes=please", "songsieve-cli delete: unexpected value after '--yes'"},
        {"script", "songsieve-cli script: --library FILE is required"},
        {"script -l", "songsieve-cli script: missing value after '-l'"},
        {"--frobnicate", "songsieve-cli: unknown argument '--frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliHome home;
        const CliResult r = home.run(words(c.args));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: songsieve-cli"))) << r.err.toStdString();
        // The usage text belongs on standard error; standard output stays empty, so a reader of
        // the table gets no stray lines.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CliCommandLine, HelpListsTheShortFormsBesideTheLongOnes)
{
    CliHome home;
    // Entries may stop in the middle of a line. Options without a short form are indented by six
    // spaces, the width of "  -l, ", so the long names line up; the --sort entry spans two lines
    // because its description starts on the next one.
    const struct {
        const char* command;
        std::vector<const char*> lines;
    } cases[] = {
        {"search",
         {"  -l, --library FILE    the iTunes library XML file to search", "      --demo            search the demo library",
          "  -p, --playlist NAME   the playlist", "  -f, --format FORMAT   tsv (default), csv, json, or html",
          "  -q, --quiet           no phase texts", "  -h, --help            this text",
          "  -V, --version         the program's version"}},
        {"delete", {"  -r, --rule RULE       these keep", "  -y, --yes             delete without asking",
                    "      --sort COLUMN[:desc]\n                        sort inside the groups first"}},
        {"script", {"  -l, --library FILE    the library XML file the stand-in", "      --itunes-version V"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        for (const char* help : {"--help", "-h"}) {
            const CliResult r = home.run({QString::fromUtf8(c.command), QString::fromUtf8(help)});
            EXPECT_EQ(r.exitCode, 0);
            // The newline put in front ties the match to the start of a line, so the indentation
            // is checked too, and a listed line can't be the very first of the output.
            for (const char* line : c.lines)
                EXPECT_TRUE(r.out.contains(QByteArray("\n") + line)) << line << "\n" << r.out.toStdString();
        }
    }
}
