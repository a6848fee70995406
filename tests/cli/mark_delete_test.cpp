// songsieve-cli mark and delete, run as a user runs them, on a copy of a small library whose tracks
// are real (empty) files in a home of the test's own.
#include "cli/cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace songsieve::testing {
namespace {

const QString kTrue = QStringLiteral("1");

// The library of the fixture, with its tracks' files under the home's "m" folder.
struct Library {
    QString file;
    QStringList pids;      // every track's persistent ID
    QStringList locations; // every track's file
};

Library prepareLibrary(CliHome& home, const QString& fixture = QStringLiteral("mark-delete-library.xml"))
{
    Library library;
    library.file = home.copyFixture(fixture);
    QFile f(library.file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    const QString root = QString::fromUtf8(QUrl::fromLocalFile(home.path() + QStringLiteral("/m/")).toEncoded());
    text.replace(QStringLiteral("file:///MUSICROOT/"), root);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();

    static const QRegularExpression location(QStringLiteral("<key>Location</key><string>([^<]*)</string>"));
    for (auto it = location.globalMatch(text); it.hasNext();) {
        QString url = it.next().captured(1);
        url.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
        const QString path = QUrl(url).toLocalFile();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile track(path);
        EXPECT_TRUE(track.open(QIODevice::WriteOnly)) << path.toStdString();
        library.locations << path;
    }
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key><string>([^<]*)</string>"));
    for (auto it = pid.globalMatch(text); it.hasNext();)
        library.pids << it.next().captured(1);
    return library;
}

QStringList pidsInFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QStringList pids;
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key><string>([^<]*)</string>"));
    for (auto it = pid.globalMatch(text); it.hasNext();)
        pids << it.next().captured(1);
    return pids;
}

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

DeleteOutput parseDeleteOutput(const QByteArray& out)
{
    const qsizetype gap = out.indexOf("\n\n");
    EXPECT_GE(gap, 0) << out.toStdString();
    if (gap < 0)
        return {};
    return {parseTsv(out.left(gap + 1)), parseTsv(out.mid(gap + 2))};
}

class MarkDeleteCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
        library = prepareLibrary(home);
        ASSERT_EQ(library.pids.size(), 30);
    }

    CliResult run(QStringList args) { return home.run(args); }

    QString trashFiles() const { return home.path() + QStringLiteral("/data/Trash/files"); }

    CliHome home;
    Library library;
};

