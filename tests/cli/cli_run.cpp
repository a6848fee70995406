// SPDX-License-Identifier: MIT
#include "cli/cli_run.h"

#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>

#include <QElapsedTimer>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace songsieve::testing {

// Gives each test a private home folder, starts the program with an environment that points into
// it, and turns what comes back into values a test can compare. Settings and fixture libraries are
// written into that home first, because a run reads them from disk. Plain runs go through pipes
// and keep output and errors apart, while a terminal run forks onto a pseudo-terminal where both
// arrive mixed. The table parser takes the captured output, and the grouping function takes the
// rows it yields.
CliHome::CliHome() { QDir().mkpath(documents()); }

void CliHome::setSetting(const QString& key, const QVariant& value)
{
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    // The destructor of this local object writes the value out, so a run started afterwards finds
    // it in the file.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QString CliHome::copyFixture(const QString& name)
{
    const QString target = path() + QStringLiteral("/") + name;
    // QFile::copy refuses to overwrite, so an earlier copy of the same fixture has to go first.
    QFile::remove(target);
    QFile::copy(fixturePath(name), target);
    // The copy inherits the fixture's permissions; a read-only one could not be rewritten later.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QString CliHome::copyFixtureWithFiles(const QString& name)
{
    const QString file = copyFixture(name);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return file;
    const QString text = withFilesInHome(QString::fromUtf8(f.readAll()));
    f.close();
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
    return file;
}

QString CliHome::withFilesInHome(QString text, QStringList* paths) const
{
    // The encoded form matches locations in the library text: a space in the home's path becomes
    // %20.
    const QString rootUrl = QString::fromUtf8(QUrl::fromLocalFile(path() + QStringLiteral("/m/")).toEncoded());
    text.replace(QStringLiteral("file:///MUSICROOT/"), rootUrl);
    static const QRegularExpression location(QStringLiteral("<key>Location</key><string>([^<]*)</string>"));
    for (auto it = location.globalMatch(text); it.hasNext();) {
        QString url = it.next().captured(1);
        // Locations outside this home get no file, so they stay as they are in the fixture.
        if (!url.startsWith(rootUrl))
            continue;
        // The captured text is still XML-escaped: "A%20&#38;%20B.mp3" must become "A%20&%20B.mp3"
        // before the URL is decoded to "A & B.mp3".
        url.replace(QStringLiteral("&#38;"), QStringLiteral("&"));
        const QString track = QUrl(url).toLocalFile();
        QDir().mkpath(QFileInfo(track).absolutePath());
        QFile file(track);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << track.toStdString();
        if (paths)
            *paths << track;
    }
    return text;
}

namespace {

QProcessEnvironment processEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    // An inherited value could name a folder outside this home.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

QStringList CliHome::environment() const
{
    return processEnvironment(path()).toStringList();
}

CliResult CliHome::run(const QStringList& args, int timeoutMs) const
{
    return start(args, nullptr, timeoutMs);
}

CliResult CliHome::run(const QStringList& args, const QByteArray& input, int timeoutMs) const
{
    // A pointer tells empty input from none: an empty array still closes the channel, so the
    // program reads end of file at once.
    return start(args, &input, timeoutMs);
}

CliResult CliHome::start(const QStringList& args, const QByteArray* input, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(processEnvironment(path()));
    process.start(program_, args);
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    CliResult result;
    result.finished = process.waitForFinished(timeoutMs);
    // A timeout leaves finished false, and exitCode then says nothing about the program; test
    // finished first.
    if (!result.finished)
        process.kill();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CliResult CliHome::runOnTerminal(const QStringList& args, const QByteArray& input, int timeoutMs) const
{
    std::vector<QByteArray> argBytes{QByteArray(SONGSIEVE_CLI)};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envBytes;
    for (const QString& e : environment())
        envBytes.push_back(e.toLocal8Bit());
    // These hold bare pointers into argBytes and envBytes, which must stay alive and unchanged
    // until execve. Everything is built before the fork, leaving the child only execve and _exit
    // to call.
    std::vector<char*> argv, envp;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    CliResult result;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return result;
    if (child == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    QElapsedTimer clock;
    clock.start();
    bool typed = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Waking every 100 ms lets the time limit be checked even while the program is silent.
        const int ready = ::poll(&p, 1, 100);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // EIO once the child has gone
            result.out.append(buffer, n);
            if (!typed) {
                typed = ::write(master, input.constData(), size_t(input.size())) == input.size();
            }
        }
        if (clock.elapsed() > timeoutMs) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    // Reaps the child in every case. One ended by a signal, as after the timeout, gives finished
    // false and exitCode -1; a failed execve counts as finished with 127.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    result.finished = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = QString::fromUtf8(result.out);
    return result;
}

std::vector<CliRow> parseTsv(const QByteArray& out, QStringList* header)
{
    std::vector<CliRow> rows;
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList keys = lines.first().split(QLatin1Char('\t'));
    if (header)
        *header = keys;
    // Empty fields are kept so that columns stay aligned; a row shorter than the header simply
    // lacks the last keys.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        CliRow row;
        for (qsizetype k = 0; k < keys.size() && k < fields.size(); ++k)
            row.insert(keys[k], fields[k]);
        rows.push_back(row);
    }
    return rows;
}

std::set<std::set<QString>> groupsOf(const std::vector<CliRow>& rows)
{
    std::map<QString, std::set<QString>> byGid;
    for (const auto& row : rows)
        byGid[row.value(QStringLiteral("gid"))].insert(row.value(QStringLiteral("pid")));
    // Dropping the gid makes results comparable whatever the numbering or row order: rows (1,A),
    // (2,C), (1,B) give {{A,B},{C}}.
    std::set<std::set<QString>> groups;
    for (auto& [gid, members] : byGid)
        groups.insert(members);
    return groups;
}

} // namespace songsieve::testing
