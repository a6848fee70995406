// SPDX-License-Identifier: MIT
// The paragraph search, mark and delete end with on standard error; -q; the log file's place.
#include "cli/cli_run.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace songsieve::testing;

namespace {

// The text ends with a newline, so a plain split would give an empty last part; skipping those
// makes "a\nb\n" give "b". Empty text gives an empty string, because last() must not be called on
// an empty list.
QString lastLine(const QString& err)
{
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// large-sizes-library.xml: "Long Mix" in copies of 2147483648, 3000000000, 5000000000 and 2147483647
// bytes, "Short Edit" in copies of 4000000 and 9000000 bytes.
const QString kSizes = QStringLiteral("large-sizes-library.xml");

} // namespace

TEST(CliSummary, SearchAndMarkEndWithTheGroupsTracksAndMarks)
{
    // The size texts fit one decimal cut off and 0.1 added: 6960.84 is cut to 6960.8 and shown as
    // 6960.9, 9685.98 becomes 9686.0, and 0 becomes 0.1. Ordinary rounding would show 6960.8 in
    // the second case. The sums are above 4294967295, so a total kept in 32 bits would show up as
    // a wrong number.
    struct Case {
        QStringList args;
        bool filesThere;
        QString summary;
    } cases[] = {
        {{QStringLiteral("search")}, true, QStringLiteral("2 groups, 6 tracks, 0 copies marked.")},
        // 7298967295 bytes are 6960.84 MB
        {{QStringLiteral("mark"), QStringLiteral("--rule"), QStringLiteral("size-largest")}, true,
         QStringLiteral("2 groups, 6 tracks, 4 copies marked (6960.9 MB).")},
        {{QStringLiteral("mark"), QStringLiteral("--rule"), QStringLiteral("dead")}, true,
         QStringLiteral("2 groups, 6 tracks, 0 copies marked.")},
        // every file missing: all six marked, 12307967295 bytes (11737.79 MB)
        {{QStringLiteral("mark"), QStringLiteral("--rule"), QStringLiteral("dead")}, false,
         QStringLiteral("2 groups, 6 tracks, 6 copies marked (11737.8 MB); 2 songs would keep no copy.")},
        // the first copy of each left: 10156483647 bytes (9685.98 MB)
        {{QStringLiteral("mark"), QStringLiteral("--rule"), QStringLiteral("dead"), QStringLiteral("--except-one")}, false,
         QStringLiteral("2 groups, 6 tracks, 4 copies marked (9686.0 MB).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + (c.filesThere ? "" : " (no files)"));
        CliHome home;
        // With the files in place the rule "dead" marks nothing; without them it marks all six,
        // and both songs would lose their last copy. With --except-one a copy of each stays, so 4
        // are marked and the warning is gone.
        const QString library = c.filesThere ? home.copyFixtureWithFiles(kSizes) : home.copyFixture(kSizes);
        const CliResult r = home.run(c.args + QStringList{QStringLiteral("--library"), library});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(lastLine(r.err), c.summary) << r.err.toStdString();
    }

    // One of each: the singular words.
    CliHome home;
    const QString typed = home.copyFixtureWithFiles(QStringLiteral("typed-output-library.xml"));
    const CliResult one = home.run({QStringLiteral("mark"), QStringLiteral("--library"), typed, QStringLiteral("--rule"),
                                    QStringLiteral("dead")});
    // One group and one marked copy must read "1 group" and "1 copy", while the 2 tracks keep
    // their plural.
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    // The marked copy has no size in the library: 0 bytes, which the size text shows as 0.1 MB.
    EXPECT_EQ(lastLine(one.err), QStringLiteral("1 group, 2 tracks, 1 copy marked (0.1 MB).")) << one.err.toStdString();
}

// For delete, the summary goes on with what was really done. Files are mentioned only with
// --delete-files, and the hint about undo follows as a line of its own only when something was
// deleted.
TEST(CliSummary, DeleteAddsWhatWasDeletedAndTrashed)
{
    const QString undoWithFiles = QStringLiteral(
        "songsieve-cli undo puts the deleted tracks back into the library and their files back from the Trash.");
    const QString undoTracks = QStringLiteral("songsieve-cli undo puts the deleted tracks back into the library.");
    struct Case {
        QStringList args;
        QString summary;
        int exitCode;
        // The default lets a case leave the field out, as the one with nothing to delete does; the
        // loop then expects the summary itself to be the last line.
        QString undo = {}; // the line after the summary; none when nothing was deleted
    } cases[] = {
        {{QStringLiteral("--rule"), QStringLiteral("size-largest"), QStringLiteral("--delete-files")},
         QStringLiteral("2 groups, 6 tracks, 4 copies marked (6960.9 MB). 4 deleted, 4 files moved to the Trash."), 0,
         undoWithFiles},
        {{QStringLiteral("--rule"), QStringLiteral("size-largest")},
         QStringLiteral("2 groups, 6 tracks, 4 copies marked (6960.9 MB). 4 deleted."), 0, undoTracks},
        {{QStringLiteral("--rule"), QStringLiteral("dead")}, QStringLiteral("2 groups, 6 tracks, 0 copies marked."), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // Each case deletes from the library, so it needs a fresh home with its own copy of the
        // fixture and the files.
        CliHome home;
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
        const QString library = home.copyFixtureWithFiles(kSizes);
        const CliResult r = home.run(QStringList{QStringLiteral("delete"), QStringLiteral("--library"), library,
                                                 QStringLiteral("--yes")}
                                     + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // takeLast() checks the hint and removes it, which makes the summary the last of the
        // remaining lines. In the case without a hint nothing is removed, so an unexpected hint
        // would be found in the summary's place.
        if (!c.undo.isEmpty()) {
            EXPECT_EQ(lines.takeLast(), c.undo) << r.err.toStdString();
        }
        EXPECT_EQ(lastLine(lines.join(QLatin1Char('\n'))), c.summary) << r.err.toStdString();
        // By now the expected hint is gone from the list, so this fails on a second one, or on any
        // hint in the case that deletes nothing.
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("songsieve-cli undo"))) << r.err.toStdString();
    }

    // iTunes keeps every track it is told to delete.
    CliHome home;
    home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
    // The two settings work together: the fault says that a script fails, failingScript names the
    // one. Reading the library and marking still work, so the run gets as far as deleting.
    home.setSetting(QStringLiteral("host/fault"), QStringLiteral("fail"));
    home.setSetting(QStringLiteral("host/failingScript"), QStringLiteral("deleteTrack"));
    const QString library = home.copyFixtureWithFiles(kSizes);
    const CliResult r = home.run({QStringLiteral("delete"), QStringLiteral("--library"), library, QStringLiteral("--yes"),
                                  QStringLiteral("--rule"), QStringLiteral("size-largest"), QStringLiteral("--delete-files")});
    // The 4 marked copies appear again as "4 not deleted", and the exit code is 1. No file goes to
    // the Trash although --delete-files was given, and no hint about undo follows, since the
    // summary is the last line.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lastLine(r.err), QStringLiteral("2 groups, 6 tracks, 4 copies marked (6960.9 MB). 0 deleted, 0 files "
                                              "moved to the Trash, 4 not deleted."))
        << r.err.toStdString();
}

TEST(CliSummary, TheLogFilesPlaceHasALabel)
{
    CliHome home;
    const QString library = home.copyFixtureWithFiles(kSizes);
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library});
    ASSERT_EQ(r.exitCode, 0);
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    // count() and contains() on a list compare whole lines. The first wants exactly one line with
    // the label and the path, the second fails if the path stands alone on a line; the labelled
    // line does not trigger it.
    EXPECT_EQ(lines.count(QStringLiteral("Log: ") + home.logFile()), 1) << r.err.toStdString();
    EXPECT_FALSE(lines.contains(home.logFile())) << r.err.toStdString();
}

