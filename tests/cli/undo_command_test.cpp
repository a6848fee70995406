// SPDX-License-Identifier: MIT
// songsieve-cli undo, run as a user runs it after a deletion: the list of deletions, the undo, and
// its exit status when there is nothing to undo, when it is refused and when a file is in the way.
#include "cli/cli_run.h"

#include "deletion/plist_equal.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class UndoCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.setSetting(QStringLiteral("host/rewriteDelayMs"), 0);
        library = home.copyFixture(QStringLiteral("mark-delete-library.xml"));
        QFile f(library);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = home.withFilesInHome(QString::fromUtf8(f.readAll()), &files);
        f.close();
        writeAll(library, text.toUtf8());
        for (const QString& file : files)
            writeAll(file, file.toUtf8());
        before = readAll(library);
    }

    // Deletes every copy but the one of the highest bit rate, with their files.
    void deleteCopies()
    {
        const CliResult r = home.run({QStringLiteral("delete"), QStringLiteral("--library"), library, QStringLiteral("--rule"),
                                      QStringLiteral("bitrate-highest"), QStringLiteral("--except-one"),
                                      QStringLiteral("--delete-files"), QStringLiteral("--yes")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The summary says how to put them back.
        ASSERT_TRUE(r.err.contains(QStringLiteral(
            "songsieve-cli undo puts the deleted tracks back into the library and their files back from the Trash.")))
            << r.err.toStdString();
        ASSERT_NE(readAll(library), before);
    }

    int filesInPlace() const
    {
        int n = 0;
        for (const QString& file : files)
            n += readAll(file) == file.toUtf8() ? 1 : 0;
        return n;
    }

    CliResult undo(const QStringList& args = {}) const { return home.run(QStringList{QStringLiteral("undo")} + args); }

    CliHome home;
    QString library;
    QStringList files;
    QByteArray before;
};

TEST_F(UndoCommandTest, ListsTheDeletionAndPutsItBack)
{
    deleteCopies();
    ASSERT_EQ(filesInPlace(), 18); // 12 of the 30 went to the Trash

    CliResult r = undo({QStringLiteral("--list")});
    EXPECT_EQ(r.exitCode, 0);
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("WHEN                 TRACKS  FILES  STATE           LIBRARY"));
    const QRegularExpression row(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d      12     12  undoable, next  (.*)$"));
    const auto match = row.match(lines[1]);
    ASSERT_TRUE(match.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(match.captured(1), library);

    r = undo();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("12 tracks put back into %1; 12 of 12 back from the Trash.\n").arg(library));
    std::string where;
    EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;
    EXPECT_EQ(filesInPlace(), 30);

    r = undo({QStringLiteral("--list")});
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("  undone          ") + library)) << r.out.toStdString();
    r = undo();
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, QStringLiteral("There is no deletion to undo.\n"));
}

TEST_F(UndoCommandTest, ExitStatusSaysWhatBecameOfTheUndo)
{
    // Nothing recorded yet; and the usage errors.
    CliResult r = undo();
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, QStringLiteral("There is no deletion to undo.\n"));
    r = undo({QStringLiteral("--list")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QByteArray("No deletion is recorded.\n"));
    for (const QStringList& wrong : {QStringList{QStringLiteral("--frobnicate")}, QStringList{QStringLiteral("--library")}}) {
        r = undo(wrong);
        EXPECT_EQ(r.exitCode, 2) << wrong.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("songsieve-cli undo: "))) << r.err.toStdString();
    }

    // The deleted tracks are back in the file by another way: refused, nothing touched.
    deleteCopies();
    const QByteArray deleted = readAll(library);
    writeAll(library, before);
    r = undo({QStringLiteral("--library"), library});
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Nothing was undone: The library changed since the deletion: these "
                                                "persistent IDs are in it again: ")))
        << r.err.toStdString();
    EXPECT_EQ(readAll(library), before);
    EXPECT_EQ(filesInPlace(), 18);

    // Taken back out; then one of the files has a new file in its place: the others come back.
    writeAll(library, deleted);
    QString inTheWay;
    for (const QString& file : files) {
        if (!QFile::exists(file)) {
            inTheWay = file;
            break;
        }
    }
    writeAll(inTheWay, "new");
    r = undo();
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("; 11 of 12 back from the Trash.\nNot back from the Trash: %1 (something "
                                              "is already at its original path)\n")
                                   .arg(inTheWay)))
        << r.err.toStdString();
    EXPECT_EQ(readAll(inTheWay), QByteArray("new"));
    EXPECT_EQ(filesInPlace(), 29);
}

} // namespace
} // namespace songsieve::testing
