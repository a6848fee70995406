// SPDX-License-Identifier: MIT
// songsieve-cli search, end to end: the real readers, the grouping and the iTunes stand-in.
#include "cli/cli_run.h"
#include "core/track_record.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Built from recordKeysForOutput(), so a key added there is expected here too, in the same place.
// The TSV header is compared with this list as it stands, the CSV header with its parts joined by
// commas.
QStringList outputHeader()
{
    QStringList keys;
    for (const auto& k : recordKeysForOutput())
        keys << k;
    return keys;
}

// Rows of one group are adjacent and numbered from 1 in order.
void expectAdjacentGroups(const std::vector<CliRow>& rows)
{
    // Starting from 0 makes 1 the next number allowed. The gids 1, 1, 2, 2 pass; 1, 2, 1 fails at
    // the third row, since 1 is neither 2 nor 3, and so does 1, 3, which leaves out a number.
    int last = 0;
    for (const auto& row : rows) {
        const int gid = row.value(QStringLiteral("gid")).toInt();
        EXPECT_TRUE(gid == last || gid == last + 1) << gid << " after " << last;
        last = gid;
    }
}

} // namespace

TEST(SearchCommand, FixtureLibrariesGiveTheirGroups)
{
    // The options are added after "--library FILE", so an empty list means a search of the
    // playlist offered first. A case with 0 rows also has to bring the "No duplicates found."
    // message.
    struct Case {
        const char* fixture;
        QStringList options;
        int groups;
        int rows;
    };
    // "Podcasts" and "podcasts" must give the same 2 groups of 4 rows: a playlist's name is found
    // whatever its letter case. Counts of rows and groups are both given because one alone would
    // miss a split: 4 rows could be one group or two.
    const Case cases[] = {
        {"mac-itunes10-library.xml", {}, 0, 0}, // the first playlist, "Music", holds no name+artist pair
        {"mac-itunes10-library.xml", {"--playlist", "Podcasts"}, 2, 4},
        {"mac-itunes10-library.xml", {"--playlist", "podcasts"}, 2, 4},
        {"mac-itunes10-library.xml", {"--same", "artist"}, 4, 8},
        {"windows-itunes10-small.xml", {"--same", "album"}, 1, 2},
        {"windows-itunes10-small.xml", {}, 0, 0},
        {"windows-itunes10-sample.xml", {"--playlist", "Thelonious Monk", "--same", "artist"}, 2, 14},
        {"itunes12-no-playlists.xml", {}, 0, 0},
        // A file without playlists cannot say what the library holds: iTunes is asked, and finds them.
        {"itunes12-no-playlists.xml", {"--same", "artist"}, 1, 3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(::testing::Message() << tc.fixture << " " << tc.options.join(' ').toStdString());
        // A new home for each case. The program remembers the last library in its settings, so a
        // shared home would let one case work on what another left behind.
        CliHome home;
        const QString library = home.copyFixture(QString::fromLatin1(tc.fixture));
        const CliResult r = home.run(QStringList{QStringLiteral("search"), QStringLiteral("--library"), library} + tc.options);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList header;
        const auto rows = parseTsv(r.out, &header);
        EXPECT_EQ(header, outputHeader());
        EXPECT_EQ(int(rows.size()), tc.rows);
        EXPECT_EQ(int(groupsOf(rows).size()), tc.groups);
        expectAdjacentGroups(rows);
        // Comparing two truth values checks both directions at once: the message must be there
        // when no row is expected, and must be absent when there are rows.
        EXPECT_EQ(r.err.contains(QStringLiteral("No duplicates found.")), tc.rows == 0) << r.err.toStdString();
        for (const auto& row : rows) {
            // The fixtures' files are not on this machine.
            EXPECT_EQ(row.value(QStringLiteral("isdead")), QStringLiteral("1"));
            // The final Z is the ISO 8601 mark for UTC, so the dates printed do not depend on the
            // time zone of the machine that runs the test.
            EXPECT_TRUE(row.value(QStringLiteral("dateaddedv")).endsWith(QLatin1Char('Z')));
        }
    }
}

// Which reader worked is told by the progress text: "Checking missing tracks..." shows up with the
// XML reader and not with the script reader, which a run gets by naming iTunes version 9.2.1.
// Without these checks both runs could go through one reader and the comparison would prove
// nothing.
TEST(SearchCommand, DemoFindsTheSameGroupsWithBothReaders)
{
    CliHome home;
    const CliResult xml = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--ignore-dead")});
    ASSERT_TRUE(xml.finished);
    ASSERT_EQ(xml.exitCode, 0) << xml.err.toStdString();
    EXPECT_TRUE(xml.err.contains(QStringLiteral("Checking missing tracks...")));
    const auto xmlRows = parseTsv(xml.out);
    // A floor, not an exact count, so the demo may grow. It also keeps the comparison of groups
    // below from passing on two empty results.
    EXPECT_GT(xmlRows.size(), 100u);
    for (const auto& row : xmlRows)
        EXPECT_EQ(row.value(QStringLiteral("isdead")), QStringLiteral("0"));

    const CliResult script = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--ignore-dead"),
                                       QStringLiteral("--itunes-version"), QStringLiteral("9.2.1")});
    ASSERT_TRUE(script.finished);
    ASSERT_EQ(script.exitCode, 0) << script.err.toStdString();
    EXPECT_FALSE(script.err.contains(QStringLiteral("Checking missing tracks...")));
    // groupsOf gives a set of sets of persistent IDs, so the readers may number the groups or
    // order the rows differently. Only which tracks belong together has to agree.
    EXPECT_EQ(groupsOf(parseTsv(script.out)), groupsOf(xmlRows));

    // The version was for that run only.
    const CliResult again = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--ignore-dead")});
    // The phase text is back, so the XML reader is in use again: --itunes-version was not saved.
    // The whole output is then compared byte for byte, which is stricter than the comparison of
    // groups between the two readers.
    EXPECT_TRUE(again.err.contains(QStringLiteral("Checking missing tracks...")));
    EXPECT_EQ(again.out, xml.out);
}

