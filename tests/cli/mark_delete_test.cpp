// SPDX-License-Identifier: MIT
// songsieve-cli mark and delete, run as a user runs them, on a copy of a small library whose tracks
// are real (empty) files in a home of the test's own.
#include "cli/cli_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>

namespace songsieve::testing {
namespace {

// The text of the "checkbox" column in a marked row. Rows are parsed from the printed table, so
// the flag is compared as a string.
const QString kTrue = QStringLiteral("1");

// The library of the fixture, with its tracks' files under the home's "m" folder.
struct Library {
    // Both lists keep one entry for each track, and a test below pairs them by index: pids[i] and
    // locations[i] have to belong to the same track.
    QString file;
    QStringList pids;      // every track's persistent ID
    QStringList locations; // every track's file
};

// Copies the fixture into the home, has withFilesInHome point its tracks at files there, and
// writes the changed text back over the copy. Calling it again restores a library that an earlier
// run has shortened, which the tests with several cases rely on.
Library prepareLibrary(CliHome& home, const QString& fixture = QStringLiteral("mark-delete-library.xml"))
{
    Library library;
    library.file = home.copyFixture(fixture);
    QFile f(library.file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = home.withFilesInHome(QString::fromUtf8(f.readAll()), &library.locations);
    f.close();
    // QFile refuses to open a file that is open already, hence the close between reading and
    // writing. Truncating keeps no tail of the old text if the new one is shorter.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();

    // The opening key tag is part of the pattern, so the keys "Library Persistent ID" and
    // "Playlist Persistent ID" do not match and only the tracks' own IDs are collected.
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key><string>([^<]*)</string>"));
    for (auto it = pid.globalMatch(text); it.hasNext();)
        library.pids << it.next().captured(1);
    return library;
}

// Reads the IDs back from disk after a run. They come in file order with duplicates kept, so
// comparing the list with Library::pids also checks that the remaining tracks were not reordered.
// A file that cannot be opened gives an empty list.
QStringList pidsInFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QStringList pids;
    // Has to stay the same pattern as in prepareLibrary, because the tests compare the two lists
    // with each other.
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key><string>([^<]*)</string>"));
    for (auto it = pid.globalMatch(text); it.hasNext();)
        pids << it.next().captured(1);
    return pids;
}

// The distinct values of one column, of all rows or of the marked ones. Being a set, it ignores
// row order and repeated values: asked for "checkbox", it tells whether any row is marked by
// containing kTrue.
QSet<QString> column(const std::vector<CliRow>& rows, const QString& key, bool onlyMarked = false)
{
    QSet<QString> out;
    for (const auto& r : rows)
        if (!onlyMarked || r.value(QStringLiteral("checkbox")) == kTrue)
            out << r.value(key);
    return out;
}

// delete prints two tables separated by an empty line: the deleted rows, then the remaining ones.
struct DeleteOutput {
    std::vector<CliRow> deleted, remaining;
};

// Splits at the first empty line and parses each half as a table of its own. For "a\nb\n\nc\n" the
// gap is at 3: left(4) gives "a\nb\n" with its final newline, and mid(5) gives "c\n".
DeleteOutput parseDeleteOutput(const QByteArray& out)
{
    const qsizetype gap = out.indexOf("\n\n");
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one. The failure is recorded here, and the empty result is returned by hand.
    EXPECT_GE(gap, 0) << out.toStdString();
    if (gap < 0)
        return {};
    return {parseTsv(out.left(gap + 1)), parseTsv(out.mid(gap + 2))};
}

// GoogleTest builds a new fixture object for each test, so each starts with a home and a library
// of its own. Within one test they are shared by all its runs, and what a run deletes or a setting
// changes stays until it is put back.
class MarkDeleteCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
        library = prepareLibrary(home);
        // Guards the comparisons below. If the pattern found no IDs, the expected and the actual
        // list would both be empty and agree without proving anything.
        ASSERT_EQ(library.pids.size(), 30);
    }

    CliResult run(QStringList args) { return home.run(args); }

    // With XDG_DATA_HOME at the home's "data" folder, the freedesktop Trash keeps the files it
    // takes in here.
    QString trashFiles() const { return home.path() + QStringLiteral("/data/Trash/files"); }

    CliHome home;
    Library library;
};

// The rule's arguments go to mark and to delete alike, whereas deleteFiles adds an option to the
// delete run only.
struct DeleteCase {
    const char* title;
    QStringList ruleArgs;
    bool deleteFiles;
};

