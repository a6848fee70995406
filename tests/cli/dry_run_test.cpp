// SPDX-License-Identifier: MIT
// delete --dry-run: the rows and counts the deletion would give, and nothing changed on disk.
#include "cli/cli_run.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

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

// "N deleted, M files moved to the Trash" or "Dry run, nothing changed: N would be deleted, M files
// would be moved to the Trash": N and M (-1 without files).
std::pair<int, int> deletionCounts(const QString& summary)
{
    static const QRegularExpression counts(QStringLiteral(
        R"((\d+) (?:would be )?deleted(?:, (\d+) files? (?:would be )?moved to the Trash)?\.)"));
    const auto m = counts.match(summary);
    if (!m.hasMatch())
        return {-2, -2};
    return {m.captured(1).toInt(), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt()};
}

} // namespace

TEST(CliDryRun, ChangesNothingAndPrintsWhatTheDeletionThenDoes)
{
    const char* cases[] = {
        "-r bitrate-highest --delete-files -n",
        "--rule size-largest --except-one --dry-run -f json",
        "--rule dead --delete-files --dry-run -f csv",
        "-r added-latest -n --delete-files --except-one",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        CliHome home;
        ASSERT_EQ(home.run({QStringLiteral("search"), QStringLiteral("--demo"), QStringLiteral("-q")}).exitCode, 0);
        const auto before = snapshot(home);

        // Standard input is no terminal and there is no --yes: a dry run asks nothing all the same.
        const QStringList dryArgs = QStringList{QStringLiteral("delete"), QStringLiteral("--demo")} + words(c);
        const CliResult dry = home.run(dryArgs);
        ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
        EXPECT_TRUE(before == snapshot(home)) << "a dry run changed the files";
        EXPECT_TRUE(lastLine(dry.err).contains(QStringLiteral(" Dry run, nothing changed: "))) << dry.err.toStdString();
        EXPECT_FALSE(dry.err.contains(QStringLiteral("songsieve-cli undo"))) << dry.err.toStdString();

        QStringList realArgs = dryArgs;
        realArgs.removeAll(QStringLiteral("-n"));
        realArgs.removeAll(QStringLiteral("--dry-run"));
        const CliResult real = home.run(realArgs + QStringList{QStringLiteral("--yes")});
        ASSERT_EQ(real.exitCode, 0) << real.err.toStdString();
        EXPECT_EQ(dry.out, real.out);
        const auto would = deletionCounts(lastLine(dry.err));
        EXPECT_GE(would.first, 0) << dry.err.toStdString();
        QString realSummary;
        for (const QString& line : real.err.split(QLatin1Char('\n')))
            if (deletionCounts(line).first >= 0)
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
    } cases[] = {
        {"-r size-largest --delete-files -n",
         "2 groups, 6 tracks, 4 copies marked (6960.9 MB). Dry run, nothing changed: 4 would be deleted, 4 files would "
         "be moved to the Trash."},
        {"-r size-largest --dry-run", "2 groups, 6 tracks, 4 copies marked (6960.9 MB). Dry run, nothing changed: 4 would "
                                      "be deleted."},
        {"-r dead -n", "2 groups, 6 tracks, 0 copies marked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliHome home;
        const QString library = home.copyFixtureWithFiles(QStringLiteral("large-sizes-library.xml"));
        const CliResult r = home.run(QStringList{QStringLiteral("delete"), QStringLiteral("-l"), library} + words(c.args));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(lastLine(r.err), QString::fromUtf8(c.summary)) << r.err.toStdString();
    }
}