// Looks for at least one group whose members differ in each column that a user may want to choose
// a copy by. The columns may be covered by different groups; no single group has to show them all.
TEST(SearchCommand, DemoShowsEveryKindOfDuplicate)
{
    CliHome home;
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--demo")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = parseTsv(r.out);
    std::map<QString, std::vector<CliRow>> groups;
    for (const auto& row : rows)
        groups[row.value(QStringLiteral("gid"))].push_back(row);
    // Stops at the first group that passes the test. It holds the groups by reference, so it must
    // not outlive them.
    auto someGroup = [&](const std::function<bool(const std::vector<CliRow>&)>& test) {
        for (const auto& [gid, members] : groups)
            if (test(members))
                return true;
        return false;
    };
    // Makes a test for one column: true when the members hold more than one distinct value.
    // Bitrates 128, 128, 256 give a set of two and pass; 128, 128 give one and fail. The inner
    // lambda keeps only the pointer to the key, which is fine for string literals because they
    // last as long as the program.
    auto differ = [](const char* key) {
        return [key](const std::vector<CliRow>& g) {
            QSet<QString> values;
            for (const auto& row : g)
                values.insert(row.value(QLatin1String(key)));
            return values.size() > 1;
        };
    };
    for (const char* key : {"name", "bitrate", "size", "rating", "playcount", "dateaddedv", "hasartwork", "isdead", "time"})
        EXPECT_TRUE(someGroup(differ(key))) << key;
    // Both conditions must hold within one group. Locations ending in "/Copies/a.mp3" and "/a.m4a"
    // give the kinds mp3 and m4a and the folders c and m, so two of each; two mp3 files in
    // different folders would fail on the kinds.
    EXPECT_TRUE(someGroup([](const std::vector<CliRow>& g) {
        QSet<QString> kinds, folders;
        for (const auto& row : g) {
            const QString location = row.value(QStringLiteral("location"));
            kinds.insert(location.section(QLatin1Char('.'), -1));
            folders.insert(location.contains(QStringLiteral("/Copies/")) ? QStringLiteral("c") : QStringLiteral("m"));
        }
        return kinds.size() > 1 && folders.size() > 1;
    }));
    // The demo was written once, and reused as it is.
    ASSERT_TRUE(QFile::exists(home.demoLibrary()));
    // The time is read after the first run and before the second. Equal output alone would not
    // show that the file was left alone, since a demo written again could hold the same tracks.
    const QDateTime written = QFileInfo(home.demoLibrary()).lastModified();
    const CliResult second = home.run({QStringLiteral("search"), QStringLiteral("--demo")});
    EXPECT_EQ(second.out, r.out);
    EXPECT_EQ(QFileInfo(home.demoLibrary()).lastModified(), written);
}