struct DeleteCase {
    const char* title;
    QStringList ruleArgs;
    bool deleteFiles;
};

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
        QDir(home.path() + QStringLiteral("/data/Trash")).removeRecursively();

        const CliResult marked = run(QStringList{"mark", "--library", library.file} + c.ruleArgs);
        ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
        const QSet<QString> toDelete = column(parseTsv(marked.out), QStringLiteral("pid"), true);
        ASSERT_FALSE(toDelete.isEmpty());

        QStringList args = QStringList{"delete", "--library", library.file, "--yes"} + c.ruleArgs;
        if (c.deleteFiles)
            args << QStringLiteral("--delete-files");
        const CliResult deleted = run(args);
        ASSERT_TRUE(deleted.finished);
        ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
        const DeleteOutput out = parseDeleteOutput(deleted.out);
        EXPECT_EQ(column(out.deleted, QStringLiteral("pid")), toDelete);
        EXPECT_TRUE(column(out.remaining, QStringLiteral("pid")).intersect(toDelete).isEmpty());
        for (const auto& r : out.remaining)
            EXPECT_NE(r.value(QStringLiteral("checkbox")), kTrue);

        // The library file, as the host rewrote it: exactly the marked tracks are gone.
        QStringList expected = library.pids;
        expected.removeIf([&](const QString& pid) { return toDelete.contains(pid); });
        EXPECT_EQ(pidsInFile(library.file), expected);

        // The files: moved to the Trash exactly when asked, and only the deleted tracks' ones.
        const QSet<QString> deletedLocations = column(out.deleted, QStringLiteral("location"));
        for (const QString& path : library.locations) {
            const bool gone = c.deleteFiles && deletedLocations.contains(path);
            EXPECT_EQ(QFileInfo::exists(path), !gone) << path.toStdString();
        }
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
    const QString onlyCopy = QStringLiteral("AD5F0C2E71B94A01"), lower = QStringLiteral("AD5F0C2E71B94A02"),
                  higher = QStringLiteral("AD5F0C2E71B94A03"), elsewhere = QStringLiteral("AD5F0C2E71B94A04");
    ASSERT_EQ(library.pids, (QStringList{onlyCopy, lower, higher, elsewhere}));
    const QStringList search = {"--library", library.file, "--playlist", "Party", "--itunes-version", "9.2.1",
                                "--rule",    "bitrate-highest", "--except-one"};

    const CliResult marked = run(QStringList{"mark"} + search);
    ASSERT_EQ(marked.exitCode, 0) << marked.err.toStdString();
    EXPECT_FALSE(marked.err.contains(QLatin1String("Checking missing tracks..."))) << "not the script reader";
    const auto rows = parseTsv(marked.out);
    EXPECT_EQ(groupsOf(rows), (std::set<std::set<QString>>{{lower, higher}}));
    EXPECT_EQ(column(rows, QStringLiteral("pid"), true), QSet<QString>{lower});

    const CliResult deleted = run(QStringList{"delete", "--yes", "--delete-files"} + search);
    ASSERT_TRUE(deleted.finished);
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_EQ(column(parseDeleteOutput(deleted.out).deleted, QStringLiteral("pid")), QSet<QString>{lower});
    EXPECT_EQ(pidsInFile(library.file), (QStringList{onlyCopy, higher, elsewhere}));
    for (int i = 0; i < library.locations.size(); ++i)
        EXPECT_EQ(QFileInfo::exists(library.locations[i]), library.pids[i] != lower) << library.locations[i].toStdString();
}

struct FaultCase {
    const char* title;
    const char* failingScript;
    bool tracksGo;
    const char* message;
};

TEST_F(MarkDeleteCliTest, AFailedDeletionIsReportedAndLosesNothing)
{
    const std::vector<FaultCase> cases = {
        {"iTunes keeps the tracks", "deleteTrack", false, "could not be deleted"},
        {"the Finder keeps the files", "deleteFile", true, "could not be moved to the Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        library = prepareLibrary(home);
        home.setSetting(QStringLiteral("host/fault"), QStringLiteral("fail"));
        home.setSetting(QStringLiteral("host/failingScript"), QString::fromLatin1(c.failingScript));

        const CliResult r =
            run({"delete", "--library", library.file, "--yes", "--delete-files", "--rule", "bitrate-highest"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        const DeleteOutput out = parseDeleteOutput(r.out);
        for (const QString& path : library.locations)
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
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
    const char* rule;
    const char* key;
    bool keepsHighest;
};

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
            const auto byValue = [](const auto& a, const auto& b) { return a.first < b.first; };
            const qint64 kept = c.keepsHighest ? std::max_element(rows.begin(), rows.end(), byValue)->first
                                               : std::min_element(rows.begin(), rows.end(), byValue)->first;
            for (const auto& [value, marked] : rows) {
                EXPECT_EQ(marked, value != kept) << "group " << gid.toStdString() << " value " << value;
                markedRows += marked;
            }
        }
        EXPECT_GT(markedRows, 0);
    }
}

TEST_F(MarkDeleteCliTest, SortIsAppliedInsideTheGroupsBeforeTheRule)
{
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        const CliResult r = run({"mark", "--library", library.file, "--rule", "dead", "--sort",
                                 descending ? "bitrate:desc" : "bitrate"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto rows = parseTsv(r.out);
        ASSERT_FALSE(rows.empty());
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

struct UsageCase {
    const char* title;
    QStringList args;
    const char* message;
};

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
        args.insert(1, library.file);
        args.insert(1, QStringLiteral("--library"));
        const CliResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty() || !r.out.contains('\t'));
    }
    EXPECT_EQ(pidsInFile(library.file), library.pids);
}

} // namespace
} // namespace songsieve::testing
