// SPDX-License-Identifier: MIT
// songsieve-cli delete on a library file that cannot take the deletion: a read-only file system says
// so before anything is deleted; a full one fails the rewrite, which is told with the tracks the file
// still holds. Both run in a small tmpfs mounted in a mount namespace of a child process, where the
// machine allows it (root ignores file modes, so modes cannot stand in for them).
#include "cli/cli_run.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace songsieve::testing {
namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every call below the fork is a plain system call: the test program has threads of its own.
bool writeWhole(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

struct TmpfsRun {
    CliResult result;
    QByteArray libraryAfter; // the library file as the run left it
};

// Mounts a tmpfs of sizeKb at folder (in a namespace of its own), writes the library there as
// "library.xml", remounts it read-only when asked, and runs songsieve-cli with args, where LIBRARY
// stands for that file. None when no tmpfs can be mounted here.
std::optional<TmpfsRun> runOnTmpfs(const CliHome& home, const QByteArray& library, int sizeKb, bool readOnly,
                                   const QStringList& args)
{
    const QString folder = home.path() + QStringLiteral("/tmpfs");
    QDir().mkpath(folder);
    const QString libraryFile = folder + QStringLiteral("/library.xml");
    const QByteArray mountPoint = QFile::encodeName(folder);
    const QByteArray libraryName = QFile::encodeName(libraryFile);
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
    const QByteArray outName = QFile::encodeName(home.path() + QStringLiteral("/run.out"));
    const QByteArray errName = QFile::encodeName(home.path() + QStringLiteral("/run.err"));
    const QByteArray afterName = QFile::encodeName(home.path() + QStringLiteral("/library.after"));
    const QByteArray program = QByteArrayLiteral(SONGSIEVE_CLI);

    std::vector<QByteArray> argStore{program};
    for (QString a : args)
        argStore.push_back(QFile::encodeName(a.replace(QStringLiteral("LIBRARY"), libraryFile)));
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& e : home.environment())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(77);
        int fd = ::open(libraryName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || !writeWhole(fd, library) || ::close(fd) != 0)
            ::_exit(78);
        if (readOnly && ::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.constData()) != 0)
            ::_exit(79);
        const pid_t cli = ::fork();
        if (cli < 0)
            ::_exit(80);
        if (cli == 0) {
            const int out = ::open(outName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0)
                ::_exit(81);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(82);
        }
        int status = 0;
        while (::waitpid(cli, &status, 0) < 0) {
        }
        // The library file as it is now, out of the namespace before the tmpfs goes with it.
        const int from = ::open(libraryName.constData(), O_RDONLY);
        const int to = ::open(afterName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[8192];
        ssize_t n;
        while (from >= 0 && to >= 0 && (n = ::read(from, buffer, sizeof buffer)) > 0)
            if (::write(to, buffer, size_t(n)) != n)
                break;
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 90);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 77)
        return std::nullopt;
    TmpfsRun run;
    run.result.finished = true;
    run.result.exitCode = code;
    run.result.out = readAll(QFile::decodeName(outName));
    run.result.err = QString::fromUtf8(readAll(QFile::decodeName(errName)));
    run.libraryAfter = readAll(QFile::decodeName(afterName));
    return run;
}

// The fixture, its tracks' files made under the home's "m" folder.
QByteArray libraryWithFiles(const CliHome& home)
{
    return home.withFilesInHome(QString::fromUtf8(readAll(fixturePath(QStringLiteral("mark-delete-library.xml"))))).toUtf8();
}

qsizetype trashed(const CliHome& home)
{
    return QDir(home.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files).size();
}

TEST(UnsavedDelete, AReadOnlyLibraryFolderIsToldBeforeAnythingIsDeleted)
{
    // A dry run says the same: the deletion would stop there.
    for (const char* mode : {"--yes", "--dry-run"}) {
        SCOPED_TRACE(mode);
        CliHome home;
        const QByteArray library = libraryWithFiles(home);
        const auto run = runOnTmpfs(home, library, 256, true,
                                    {"delete", "--library", "LIBRARY", mode, "--delete-files", "--rule", "bitrate-highest"});
        if (!run)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const CliResult& r = run->result;
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QString file = home.path() + QStringLiteral("/tmpfs/library.xml");
        EXPECT_TRUE(r.err.contains(QStringLiteral("songsieve-cli delete: The library cannot be changed: the library file "
                                                  "%1 cannot be written: Read-only file system. Nothing was deleted.\n")
                                       .arg(file)))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("The library cannot be changed")), 1);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(run->libraryAfter, library);
        EXPECT_EQ(trashed(home), 0);
    }
}

TEST(UnsavedDelete, ARewriteThatFailsIsToldWithTheTracksTheFileStillHolds)
{
    CliHome home;
    home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50);
    const QByteArray library = libraryWithFiles(home);
    // Room for the file, not for its rewritten copy beside it.
    const int sizeKb = int(library.size() / 1024) + 12;
    const auto run = runOnTmpfs(home, library, sizeKb, false,
                                {"delete", "--library", "LIBRARY", "--yes", "--rule", "bitrate-highest"});
    if (!run)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const CliResult& r = run->result;
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(run->libraryAfter, library); // whole, as it was

    const QString file = home.path() + QStringLiteral("/tmpfs/library.xml");
    static const QRegularExpression alert(
        QStringLiteral("The deletion could not be saved: the library file (.*) could not be rewritten: (.*)\\. "
                       "(\\d+) tracks deleted from iTunes are still in its library file\\.\n"));
    const auto match = alert.match(r.err);
    ASSERT_TRUE(match.hasMatch()) << r.err.toStdString();
    EXPECT_EQ(match.captured(1), file);
    EXPECT_FALSE(match.captured(2).isEmpty());
    EXPECT_EQ(r.err.count(QStringLiteral("The deletion could not be saved")), 1);
    // The file holds every track still: no undo is offered for them.
    EXPECT_FALSE(r.err.contains(QStringLiteral("songsieve-cli undo"))) << r.err.toStdString();

    // The deleted tracks: on standard output as deleted from iTunes, and named on the console as
    // still in the file.
    const qsizetype gap = r.out.indexOf("\n\n");
    ASSERT_GT(gap, 0) << r.out.toStdString();
    const auto deleted = parseTsv(r.out.left(gap + 1));
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(match.captured(3).toInt(), int(deleted.size()));
    const qsizetype listed = r.err.indexOf(
        QStringLiteral("songsieve-cli delete: these tracks are deleted from iTunes but still in the library file:\n"));
    ASSERT_GE(listed, 0) << r.err.toStdString();
    for (const auto& row : deleted) {
        const QString line = QStringLiteral("\n  %1 - %2  (%3)")
                                 .arg(row.value(QStringLiteral("name")), row.value(QStringLiteral("artist")),
                                      row.value(QStringLiteral("pid")));
        EXPECT_GT(r.err.indexOf(line, listed), listed) << line.toStdString();
        EXPECT_TRUE(library.contains(row.value(QStringLiteral("pid")).toUtf8()));
    }
}

} // namespace
} // namespace songsieve::testing