// The name holds an apostrophe and double quotes, so it would go wrong wherever it was put into a
// quoted text without escaping. It travels as one argument of the process, with no shell to take
// the quotes away.
TEST(SearchCommand, DemoPlaylistsWithADoubleQuoteAndSmartOnes)
{
    CliHome home;
    const CliResult quoted = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--playlist"),
                                       QStringLiteral("Mum's \"Best\" Mix")});
    ASSERT_EQ(quoted.exitCode, 0) << quoted.err.toStdString();
    const auto all = parseTsv(home.run({QStringLiteral("search"), QStringLiteral("--demo")}).out);
    const auto some = parseTsv(quoted.out);
    // Two bounds are needed: above 0 shows that the name was matched, below the whole library's
    // count shows that the playlist really narrowed the search.
    EXPECT_GT(some.size(), 0u);
    EXPECT_LT(some.size(), all.size()); // that playlist's own tracks, not the whole library's

    // A smart playlist is not offered in the parameters window.
    const CliResult smart = home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--playlist"),
                                      QStringLiteral("Top Rated")});
    // A playlist that is not offered ends with 1, like other failures at run time; 2 is kept for a
    // wrong command line.
    EXPECT_EQ(smart.exitCode, 1);
    EXPECT_TRUE(smart.err.contains(QStringLiteral("no playlist named 'Top Rated'"))) << smart.err.toStdString();
}

// The broken file comes from the settings here, and the search goes on with the script reader. A
// broken file given with --library fails instead, as
// LibraryThatCannotBeReadFailsAndIsNotRemembered shows, so the two ways of naming a file must be
// kept apart.
TEST(SearchCommand, UnreadableLibraryFallsBackToTheScriptReader)
{
    // The preferences name a file that fails; the stand-in still answers from the good one.
    struct Case {
        const char* what;
        std::function<QString(CliHome&, const QString& good)> badFile;
    };
    const Case cases[] = {
        {"missing", [](CliHome& h, const QString&) { return h.path() + QStringLiteral("/gone/library.xml"); }},
        {"cut short", [](CliHome& h, const QString& good) {
             QFile in(good);
             in.open(QIODevice::ReadOnly);
             const QByteArray all = in.readAll();
             const QString path = h.path() + QStringLiteral("/cut.xml");
             QFile out(path);
             out.open(QIODevice::WriteOnly);
             // Half of the bytes leaves the outer elements without their end tags, so the parser
             // meets the end of the file too early. Both files close when the lambda returns,
             // before the program is started.
             out.write(all.left(all.size() / 2));
             return path;
         }},
        {"unreadable", [](CliHome& h, const QString& good) {
             const QString path = h.path() + QStringLiteral("/locked.xml");
             QFile::copy(good, path);
             // An empty set of permissions takes away reading for everyone. A superuser can still
             // open such a file, so the next lines try it and put a folder there if it opens.
             QFile::setPermissions(path, QFileDevice::Permissions());
             if (QFile(path).open(QIODevice::ReadOnly)) {
                 // Running with rights to read any file: a folder in its place cannot be read either.
                 QFile::remove(path);
                 QDir().mkpath(path);
             }
             return path;
         }},
    };
    // The expected groups come from a run in a home of its own, with the demo read as XML. None of
    // the settings changed in the loop can reach it.
    CliHome reference;
    const CliResult expected = reference.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("--ignore-dead")});
    ASSERT_EQ(expected.exitCode, 0);
    const auto expectedGroups = groupsOf(parseTsv(expected.out));
    // If no group were found here, every case below could pass by finding nothing as well.
    ASSERT_FALSE(expectedGroups.empty());

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        CliHome home;
        ASSERT_EQ(home.run({QStringLiteral("search"), QStringLiteral("--demo")}).exitCode, 0); // writes the demo
        const QString bad = tc.badFile(home, home.demoLibrary());
        home.setSetting(QStringLiteral("library/file"), bad);
        home.setSetting(QStringLiteral("host/libraryFile"), home.demoLibrary());
        const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--ignore-dead")});
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Checking missing tracks...")));
        EXPECT_EQ(groupsOf(parseTsv(r.out)), expectedGroups);
        QFile log(home.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // Shows that the XML reader was tried and gave up. The missing phase text and the right
        // groups would also fit a run that went straight to the script reader.
        EXPECT_TRUE(text.contains(QStringLiteral("Handler : xmlErrorParsing"))) << text.toStdString();
    }
}