// Lets mark say first which tracks a rule selects, then deletes with the same rule and looks for
// that set in four places: the printed tables, the library file, the files on disk and a new
// search.
TEST_F(MarkDeleteCliTest, DeleteRemovesExactlyTheMarkedTracks)
{
    const std::vector<DeleteCase> cases = {
        {"keep the highest bit rate, tracks only", {"--rule", "bitrate-highest"}, false},
        {"keep the largest file of each group, and delete the files", {"--rule", "size-largest", "--except-one"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh library and Trash for each case.
        library = prepareLibrary(home);
        // The check below counts all files in the Trash, so those left by an earlier case would be
        // added to this one's.
        QDir(home.path() + QStringLiteral("/data/Trash")).removeRecursively();

        const CliResult marked = run(QStringList{"mark", "--library", library.file} + c.ruleArgs);
        ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
        // The prediction that everything after the deletion is measured against. It is taken from
        // a separate run, before anything has changed.
        const QSet<QString> toDelete = column(parseTsv(marked.out), QStringLiteral("pid"), true);
        // With nothing marked, the deletion would have nothing to do and the comparisons below
        // would hold for no reason.
        ASSERT_FALSE(toDelete.isEmpty());

        // Nobody can answer a question here, so delete needs --yes. It cannot be part of ruleArgs,
        // because mark refuses that option.
        QStringList args = QStringList{"delete", "--library", library.file, "--yes"} + c.ruleArgs;
        if (c.deleteFiles)
            args << QStringLiteral("--delete-files");
        const CliResult deleted = run(args);
        ASSERT_TRUE(deleted.finished);
        ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
        const DeleteOutput out = parseDeleteOutput(deleted.out);
        EXPECT_EQ(column(out.deleted, QStringLiteral("pid")), toDelete);
        // QSet::intersect changes the set it is called on, which here is the temporary one from
        // column. toDelete stays whole for the checks that follow.
        EXPECT_TRUE(column(out.remaining, QStringLiteral("pid")).intersect(toDelete).isEmpty());
        for (const auto& r : out.remaining)
            EXPECT_NE(r.value(QStringLiteral("checkbox")), kTrue);

        // The library file, as the host rewrote it: exactly the marked tracks are gone.
        QStringList expected = library.pids;
        // Removing from the full list keeps the order of the others, so the file must hold the
        // remaining tracks in their old order and not merely the right ones.
        expected.removeIf([&](const QString& pid) { return toDelete.contains(pid); });
        EXPECT_EQ(pidsInFile(library.file), expected);

        // The files: moved to the Trash exactly when asked, and only the deleted tracks' ones.
        const QSet<QString> deletedLocations = column(out.deleted, QStringLiteral("location"));
        for (const QString& path : library.locations) {
            // Without --delete-files this is false for every path, so a deleted track's file must
            // still be in its place.
            const bool gone = c.deleteFiles && deletedLocations.contains(path);
            EXPECT_EQ(QFileInfo::exists(path), !gone) << path.toStdString();
        }
        // Together with the check of the old places, this shows that the files were moved and not
        // simply erased: one file in the Trash for each deleted location.
        const qsizetype trashed = QDir(trashFiles()).entryList(QDir::Files).size();
        EXPECT_EQ(trashed, c.deleteFiles ? deletedLocations.size() : 0);

        // A new search no longer finds them.
        const CliResult after = run({"search", "--library", library.file});
        ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
        EXPECT_TRUE(column(parseTsv(after.out), QStringLiteral("pid")).intersect(toDelete).isEmpty());
    }
}

TEST_F(MarkDeleteCliTest, ATrackListedTwiceIsNotItsOwnDuplicate)
{
    // The "Party" playlist lists "Only Copy" twice and holds the two copies of "Two Copies". The script
    // reader reads it, as it does for an iTunes older than version 10.
    library = prepareLibrary(home, QStringLiteral("playlist-lists-a-track-twice.xml"));
    // Named by what sets them apart: "lower" and "higher" are the bit rates of the two copies, and
    // "elsewhere" is a track that must stay out of the result for the playlist.
    const QString onlyCopy = QStringLiteral("AD5F0C2E71B94A01"), lower = QStringLiteral("AD5F0C2E71B94A02"),
                  higher = QStringLiteral("AD5F0C2E71B94A03"), elsewhere = QStringLiteral("AD5F0C2E71B94A04");
    // Fixes the order of the fixture's tracks, which the checks of the library file and of the
    // paired locations below depend on.
    ASSERT_EQ(library.pids, (QStringList{onlyCopy, lower, higher, elsewhere}));
    // Everything but the command's name, which is put in front for each run, so that mark and
    // delete work on exactly the same selection.
    const QStringList search = {"--library", library.file, "--playlist", "Party", "--itunes-version", "9.2.1",
                                "--rule",    "bitrate-highest", "--except-one"};

    const CliResult marked = run(QStringList{"mark"} + search);
    ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
    // The two readers differ in this progress line. Its absence shows that version 9.2.1 really
    // led to the script reader, without which the rest would test another path.
    EXPECT_FALSE(marked.err.contains(QLatin1String("Checking missing tracks..."))) << "not the script reader";
    const auto rows = parseTsv(marked.out);
    // One group of two is all there may be. Had the two entries of "Only Copy" been taken for two
    // tracks, its ID would turn up in a group here.
    EXPECT_EQ(groupsOf(rows), (std::set<std::set<QString>>{{lower, higher}}));
    EXPECT_EQ(column(rows, QStringLiteral("pid"), true), QSet<QString>{lower});

    const CliResult deleted = run(QStringList{"delete", "--yes", "--delete-files"} + search);
    ASSERT_TRUE(deleted.finished);
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_EQ(column(parseDeleteOutput(deleted.out).deleted, QStringLiteral("pid")), QSet<QString>{lower});
    EXPECT_EQ(pidsInFile(library.file), (QStringList{onlyCopy, higher, elsewhere}));
    // Just one file may be gone, that of the copy with the lower bit rate. Each location is judged
    // by the ID at the same index.
    for (int i = 0; i < library.locations.size(); ++i)
        EXPECT_EQ(QFileInfo::exists(library.locations[i]), library.pids[i] != lower) << library.locations[i].toStdString();
}

// tracksGo tells whether the tracks leave the library although the run fails, and message is the
// text that has to appear exactly once in the error output.
struct FaultCase {
    const char* title;
    const char* failingScript;
    bool tracksGo;
    const char* message;
};

// Makes one of the two steps of a deletion fail at a time: removing the tracks from the library,
// or moving their files to the Trash. Both have to end with code 1 and one message, and in both
// every file is still where it was.
TEST_F(MarkDeleteCliTest, AFailedDeletionIsReportedOnceAndLosesNothing)
{
    const std::vector<FaultCase> cases = {
        {"iTunes keeps the tracks", "deleteTrack", false, "could not be deleted"},
        {"the Finder keeps the files", "deleteFile", true, "could not be moved to the Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Needed because the cases share a home. The settings below are overwritten for each case,
        // so only the script that fails changes.
        library = prepareLibrary(home);
        home.setSetting(QStringLiteral("host/fault"), QStringLiteral("fail"));
        home.setSetting(QStringLiteral("host/failingScript"), QString::fromLatin1(c.failingScript));

        const CliResult r =
            run({"delete", "--library", library.file, "--yes", "--delete-files", "--rule", "bitrate-highest"});
        EXPECT_EQ(r.exitCode, 1);
        // Several tracks fail together, and the message has to sum them up: a count of 1 rules out
        // one message for each track.
        EXPECT_EQ(r.err.count(QLatin1String(c.message)), 1) << r.err.toStdString();
        // Both tables are expected even from a failed run, and parseDeleteOutput reports it when
        // the empty line between them is not there.
        const DeleteOutput out = parseDeleteOutput(r.out);
        for (const QString& path : library.locations)
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // The order of the steps shows here. When only the files fail, the tracks have already
        // left the library; when the tracks fail, their files are not touched and the rows stay
        // marked among the remaining ones.
        if (c.tracksGo) {
            EXPECT_LT(pidsInFile(library.file).size(), library.pids.size());
        } else {
            EXPECT_EQ(pidsInFile(library.file), library.pids);
            EXPECT_TRUE(out.deleted.empty());
            EXPECT_FALSE(column(out.remaining, QStringLiteral("checkbox")).isEmpty());
            EXPECT_TRUE(column(out.remaining, QStringLiteral("checkbox")).contains(kTrue)); // still marked
        }
    }
}

// Which row of a group each rule keeps: the unmarked rows hold the group's extreme value of the key.
struct RuleCase {
    // key is the column whose value the rule compares, and keepsHighest says which end of it stays
    // unmarked.
    const char* rule;
    const char* key;
    bool keepsHighest;
};

// Works out from the printed values themselves which rows a rule should have kept, so it needs no
// list of expected tracks. Rows that tie stay unmarked together: of 128, 320 and 320 kbit/s,
// bitrate-highest marks only the 128 one.
TEST_F(MarkDeleteCliTest, EachRuleKeepsTheRowItNames)
{
    const std::vector<RuleCase> cases = {
        {"bitrate-highest", "bitrate", true}, {"bitrate-lowest", "bitrate", false},
        {"size-largest", "size", true},       {"size-smallest", "size", false},
        {"time-longest", "timev", true},      {"time-shortest", "timev", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const CliResult r = run({"mark", "--library", library.file, "--rule", c.rule});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        std::map<QString, std::vector<std::pair<qint64, bool>>> groups; // gid → (value, marked)
        for (const auto& row : parseTsv(r.out))
            groups[row.value(QStringLiteral("gid"))].push_back(
                {row.value(QString::fromLatin1(c.key)).toLongLong(), row.value(QStringLiteral("checkbox")) == kTrue});
        ASSERT_FALSE(groups.empty());
        int markedRows = 0;
        for (const auto& [gid, rows] : groups) {
            // Compares the values alone, so whether a row is marked has no part in finding the
            // extreme that the marks are then checked against.
            const auto byValue = [](const auto& a, const auto& b) { return a.first < b.first; };
            const qint64 kept = c.keepsHighest ? std::max_element(rows.begin(), rows.end(), byValue)->first
                                               : std::min_element(rows.begin(), rows.end(), byValue)->first;
            for (const auto& [value, marked] : rows) {
                EXPECT_EQ(marked, value != kept) << "group " << gid.toStdString() << " value " << value;
                // Adds 1 for a marked row and 0 for another. The total is checked after the
                // groups, since a column with equal values everywhere would satisfy the comparison
                // above without a single mark.
                markedRows += marked;
            }
        }
        EXPECT_GT(markedRows, 0);
    }
}

// Uses the rule "dead" because it marks nothing in this library: the order of the rows is then the
// only thing the run can show.
TEST_F(MarkDeleteCliTest, SortIsAppliedInsideTheGroupsBeforeTheRule)
{
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        // A column's name alone sorts upwards, and ":desc" after it turns the order round.
        const CliResult r = run({"mark", "--library", library.file, "--rule", "dead", "--sort",
                                 descending ? "bitrate:desc" : "bitrate"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto rows = parseTsv(r.out);
        ASSERT_FALSE(rows.empty());
        // Compares each row with the one before it. Where the gid changes a new group begins, so
        // 320 followed by 128 is no error there even when sorting upwards.
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].value(QStringLiteral("gid")) != rows[i - 1].value(QStringLiteral("gid")))
                continue;
            const int previous = rows[i - 1].value(QStringLiteral("bitrate")).toInt();
            const int current = rows[i].value(QStringLiteral("bitrate")).toInt();
            EXPECT_TRUE(descending ? previous >= current : previous <= current) << i;
        }
        EXPECT_FALSE(column(rows, QStringLiteral("checkbox")).contains(kTrue)); // no dead tracks here
    }
}

// The arguments leave out the library, which the tests insert, and message is a part of the error
// text and not the whole of it.
struct UsageCase {
    const char* title;
    QStringList args;
    const char* message;
};

// Each refusal ends with code 2 and a message naming the cause, and prints no table. The library
// file is compared once after all the cases, since none of them may have changed it.
TEST_F(MarkDeleteCliTest, RefusesWhatItCannotDoSafely)
{
    const std::vector<UsageCase> cases = {
        {"delete without a terminal and without --yes", {"delete", "--rule", "bitrate-highest"}, "--yes"},
        {"no rule", {"mark"}, "--rule is needed"},
        {"an unknown rule", {"mark", "--rule", "loudest"}, "unknown rule 'loudest'"},
        {"an unknown column", {"mark", "--rule", "dead", "--sort", "colour"}, "unknown column 'colour'"},
        {"a kind no track has", {"mark", "--rule", "kind=FLAC"}, "no track of kind 'FLAC'"},
        {"delete's options on mark", {"mark", "--rule", "dead", "--yes"}, "unknown argument '--yes'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QStringList args = c.args;
        // Both inserts go to index 1, so the file comes first and is pushed back by the option:
        // "mark --rule dead" becomes "mark --library FILE --rule dead". The command has to stay in
        // front.
        args.insert(1, library.file);
        args.insert(1, QStringLiteral("--library"));
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // The columns of a table are separated by tabs, so output without a tab may be other text
        // but holds no rows.
        EXPECT_TRUE(r.out.isEmpty() || !r.out.contains('\t'));
    }
    EXPECT_EQ(pidsInFile(library.file), library.pids);
}

// Files of 2 GiB and more: one song in copies of exactly 2 GiB, 3 GB, 5 GB and one byte below 2 GiB,
// and a small song beside it.
TEST(LargeSizesCliTest, SizesPast32BitsAreReadWhole)
{
    CliHome home;
    home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
    const Library library = prepareLibrary(home, QStringLiteral("large-sizes-library.xml"));
    ASSERT_EQ(library.pids.size(), 6);
    // The IDs by the sizes of their tracks. The first four are copies of the big song, the last
    // two of the small one, where "larger" is 9000000 bytes against 4000000.
    const QString twoGiB = QStringLiteral("A1B2C3D4E5F60001"), threeGB = QStringLiteral("A1B2C3D4E5F60002"),
                  fiveGB = QStringLiteral("A1B2C3D4E5F60003"), belowTwoGiB = QStringLiteral("A1B2C3D4E5F60004"),
                  small = QStringLiteral("A1B2C3D4E5F60005"), larger = QStringLiteral("A1B2C3D4E5F60006");

    // Both readers: the XML reader (iTunes 10 and later) and the script reader (before 10).
    const auto checkReadings = [&] {
        // Each rule with except one keeps exactly the copy it names.
        const struct {
            const char* rule;
            // One ID for each of the two groups. Sizes cut to 32 bits would change the outcome:
            // 5000000000 would become 705032704 and no longer be the largest.
            QSet<QString> kept;
        } rules[] = {
            {"size-largest", {fiveGB, larger}},
            {"size-smallest", {belowTwoGiB, small}},
        };
        for (const auto& c : rules) {
            SCOPED_TRACE(c.rule);
            const CliResult r = home.run({"mark", "--library", library.file, "--rule", c.rule, "--except-one"});
            // An ASSERT inside the lambda leaves only the lambda. The caller goes on with the
            // other reader and with the deletion, and the failure stays recorded.
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const auto rows = parseTsv(r.out);
            // All six tracks have to be listed, four copies and two, or a track missing from the
            // output could pass for a marked one.
            ASSERT_EQ(rows.size(), 6u) << r.out.toStdString();
            QSet<QString> unmarked;
            for (const auto& row : rows)
                if (row.value(QStringLiteral("checkbox")) != kTrue)
                    unmarked << row.value(QStringLiteral("pid"));
            EXPECT_EQ(unmarked, c.kept);
        }

        // The size and its text, row by row: 2^31 bytes are 2048 MB exactly, 3e9 bytes 2861.02 MB, 5e9
        // bytes 4768.37 MB; the text is the smallest tenth above.
        const CliResult sorted = home.run({"mark", "--library", library.file, "--rule", "dead", "--sort", "sizestring"});
        ASSERT_EQ(sorted.exitCode, 0) << sorted.err.toStdString();
        const auto rows = parseTsv(sorted.out);
        std::map<QString, std::pair<QString, QString>> sizes; // pid → size, sizestring
        QStringList order;
        for (const auto& row : rows) {
            sizes[row.value(QStringLiteral("pid"))] = {row.value(QStringLiteral("size")), row.value(QStringLiteral("sizestring"))};
            order << row.value(QStringLiteral("pid"));
        }
        // The text is strictly above the exact size, which shows around 2 GiB: 2147483648 bytes
        // are 2048 MB without a rest and give 2048.1, while one byte less lies just under 2048 and
        // gives 2048.0.
        const std::map<QString, std::pair<QString, QString>> expectedSizes = {
            {twoGiB, {"2147483648", "2048.1 MB"}},    {threeGB, {"3000000000", "2861.1 MB"}},
            {fiveGB, {"5000000000", "4768.4 MB"}},    {belowTwoGiB, {"2147483647", "2048.0 MB"}},
            {small, {"4000000", "3.9 MB"}},           {larger, {"9000000", "8.6 MB"}},
        };
        EXPECT_EQ(sizes, expectedSizes);
        // Sorted by size inside each group; the groups keep their places.
        const QStringList bigAscending = {belowTwoGiB, twoGiB, threeGB, fiveGB};
        const QStringList smallAscending = {small, larger};
        // Either group may come first, but each has to be in one piece and in order; rows of the
        // two mixed together match neither form.
        EXPECT_TRUE(order == bigAscending + smallAscending || order == smallAscending + bigAscending) << order.join(' ').toStdString();
        const CliResult descending =
            home.run({"mark", "--library", library.file, "--rule", "dead", "--sort", "sizestring:desc"});
        ASSERT_EQ(descending.exitCode, 0) << descending.err.toStdString();
        QStringList descendingOrder;
        for (const auto& row : parseTsv(descending.out))
            descendingOrder << row.value(QStringLiteral("pid"));
        // std::reverse works in place, so the constant ascending lists are copied first.
        QStringList bigDescending = bigAscending, smallDescending = smallAscending;
        std::reverse(bigDescending.begin(), bigDescending.end());
        std::reverse(smallDescending.begin(), smallDescending.end());
        EXPECT_TRUE(descendingOrder == bigDescending + smallDescending || descendingOrder == smallDescending + bigDescending)
            << descendingOrder.join(' ').toStdString();
    };
    {
        // Runs first, while the home has no version setting. The setting made for the script
        // reader stays in the home and would decide this block too.
        SCOPED_TRACE("the XML reader");
        checkReadings();
    }
    {
        SCOPED_TRACE("the script reader");
        // From here on every run sees version 9.2.1, the deletion at the end included.
        home.setSetting(QStringLiteral("host/version"), QStringLiteral("9.2.1"));
        checkReadings();
        QFile log(home.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("Applescript Parsing")); // the last run read through the scripts
    }

    // The deletion takes the marked copies out of the library file and keeps the 5 GB one.
    const CliResult deleted =
        home.run({"delete", "--library", library.file, "--yes", "--rule", "size-largest", "--except-one"});
    ASSERT_TRUE(deleted.finished);
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    // Four of six tracks are gone, so what stays is the largest copy of each song, in file order.
    EXPECT_EQ(pidsInFile(library.file), (QStringList{fiveGB, larger}));
}

// A small library written by hand: one song whose copies differ in every value a rule looks at,
// and songs whose copies every rule can mark.
struct HandTrack {
    // A single letter, so that the expected results below can be written as short strings such as
    // "BC".
    const char* letter; // also the last characters of the persistent ID
    const char* name;
    const char* artist;
    int bitrate;
    int timeMs;
    // 64 bits wide like the sizes the program reads, although the values in this table are small.
    qint64 size;
    int rating;
    int plays;
    // Goes into the property list unchanged, so it has to be in the form a plist date has.
    const char* added;
    bool artwork;
    // The library written below has no entry for a track's kind, so the extension in this path is
    // what the kind= rules have to go by.
    const char* file; // under the home's "m" folder
    // When false, no file is created at the track's location, which makes the copy a dead one.
    bool exists;
};

// The live copies A, B and C share the extremes out among them, so that a rule reading the wrong
// column tends to keep the wrong letter: their bit rates are 128, 320 and 192, their times 200,
// 180 and 240 seconds, their play counts 5, 1 and 9.
const HandTrack kHandTracks[] = {
    // The song "Same Song": D is dead and would be the best copy by every value.
    {"A", "Same Song", "The Band", 128, 200000, 3000000, 20, 5, "2015-05-05T10:00:00Z", true, "X/a.mp3", true},
    {"B", "Same Song", "The Band", 320, 180000, 9000000, 80, 1, "2012-02-02T10:00:00Z", false, "Y/b.m4a", true},
    {"C", "Same Song", "The Band", 192, 240000, 1000000, 60, 9, "2019-09-09T10:00:00Z", false, "Y/c.mp3", true},
    {"D", "Same Song", "The Band", 999, 999000, 99000000, 100, 99, "2000-01-01T10:00:00Z", true, "Z/d.mp3", false},
    // No copy has artwork.
    {"E", "Lonely", "Solo Artist", 128, 100000, 2000000, 0, 0, "2016-01-01T10:00:00Z", false, "X/e.mp3", true},
    {"F", "Lonely", "Solo Artist", 256, 100000, 2500000, 0, 0, "2016-01-02T10:00:00Z", false, "Y/f.mp3", true},
    // Every copy is dead.
    {"G", "Twice", "Duo", 128, 150000, 2000000, 0, 0, "2017-01-01T10:00:00Z", false, "Z/g.mp3", false},
    {"H", "Twice", "Duo", 192, 150000, 2100000, 0, 0, "2017-01-02T10:00:00Z", false, "Z/h.mp3", false},
};

// The letter comes last because unmarkedLetters and the deletion test get it back by taking the
// last character of the ID.
QString handPid(const char* letter) { return QStringLiteral("00000000000000A") + QLatin1String(letter); }

// Writes the library (and the files of the copies that exist) into the home; gives the file's path.
QString writeHandLibrary(const CliHome& home)
{
    QString tracks, items;
    int id = 2000;
    for (const HandTrack& t : kHandTracks) {
        // Raised before use, so A is track 2002, B 2004 and H 2016. The same number has to appear
        // in the track's entry and in the playlists' items, which refer to tracks by it.
        id += 2;
        const QString path = home.path() + QStringLiteral("/m/") + QLatin1String(t.file);
        // The file stays empty, as only its presence counts. Its folder has to be created first,
        // because opening a file for writing does not create folders.
        if (t.exists) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The marker %1 stands twice and both are filled by the first arg, since the dictionary's
        // key repeats the Track ID. The rest of the entry is a template of its own below, with its
        // markers counted from %1 again.
        tracks += QStringLiteral(
                      "<key>%1</key><dict><key>Track ID</key><integer>%1</integer>"
                      "<key>Name</key><string>%2</string><key>Artist</key><string>%3</string>"
                      "<key>Bit Rate</key><integer>%4</integer><key>Total Time</key><integer>%5</integer>"
                      "<key>Size</key><integer>%6</integer><key>Rating</key><integer>%7</integer>"
                      "<key>Play Count</key><integer>%8</integer><key>Date Added</key><date>%9</date>")
                      .arg(id)
                      .arg(QString::fromUtf8(t.name), QString::fromUtf8(t.artist))
                      .arg(t.bitrate)
                      .arg(t.timeMs)
                      .arg(t.size)
                      .arg(t.rating)
                      .arg(t.plays)
                      .arg(QLatin1String(t.added));
        // The ID and the location are filled in by one call, which does not search the inserted
        // text again. A percent escape in the encoded URL can therefore not be taken for a marker.
        tracks += QStringLiteral("<key>Artwork Count</key><integer>%1</integer>"
                                 "<key>Persistent ID</key><string>%2</string>"
                                 "<key>Track Type</key><string>File</string>"
                                 "<key>Location</key><string>%3</string></dict>\n")
                      .arg(t.artwork ? 1 : 0)
                      .arg(handPid(t.letter), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
        items += QStringLiteral("<dict><key>Track ID</key><integer>%1</integer></dict>").arg(id);
    }
    // Both playlists use %2 and so list all eight tracks. Tracks and items are again filled in
    // together, because the tracks' text holds encoded URLs.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>"
        "<key>Major Version</key><integer>1</integer><key>Minor Version</key><integer>1</integer>"
        "<key>Application Version</key><string>12.9.5.5</string>"
        "<key>Library Persistent ID</key><string>FEDCBA9876543210</string>"
        "<key>Tracks</key><dict>\n%1</dict>"
        "<key>Playlists</key><array><dict><key>Name</key><string>Library</string><key>Master</key><true/>"
        "<key>Playlist ID</key><integer>9000</integer>"
        "<key>Playlist Persistent ID</key><string>35B7E44863087E52</string><key>All Items</key><true/>"
        "<key>Playlist Items</key><array>%2</array></dict>"
        "<dict><key>Name</key><string>Music</string><key>Distinguished Kind</key><integer>4</integer>"
        "<key>Music</key><true/><key>Playlist ID</key><integer>9001</integer>"
        "<key>Playlist Persistent ID</key><string>35B7E44863087E53</string><key>All Items</key><true/>"
        "<key>Playlist Items</key><array>%2</array></dict></array>"
        "</dict></plist>\n").arg(tracks, items);
    const QString file = home.path() + QStringLiteral("/hand-library.xml");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(xml.toUtf8());
    // The QFile is closed when the function returns, which writes out what it still buffers, so
    // the caller can start a run on the file at once.
    return file;
}

// The letters of the rows left unmarked among those whose letter is in `among`, sorted.
QString unmarkedLetters(const std::vector<CliRow>& rows, const QString& among)
{
    // Letters are collected in the order of the rows and sorted at the end, so the result does not
    // depend on how the table is ordered. With A and C unmarked and B marked it is "AC", whichever
    // of them was printed first.
    QString out;
    for (const auto& r : rows) {
        const QString letter = r.value(QStringLiteral("pid")).right(1);
        if (among.contains(letter) && r.value(QStringLiteral("checkbox")) != kTrue)
            out += letter;
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct KeepCase {
    // The markers are replaced at run time, since the home's path is not known when the table is
    // written.
    const char* rule;     // {Y} is the absolute path of the folder m/Y, {relY} that folder from here
    // These letters leave out D, whose file is missing: no rule in the table keeps it.
    const char* kept;     // the copies of "Same Song" left unmarked
    const char* keptOne;  // the same with --except-one
};

// Runs each rule with and without --except-one on the handwritten library and compares the letters
// left unmarked.
TEST_F(MarkDeleteCliTest, EveryRuleNameKeepsTheCopiesItNames)
{
    const QString file = writeHandLibrary(home);
    const QString folderY = home.path() + QStringLiteral("/m/Y");
    // The program resolves a relative folder against its current directory, so the path has to be
    // worked out from the directory the test itself runs in.
    const QString relativeY = QDir::current().relativeFilePath(folderY);
    // QDir gives back an absolute path where no relative one exists, and the relative cases would
    // then only repeat the absolute ones.
    ASSERT_TRUE(QDir::isRelativePath(relativeY));
    // For added-earliest, D is from 2000 but dead, so B from 2012 stays. For artwork-without, A
    // has artwork and is marked, leaving B and C, of which --except-one keeps only C. kind=M4A
    // marks B, the one .m4a file, and leaves A and C. "dead" marks D alone, so its result is the
    // same with --except-one.
    const KeepCase cases[] = {
        {"bitrate-highest", "B", "B"},   {"bitrate-lowest", "A", "A"},    {"time-longest", "C", "C"},
        {"time-shortest", "B", "B"},     {"size-largest", "B", "B"},      {"size-smallest", "C", "C"},
        {"rating-highest", "B", "B"},    {"rating-lowest", "A", "A"},     {"playcount-most", "C", "C"},
        {"playcount-least", "B", "B"},   {"added-earliest", "B", "B"},    {"added-latest", "C", "C"},
        {"artwork-with", "A", "A"},      {"artwork-without", "BC", "C"},  {"dead", "ABC", "ABC"},
        // kind= and folder= name the copies they mark.
        {"kind=MP3", "B", "B"},          {"kind=M4A", "AC", "C"},         {"folder={Y}", "A", "A"},
        {"folder={Y}/", "A", "A"},       {"folder={relY}", "A", "A"},     {"folder={relY}/", "A", "A"},
        {"folder={relY}/../Y/./", "A", "A"},
    };
    for (const KeepCase& c : cases) {
        QString rule = QString::fromUtf8(c.rule);
        rule.replace(QStringLiteral("{relY}"), relativeY).replace(QStringLiteral("{Y}"), folderY);
        for (const bool exceptOne : {false, true}) {
            SCOPED_TRACE(rule.toStdString() + (exceptOne ? " --except-one" : ""));
            QStringList args{"mark", "--library", file, "--rule", rule};
            if (exceptOne)
                args << QStringLiteral("--except-one");
            const CliResult r = run(args);
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            const auto rows = parseTsv(r.out);
            // Eight rows are the four, two and two copies of the three songs. Only when all are
            // listed does a letter missing from the unmarked ones mean that its row was marked.
            ASSERT_EQ(rows.size(), 8u) << r.out.toStdString() << r.err.toStdString();
            EXPECT_EQ(unmarkedLetters(rows, QStringLiteral("ABCD")), QString::fromUtf8(exceptOne ? c.keptOne : c.kept));
            // "Twice", all dead: marked whole, or but one copy with except one.
            EXPECT_EQ(unmarkedLetters(rows, QStringLiteral("GH")).size(), exceptOne ? 1 : 0);
        }
    }
}

// Where a rule may leave several copies unmarked, a --keep list has to settle on one for each
// song, going on to the next criterion where the one before leaves a tie.
TEST_F(MarkDeleteCliTest, KeepByPrioritiesLeavesOneCopyOfEachSong)
{
    const QString file = writeHandLibrary(home);
    const QString folderY = home.path() + QStringLiteral("/m/Y");
    struct Case { QString keep; const char* kept; }; // kept: the copy of "Same Song" left unmarked
    // In the first two rows B and C tie, being without artwork, and the bit rates 320 and 192
    // decide between them. In the folder row B and C lie in Y and the criterion counts against
    // them, so A stays although B has the higher rating, 80 against 20.
    const Case cases[] = {
        {"artwork-without,bitrate-highest", "B"},
        {"artwork-without,bitrate-lowest", "C"},
        {"kind=mp3,playcount-least", "B"},
        {"folder=" + QDir::current().relativeFilePath(folderY) + ",rating-highest", "A"},
        {"added-latest", "C"},
        {"bitrate-highest", "B"}, // D has the highest bit rate, but its file is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep.toStdString());
        const CliResult r = run({"mark", "--library", file, "--keep", c.keep});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto rows = parseTsv(r.out);
        ASSERT_EQ(rows.size(), 8u) << r.out.toStdString();
        EXPECT_EQ(unmarkedLetters(rows, QStringLiteral("ABCD")), QString::fromUtf8(c.kept));
        // The lists do not always tell E and F apart by their values, so this asks only that one
        // of them stays and not which.
        EXPECT_EQ(unmarkedLetters(rows, QStringLiteral("EF")).size(), 1);
        EXPECT_EQ(unmarkedLetters(rows, QStringLiteral("GH")).size(), 1); // all dead: one stays
    }

    // The messages are checked down to the offending word. The list with size-largest and
    // size-smallest is refused because both rank by the same value, "size".
    const UsageCase refused[] = {
        {"--keep with --rule", {"mark", "--rule", "dead", "--keep", "bitrate-highest"}, "cannot be given together"},
        {"an unknown criterion", {"mark", "--keep", "bitrate-highest,loudest"}, "--keep: unknown criterion 'loudest'"},
        {"a value named twice", {"delete", "--yes", "--keep", "size-largest,size-smallest"}, "'size' is named twice"},
        {"no list", {"mark", "--keep"}, "missing value after '--keep'"},
    };
    for (const UsageCase& c : refused) {
        SCOPED_TRACE(c.title);
        QStringList args = c.args;
        args.insert(1, file);
        args.insert(1, QStringLiteral("--library"));
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // The usage text follows; the message's own line names only what --keep takes.
        EXPECT_FALSE(r.err.left(r.err.indexOf('\n')).contains(" dead ")) << "dead is no criterion of --keep";
    }
}

// Pins the sentences of the help that tell rules which keep copies from rules which mark them, as
// the two read alike but have opposite effects.
TEST_F(MarkDeleteCliTest, TheHelpSaysWhatEachRuleKeepsOrMarks)
{
    const CliResult r = run({"mark", "--help"});
    ASSERT_EQ(r.exitCode, 0);
    // Collapses line breaks and runs of spaces into single spaces, so the help may be wrapped or
    // aligned differently without breaking the test. The expected texts have to be written with
    // single spaces for the same reason.
    const QString help = QString::fromUtf8(r.out).simplified();
    for (const char* text : {
             "artwork-with artwork-without keep the copies with (without) artwork",
             "these mark the copies they name: kind=KIND",
             "folder=PATH the copies whose file lies in that folder or below it",
             "(a relative PATH starts at the current directory)",
             "dead the dead copies only",
             "With dead it marks no copy that is alive: it only leaves the first copy of a group whose "
             "copies are all dead unmarked",
         })
        EXPECT_TRUE(help.contains(QLatin1String(text))) << text << "\n" << help.toStdString();
}

// A rule may mark every copy of a song. Without --except-one the run warns about such songs by
// name and deletes them all the same, with exit code 0; with it the case cannot arise and the
// warning must be absent.
TEST_F(MarkDeleteCliTest, DeleteNamesTheSongsThatWouldKeepNoCopyAndGoesOn)
{
    const QString file = writeHandLibrary(home);
    // Without except one: every copy of "Lonely" is an MP3, every copy of "Twice" is dead.
    const CliResult r = run({"delete", "--library", file, "--yes", "--rule", "kind=MP3"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Searched for as one piece, so the count, the indentation and the order of the songs all have
    // to match. "Same Song" is not named, because its copy B is an .m4a file and stays.
    const QString named = QStringLiteral("2 songs would keep no copy.\n  Lonely - Solo Artist\n  Twice - Duo\n");
    const qsizetype at = r.err.indexOf(named);
    EXPECT_GE(at, 0) << r.err.toStdString();
    // If "Deleting..." were not printed at all, its index would be -1 and this would fail too, as
    // the warning's own position is not negative.
    EXPECT_LT(at, r.err.indexOf(QStringLiteral("Deleting..."))) << "named before the deletion";
    const DeleteOutput out = parseDeleteOutput(r.out);
    QString deleted;
    for (const auto& row : out.deleted)
        deleted += row.value(QStringLiteral("pid")).right(1);
    // The order of the deleted rows is not the point here, so the letters are sorted before they
    // are compared.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, QStringLiteral("ACDEFGH")); // the user's choice stands

    // With except one every song keeps a copy, and nothing is said.
    const QString again = writeHandLibrary(home);
    const CliResult one = run({"delete", "--library", again, "--yes", "--rule", "kind=MP3", "--except-one"});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_FALSE(one.err.contains(QLatin1String("would keep no copy"))) << one.err.toStdString();
}

// Ctrl-C during a deletion: the tracks deleted so far are counted, the others were never tried.
TEST_F(MarkDeleteCliTest, ADeletionStoppedByCtrlCSaysTheRestWereNotAttempted)
{
    home.setSetting(QStringLiteral("host/fault"), QStringLiteral("slow"));
    home.setSetting(QStringLiteral("host/slowDelayMs"), 60);
    // The process is started directly and not through home.run, because the test needs its process
    // ID while it is still running.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the home, configuration, data and cache folders into the test's own home, so the
    // process finds the settings made above and leaves those of the account running the test
    // alone.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    // Inherited from the account running the test, this could lead the process to a folder outside
    // the test's home.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // Qt's offscreen platform needs no display, so the test also runs where there is none.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SONGSIEVE_CLI),
                  {"delete", "--library", library.file, "--yes", "--rule", "bitrate-highest", "--except-one"});
    ASSERT_TRUE(process.waitForStarted(10000));

    // A few tracks into the deletion.
    QString err;
    QElapsedTimer elapsed;
    elapsed.start();
    // Ends when the text appears, after 60 seconds, or when the process has ended early. The
    // output is added up and searched as a whole, because a read may stop in the middle of
    // "Deleting...".
    while (!err.contains(QLatin1String("Deleting...")) && elapsed.elapsed() < 60000 &&
           process.state() != QProcess::NotRunning) {
        // Keeps each turn to 20 ms at most. It also lets QProcess take in new output and notice
        // the end of the process, as no event loop runs here to do so.
        process.waitForReadyRead(20);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    ASSERT_TRUE(err.contains(QLatin1String("Deleting..."))) << err.toStdString();
    // 300 ms are five delays of 60 ms: time for the deletion to get under way, but not to finish a
    // list of this length.
    QThread::msleep(300);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    err += QString::fromUtf8(process.readAllStandardError());

    // SIGINT is 2, so this is 130, the code shells use for a command ended by Ctrl-C. The program
    // has to catch the signal and exit by itself, as it must still print its summary.
    EXPECT_EQ(process.exitCode(), 128 + SIGINT) << err.toStdString();
    // The first number is the tracks deleted before the stop, the second all that were marked.
    static const QRegularExpression stopped(
        QStringLiteral("Stopped: (\\d+) of (\\d+) marked tracks deleted; the rest were not attempted\\."));
    const auto match = stopped.match(err);
    ASSERT_TRUE(match.hasMatch()) << err.toStdString();
    // Strictly fewer than marked, or the deletion would have been complete before the signal and
    // the test would show nothing about stopping.
    EXPECT_LT(match.captured(1).toInt(), match.captured(2).toInt());
    EXPECT_GT(match.captured(2).toInt(), 5);
    // Tracks that were never tried must not be reported as failures, which is what this message
    // stands for in the test of failed deletions.
    EXPECT_FALSE(err.contains(QLatin1String("could not be deleted"))) << err.toStdString();
    // As many tracks are gone from the library file as were counted deleted.
    EXPECT_EQ(pidsInFile(library.file).size(), library.pids.size() - match.captured(1).toInt());
}

} // namespace
} // namespace songsieve::testing
