// SPDX-License-Identifier: MIT
// delete --dry-run: the rows and counts the deletion would give, and nothing changed on disk.
#include "cli/cli_run.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace songsieve::testing;

namespace {

QStringList words(const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

// Every file and folder under the home with its bytes (links as their target's name), but the log.
std::map<QString, QByteArray> snapshot(const CliHome& home)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == home.logFile())
            continue;
        const QFileInfo info(path);
        QByteArray bytes;
        if (info.isSymLink()) {
            bytes = "link to " + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile f(path);
            bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
        } else {
            bytes = "folder";
        }
        files[path.mid(home.path().size())] = bytes;
    }
    return files;
}

QString lastLine(const QString& err)
{
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// "N deleted, M files moved to the Trash, K not deleted." or "Dry run, nothing changed: N would be
// deleted, M files would be moved to the Trash, K would not be deleted.": N, M (-1 without files), K.
std::tuple<int, int, int> deletionCounts(const QString& summary)
{
    static const QRegularExpression counts(QStringLiteral(
        R"((\d+) (?:would be )?deleted(?:, (\d+) files? (?:would be )?moved to the Trash)?(?:, (\d+) (?:would )?not be deleted|, (\d+) not deleted)?\.)"));
    const auto m = counts.match(summary);
    if (!m.hasMatch())
        return {-2, -2, -2};
    const QString kept = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
    return {m.captured(1).toInt(), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt(), kept.toInt()};
}

} // namespace

TEST(CliDryRun, ChangesNothingAndPrintsWhatTheDeletionThenDoes)
{
    struct Case {
        const char* args;
        const char* fixture; // none: the demo library
        int realExitCode = 0;
    } cases[] = {
        {"-r bitrate-highest --delete-files -n", nullptr},
        {"--rule size-largest --except-one --dry-run -f json", nullptr},
        {"--rule dead --delete-files --dry-run -f csv", nullptr},
        {"-r added-latest -n --delete-files --except-one", nullptr},
        // Of the two copies marked, iTunes keeps the one whose persistent ID another track holds too.
        {"-r bitrate-highest --delete-files -n", "shared-id-library.xml", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + (c.fixture ? c.fixture : "demo"));
        CliHome home;
        QStringList library{QStringLiteral("--demo")};
        if (c.fixture)
            library = QStringList{QStringLiteral("--library"), home.copyFixtureWithFiles(QString::fromUtf8(c.fixture))};
        ASSERT_EQ(home.run(QStringList{QStringLiteral("search"), QStringLiteral("-q")} + library).exitCode, 0);
        const auto before = snapshot(home);

        // Standard input is no terminal and there is no --yes: a dry run asks nothing all the same.
        const QStringList dryArgs = QStringList{QStringLiteral("delete")} + library + words(c.args);
        const CliResult dry = home.run(dryArgs);
        ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
        EXPECT_TRUE(before == snapshot(home)) << "a dry run changed the files";
        EXPECT_TRUE(lastLine(dry.err).contains(QStringLiteral(" Dry run, nothing changed: "))) << dry.err.toStdString();
        EXPECT_FALSE(dry.err.contains(QStringLiteral("songsieve-cli undo"))) << dry.err.toStdString();

        QStringList realArgs = dryArgs;
        realArgs.removeAll(QStringLiteral("-n"));
        realArgs.removeAll(QStringLiteral("--dry-run"));
        const CliResult real = home.run(realArgs + QStringList{QStringLiteral("--yes")});
        ASSERT_EQ(real.exitCode, c.realExitCode) << real.err.toStdString();
        EXPECT_EQ(dry.out, real.out);
        const auto would = deletionCounts(lastLine(dry.err));
        EXPECT_GE(std::get<0>(would), 0) << dry.err.toStdString();
        QString realSummary;
        for (const QString& line : real.err.split(QLatin1Char('\n')))
            if (std::get<0>(deletionCounts(line)) >= 0)
                realSummary = line;
        EXPECT_EQ(would, deletionCounts(realSummary)) << real.err.toStdString();
    }
}

TEST(CliDryRun, TheSummarySaysWhatWouldGo)
{
    // large-sizes-library.xml with its files: size-largest marks four copies of 7298967295 bytes
    // (6960.9 MB), each with a file of its own.
    struct Case {
        const char* args;
        const char* summary;
        const char* fixture = "large-sizes-library.xml";
    } cases[] = {
        {"-r size-largest --delete-files -n",
         "2 groups, 6 tracks, 4 copies marked (6960.9 MB). Dry run, nothing changed: 4 would be deleted, 4 files would "
         "be moved to the Trash."},
        {"-r size-largest --dry-run", "2 groups, 6 tracks, 4 copies marked (6960.9 MB). Dry run, nothing changed: 4 would "
                                      "be deleted."},
        {"-r dead -n", "2 groups, 6 tracks, 0 copies marked."},
        // shared-id-library.xml: three copies of 1000, 2000 and 3000 bytes at 128, 320 and 192 kbit/s;
        // the 128 one's persistent ID is held by another track too, so iTunes would keep it.
        {"-r bitrate-highest --delete-files -n",
         "1 group, 3 tracks, 2 copies marked (0.1 MB). Dry run, nothing changed: 1 would be deleted, 1 file would be "
         "moved to the Trash, 1 would not be deleted.",
         "shared-id-library.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliHome home;
        const QString library = home.copyFixtureWithFiles(QString::fromUtf8(c.fixture));
        const CliResult r = home.run(QStringList{QStringLiteral("delete"), QStringLiteral("-l"), library} + words(c.args));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(lastLine(r.err), QString::fromUtf8(c.summary)) << r.err.toStdString();
    }
}