// Both spellings of the option go through the same four runs in one home. Successful runs must
// leave standard error empty, while failures must still say what went wrong.
TEST(CliSummary, QuietLeavesOnlyMessagesAndErrors)
{
    const QStringList quiet[] = {{QStringLiteral("-q")}, {QStringLiteral("--quiet")}};
    for (const QStringList& q : quiet) {
        SCOPED_TRACE(q.first().toStdString());
        CliHome home;
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
        const QString library = home.copyFixtureWithFiles(kSizes);
        const CliResult search = home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), library} + q);
        EXPECT_EQ(search.exitCode, 0);
        EXPECT_TRUE(search.err.isEmpty()) << search.err.toStdString();
        // Only standard error goes quiet. The result on standard output is still complete, with
        // all 6 tracks of the library.
        EXPECT_EQ(parseTsv(search.out).size(), 6u);

        // Runs after the search, because it takes 4 of the 6 tracks out of the library. It must
        // print neither the summary nor the hint about undo that
        // DeleteAddsWhatWasDeletedAndTrashed expects.
        const CliResult del = home.run(QStringList{QStringLiteral("delete"), QStringLiteral("--library"), library,
                                                   QStringLiteral("--rule"), QStringLiteral("size-largest"),
                                                   QStringLiteral("--yes")}
                                       + q);
        EXPECT_EQ(del.exitCode, 0);
        EXPECT_TRUE(del.err.isEmpty()) << del.err.toStdString();
        // The log file is written all the same.
        QFile log(home.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("Handler : buildFinish"));

        // Errors still show.
        const CliResult missing = home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"),
                                                       QStringLiteral("/no/such/library.xml")} + q);
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_TRUE(missing.err.contains(QStringLiteral("no library file at /no/such/library.xml"))) << missing.err.toStdString();
        // Set last, because the runs before it need an iTunes that answers.
        home.setSetting(QStringLiteral("host/fault"), QStringLiteral("silent"));
        const CliResult silent = home.run(QStringList{QStringLiteral("mark"), QStringLiteral("--library"), library,
                                                      QStringLiteral("--rule"), QStringLiteral("dead")} + q);
        EXPECT_EQ(silent.exitCode, 3);
        // startsWith is stricter than the check in the search tests: the alert must be the very
        // first text, with no progress or log line in front of it.
        EXPECT_TRUE(silent.err.startsWith(QStringLiteral("Can't access iTunes."))) << silent.err.toStdString();
    }
}