// An iTunes that gives no answer has an exit code of its own, 3, so that a caller can tell it from
// a bad library (1) and from wrong usage (2). The library is a good one here, which leaves the
// silence as the only cause.
TEST(SearchCommand, ITunesNotAnsweringExitsWithTheAlert)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("windows-itunes10-small.xml"));
    home.setSetting(QStringLiteral("host/fault"), QStringLiteral("silent"));
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "Can't access iTunes. If there is a dialog window (eg. update notification, song info, preferences) showing on "
        "iTunes, please close it first.")))
        << r.err.toStdString();
    // Not even the header line is printed, so a script reading standard output cannot take the
    // failure for a search without duplicates.
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(SearchCommand, OutputFormats)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("mac-itunes10-library.xml"));
    const QStringList base{QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--playlist"),
                           QStringLiteral("Podcasts")};
    // The TSV rows are the reference for the JSON further down. Their number is asserted first,
    // because the loop reads tsv[i] without a check of its own.
    const auto tsv = parseTsv(home.run(base).out);
    ASSERT_EQ(tsv.size(), 4u);

    const CliResult csv = home.run(base + QStringList{QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(csv.exitCode, 0);
    const QStringList lines = QString::fromUtf8(csv.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and four rows make 5. Skipping empty parts drops the empty piece that split()
    // leaves after the last newline.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], outputHeader().join(QLatin1Char(',')));
    // The names hold a ":" and a "/"; a name with a comma would be quoted.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,")));

    const CliResult json = home.run(base + QStringList{QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    ASSERT_TRUE(doc.isArray());
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 4);
    // Objects and TSV rows are paired by position, so both formats must keep the same order of
    // rows.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        EXPECT_EQ(o.keys().size(), outputHeader().size());
        EXPECT_EQ(o.value(QStringLiteral("name")).toString(), tsv[i].value(QStringLiteral("name")));
        EXPECT_EQ(o.value(QStringLiteral("pid")).toString(), tsv[i].value(QStringLiteral("pid")));
        // QJsonValue compares the type as well as the value. The TSV has isdead as the text "1";
        // in JSON it has to be the boolean true, and a number 1 or a string "1" would fail. In the
        // same way gid and size have to be numbers, not strings.
        EXPECT_EQ(o.value(QStringLiteral("isdead")), QJsonValue(true));
        EXPECT_EQ(o.value(QStringLiteral("checkbox")), QJsonValue(false));
        EXPECT_EQ(o.value(QStringLiteral("gid")), QJsonValue(tsv[i].value(QStringLiteral("gid")).toInt()));
        // Read as a double, which is how JSON numbers are compared in Qt and which holds sizes
        // above 2147483647 exactly; toInt() would give 0 for those.
        EXPECT_EQ(o.value(QStringLiteral("size")), QJsonValue(tsv[i].value(QStringLiteral("size")).toDouble()));
        EXPECT_EQ(o.value(QStringLiteral("dateaddedv")).toString(), tsv[i].value(QStringLiteral("dateaddedv")));
    }

    // Without --playlist this library has no duplicates, as in the first case of
    // FixtureLibrariesGiveTheirGroups.
    const CliResult none = home.run({QStringLiteral("search"), QStringLiteral("--library"), library,
                                     QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(QJsonDocument::fromJson(none.out).array().size(), 0);
}

TEST(SearchCommand, UsageErrors)
{
    // The first five are wrong command lines: a format and a column that are not known, an option
    // without its value, two options that exclude each other, and an unknown option. The last one
    // is a correct command line that names a file which is not there.
    const QStringList cases[] = {
        {QStringLiteral("--format"), QStringLiteral("xml")},
        {QStringLiteral("--same"), QStringLiteral("name,colour")},
        {QStringLiteral("--library")},
        {QStringLiteral("--demo"), QStringLiteral("--library"), QStringLiteral("x.xml")},
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--library"), QStringLiteral("/no/such/library.xml")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        CliHome home;
        const CliResult r = home.run(QStringList{QStringLiteral("search")} + args);
        ASSERT_TRUE(r.finished);
        // The missing file is the one case that ends with 1 and its own message. The others end
        // with 2 and the usage text, and none prints anything on standard output.
        const bool missingFile = args.contains(QStringLiteral("/no/such/library.xml"));
        EXPECT_EQ(r.exitCode, missingFile ? 1 : 2);
        EXPECT_TRUE(r.err.contains(missingFile ? QStringLiteral("no library file") : QStringLiteral("usage: songsieve-cli search")))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// The first run finds no duplicates but ends with 0, and that is enough for its library to be
// remembered. The second run gives no --library, so its 4 rows can only come from the remembered
// file.
TEST(SearchCommand, LibraryIsRememberedInTheSettings)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("mac-itunes10-library.xml"));
    ASSERT_EQ(home.run({QStringLiteral("search"), QStringLiteral("--library"), library}).exitCode, 0);
    const CliResult again = home.run({QStringLiteral("search"), QStringLiteral("--playlist"), QStringLiteral("Podcasts")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(parseTsv(again.out).size(), 4u);
}

TEST(SearchCommand, LogFileHoldsOnlyTheLastRun)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("windows-itunes10-small.xml"));
    // Written before any run, in the place where the program puts its log, so that there is old
    // text to get rid of.
    QFile stale(home.logFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("a line of an older run\n");
    stale.close();

    // The first round must remove the stale line, the second the lines of the first round. If the
    // program appended to the file, the counts of 1 below would become 2 in the second round.
    for (int run = 0; run < 2; ++run) {
        const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.err.contains(QStringLiteral("Handler : "))); // log lines go to the file
        EXPECT_TRUE(r.err.contains(home.logFile()));                  // its place is said before
        QFile log(home.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // The compiler joins the two adjacent literals into one, which needs SONGSIEVE_VERSION to
        // be defined as a string literal. Being the first line also shows that nothing was logged
        // before it.
        EXPECT_EQ(lines.first(), QStringLiteral("Songsieve " SONGSIEVE_VERSION));
        EXPECT_EQ(lines.count(QStringLiteral("Songsieve " SONGSIEVE_VERSION)), 1);
        EXPECT_EQ(lines.count(QStringLiteral("Handler : buildFinish")), 1);
        EXPECT_FALSE(lines.contains(QStringLiteral("a line of an older run")));
    }
}

TEST(SearchCommand, LogFileThatCannotBeOpenedLeavesTheLinesOnStandardError)
{
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("windows-itunes10-small.xml"));
    // The folder has to go before the plain file can take its path. With a file there, no log can
    // be created below it, and unlike a change of permissions this also holds for a superuser.
    QDir(home.documents()).removeRecursively();
    QFile blocker(home.documents()); // a file where the Documents folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library});
    // A log that cannot be opened does not make the search fail: it ends with 0, and the log lines
    // that LogFileHoldsOnlyTheLastRun keeps off standard error must now appear there.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Opening log failed"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Handler : buildFinish")));
}

TEST(SearchCommand, GeneratedLibraryOfSomeThousandTracks)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The test is skipped and not failed where python3 is not installed, as only the generator
    // needs it.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is needed to generate the library";
    CliHome home;
    const QString library = home.path() + QStringLiteral("/generated.xml");
    QProcess gen;
    gen.start(python, {fixturePath(QStringLiteral("genlib.py")), QStringLiteral("--tracks"), QStringLiteral("8000"),
                       QStringLiteral("--make-files"), QStringLiteral("--root"), home.path() + QStringLiteral("/music"),
                       QStringLiteral("--out"), library});
    // Two minutes in place of QProcess's usual 30 seconds, for slow machines. It also returns
    // false if the process never started, so the exit code is read only after a real end.
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--ignore-dead")});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto rows = parseTsv(r.out);
    const auto groups = groupsOf(rows);
    // The library is generated, so only lower bounds are given: more than 200 groups, and at least
    // two tracks in each, since a group of one would be no duplicate.
    EXPECT_GT(groups.size(), 200u);
    expectAdjacentGroups(rows);
    for (const auto& g : groups)
        EXPECT_GE(g.size(), 2u);
    for (const char* phase : {"Searching...", "Checking missing tracks...", "Processing..."})
        EXPECT_TRUE(r.err.contains(QLatin1String(phase))) << phase;

    // Written a few thousand rows at a time: the JSON array holds the same rows in the same order,
    // each whole.
    ASSERT_GT(rows.size(), 3000u);
    // The same search again, changed only in its format, so that each object can be compared with
    // the TSV row at the same position.
    const CliResult json = home.run({QStringLiteral("search"), QStringLiteral("--library"), library,
                                     QStringLiteral("--ignore-dead"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonArray objects = QJsonDocument::fromJson(json.out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_EQ(size_t(objects.size()), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QJsonObject o = objects[qsizetype(i)].toObject();
        // The number of keys in one object, written out here. A column added to the output needs
        // this number changed as well. ASSERT stops at the first wrong row, so a shift does not
        // print thousands of failures.
        ASSERT_EQ(o.size(), 19) << "row " << i;
        ASSERT_EQ(o.value(QStringLiteral("pid")).toString(), rows[i].value(QStringLiteral("pid"))) << "row " << i;
    }
}

// Each case first makes a good library the remembered one, then gives a bad one with --library.
// The run must fail with the reason and leave the settings as they were, so that one mistyped path
// does not lose the library in use.
TEST(SearchCommand, LibraryThatCannotBeReadFailsAndIsNotRemembered)
{
    struct Case {
        const char* what;
        std::function<QString(CliHome&)> file; // the file given to --library
        QString message;                       // %1: the file's absolute path
    };
    // Returns the path so that a case can create its file and name it in one expression. EXPECT is
    // used because the fatal ASSERT macros return nothing and do not compile in a function with a
    // result. The file is closed when the lambda returns.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    };
    const Case cases[] = {
        {"text that is no XML",
         [&](CliHome& h) { return write(h.path() + QStringLiteral("/passwd"), "root:x:0:0:root:/root:/bin/bash\n"); },
         QStringLiteral("The library file %1 could not be read: the library file is not well-formed XML: line 1: Start tag expected, '<' not found")},
        {"cut short",
         [&](CliHome& h) {
             QFile in(fixturePath(QStringLiteral("windows-itunes10-small.xml")));
             EXPECT_TRUE(in.open(QIODevice::ReadOnly));
             // indexOf gives the start of the key element, which is 15 characters long, so adding
             // 20 keeps it and five characters after it. The expected message stops at "line ",
             // leaving open the line number that the parser reports.
             const QByteArray all = in.readAll();
             // Cut inside the first track's "Name" value.
             return write(h.path() + QStringLiteral("/cut.xml"), all.left(all.indexOf("<key>Name</key>") + 20));
         },
         QStringLiteral("The library file %1 could not be read: the library file is not well-formed XML: line ")},
        {"empty", [&](CliHome& h) { return write(h.path() + QStringLiteral("/empty.xml"), QByteArray()); },
         QStringLiteral("The library file %1 could not be read: the library file is empty")},
        {"a folder",
         [](CliHome& h) {
             QDir().mkpath(h.path() + QStringLiteral("/folder.xml"));
             return h.path() + QStringLiteral("/folder.xml");
         },
         QStringLiteral("The library file %1 could not be read: it is not a regular file")},
        {"well-formed, but no property list",
         [&](CliHome& h) { return write(h.path() + QStringLiteral("/page.xml"), "<html><body/></html>\n"); },
         QStringLiteral("The library file %1 could not be read: it holds no property list dictionary")},
        {"missing", [](CliHome& h) { return h.path() + QStringLiteral("/gone.xml"); },
         QStringLiteral("no library file at %1")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        CliHome home;
        const QString good = home.copyFixture(QStringLiteral("mac-itunes10-library.xml"));
        ASSERT_EQ(home.run({QStringLiteral("search"), QStringLiteral("--library"), good}).exitCode, 0);
        const QString bad = tc.file(home);
        const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), bad});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        // %1 is filled in with the path of this case's file. Only a part of standard error is
        // compared, so other lines may stand around the message.
        EXPECT_TRUE(r.err.contains(QStringLiteral("songsieve-cli: ") + tc.message.arg(bad))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("No duplicates found.")));
        EXPECT_FALSE(r.err.contains(QStringLiteral("Can't access iTunes")));
        // The settings file is read directly, and the run after it shows that the program acts on
        // the same value: 4 rows from the good library's Podcasts playlist.
        EXPECT_TRUE(r.out.isEmpty());
        // The library remembered before is still the one.
        EXPECT_EQ(QSettings(home.settingsFile(), QSettings::IniFormat).value(QStringLiteral("library/file")).toString(),
                  good);
        const CliResult again = home.run({QStringLiteral("search"), QStringLiteral("--playlist"), QStringLiteral("Podcasts")});
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(parseTsv(again.out).size(), 4u);
    }
}

// A new home has no remembered library. That is a failure with a hint on what to do, not an empty
// result: no header is printed and "No duplicates found." must not appear.
TEST(SearchCommand, NoLibrarySetFails)
{
    CliHome home;
    const CliResult r = home.run({QStringLiteral("search")});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "songsieve-cli: No library file is set: choose one with --library FILE (or try --demo).")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("No duplicates found.")));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST(SearchCommand, LibraryWithOnlyTheMasterPlaylistIsSearchedWhole)
{
    // The file lists no playlist but the library itself: the library is the playlist offered first,
    // for either reader.
    CliHome home;
    const QString library = home.copyFixture(QStringLiteral("master-only-library.xml"));
    for (const QString& version : {QStringLiteral("12.9.5.5"), QStringLiteral("9.2.1")}) {
        SCOPED_TRACE(version.toStdString());
        const CliResult r = home.run(
            {QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--itunes-version"), version});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("No duplicates found.")));
        const auto rows = parseTsv(r.out);
        // One group with two persistent IDs. As these are sets, the order of the rows does not
        // matter, but a third track or a second group would fail.
        EXPECT_EQ(groupsOf(rows), (std::set<std::set<QString>>{{"A1A1A1A1A1A1A101", "A1A1A1A1A1A1A102"}}));
    }
    // The library can also be asked for by its name, like a playlist, and gives the same two rows.
    const CliResult named = home.run(
        {QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--playlist"), QStringLiteral("Library")});
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(parseTsv(named.out).size(), 2u);
}
