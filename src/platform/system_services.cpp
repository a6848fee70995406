// SPDX-License-Identifier: MIT
#include "platform/system_services.h"

#include "core/conversions.h"
#include "core/parallel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

// Connects the program to the desktop system: file lookups, opening and revealing files, the clock
// and the log on standard error. Paths go to the system as the bytes fileNameBytes() gives, and to
// other programs as percent-encoded file URLs. Playing, revealing and opening an address share one
// launch step, which starts the desktop's opener; revealing first asks a file manager over D-Bus.
// On the application's thread the opener is watched for a while, and a failure that comes after
// launch has returned reaches the handler the workspace holds.
bool fileExistsAt(const QString& path)
{
    // Only whether the name leads somewhere, with the rights the process has: nothing of the file
    // is read, which makes it a fifth quicker than a stat.
    return !path.isEmpty() && ::faccessat(AT_FDCWD, fileNameBytes(path).constData(), F_OK, AT_EACCESS) == 0;
}

// A relative path is taken from the current folder at the time of the call. The cleaning works on
// the text alone: "a/../b" becomes "b" without looking at the disk, so symbolic links are not
// resolved.
QString absolutePathOf(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
}

QString fileUrlOfPath(const QString& path)
{
    return QStringLiteral("file://") + QString::fromLatin1(fileNameBytes(absolutePathOf(path)).toPercentEncoding("/"));
}

bool SystemFileSystem::exists(const QString& path) { return fileExistsAt(path); }

std::vector<std::uint8_t> SystemFileSystem::existsEach(const std::vector<QString>& paths)
{
    constexpr size_t kMaxThreads = 4;
    constexpr size_t kPathsPerThread = 256; // fewer are not worth a thread
    // One byte for each answer, not vector<bool>: threads write neighbouring elements at the same
    // time, which packed bits would not allow.
    std::vector<std::uint8_t> out(paths.size(), 0);
    // 600 paths on eight cores give 600 / 256 = 2 threads; 100 paths give 0, raised to 1, which
    // also keeps the divisions below from dividing by zero.
    const size_t threads =
        std::clamp<size_t>(std::min<size_t>(processCores(), paths.size() / kPathsPerThread), 1, kMaxThreads);
    auto lookUp = [&](size_t part) {
        // One part's end is the next one's start, so no path is skipped or looked up twice, even
        // when the division leaves a remainder: 601 paths in two parts give 0 to 299 and 300 to
        // 600.
        const size_t from = paths.size() * part / threads, to = paths.size() * (part + 1) / threads;
        for (size_t i = from; i < to; ++i)
            out[i] = exists(paths[i]) ? 1 : 0;
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < threads; ++part)
        helpers.emplace_back(lookUp, part);
    // The calling thread does the first part itself. The helpers must be joined before returning,
    // since they use `out` and `paths` by reference.
    lookUp(0);
    for (std::thread& helper : helpers)
        helper.join();
    return out;
}

std::optional<FileAttributes> SystemFileSystem::attributes(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(fileNameBytes(path).constData(), &st) != 0)
        return std::nullopt;
    // Whole seconds and nanoseconds joined into milliseconds: 10 s and 250000000 ns give 10250.
    // Finer digits are cut off.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return FileAttributes{QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), qint64(st.st_size)};
}

namespace {

// How long a started opener is watched for a failure; one still running then (an opener that runs
// the player in the foreground) has done its part.
constexpr int kOpenerWatchMs = 10000;

QString openerText(const char* text) { return QCoreApplication::translate("Opener", text); }

} // namespace

// Replaces the function inside the shared holder, so openers already started report to the new
// handler as well.
void DesktopWorkspace::setOpenerFailureHandler(OpenerFailureHandler handler) { *handler_ = std::move(handler); }

// True means that a start was attempted, not that the file opened; later failures go to the
// handler. Without a task nothing is reported.
bool DesktopWorkspace::launch(std::optional<OpenerFailure::Task> task, const QString& path, const QString& argument)
{
    // The callbacks keep their own share of the holder, so they stay valid if the workspace is
    // destroyed while an opener runs.
    const std::shared_ptr<OpenerFailureHandler> handler = handler_;
    auto tell = [task, path, handler](const QString& reason) {
        if (task && *handler)
            (*handler)(OpenerFailure{*task, path, reason});
    };
    const QString program = QStandardPaths::findExecutable(opener_);
    if (program.isEmpty()) {
        tell(openerText(QT_TRANSLATE_NOOP("Opener", "no program to open files is installed (xdg-open was not found)")));
        return false;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // Watching needs the event loop of the application's thread. Elsewhere the opener is started
    // detached, and the result tells just whether it started.
    if (!app || QThread::currentThread() != app->thread())
        return QProcess::startDetached(program, {argument});

    // Has no parent; one of the two callbacks below deletes it, after the end or after a failed
    // start.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto watched = std::make_shared<bool>(true);
    QObject::connect(process, &QProcess::finished, process, [process, watched, tell](int code, QProcess::ExitStatus status) {
        // An opener that ends after the watch time is still deleted, but its status is no longer
        // reported.
        if (*watched && (status != QProcess::NormalExit || code != 0))
            tell(code == 3 ? openerText(QT_TRANSLATE_NOOP("Opener", "no program to open this kind of file is installed"))
                           : openerText(QT_TRANSLATE_NOOP("Opener", "the desktop's opener failed (status %1)")).arg(code));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, watched, tell](QProcess::ProcessError error) {
        // Other errors are left to the finished signal. A failed start never sends that signal, so
        // it must be reported and cleaned up here.
        if (error != QProcess::FailedToStart)
            return;
        if (*watched)
            tell(openerText(QT_TRANSLATE_NOOP("Opener", "the desktop's opener could not be started")));
        process->deleteLater();
    });
    // Tied to the process object, so the timer is dropped when the process is deleted first.
    QTimer::singleShot(kOpenerWatchMs, process, [watched] { *watched = false; });
    process->start();
    return true;
}

bool DesktopWorkspace::revealFile(const QString& path)
{
    if (!fileExistsAt(path))
        return false;
    const QString uri = fileUrlOfPath(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        // Blocks the caller for up to three seconds. An error reply or a timeout leads to the
        // folder being opened instead.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager on the bus: open the folder that holds the file.
    const QString absolute = absolutePathOf(path);
    // For "/a/b.mp3" this opens "/a". For "/b.mp3" the last slash is at 0, and the minimum of 1
    // keeps the root "/" instead of an empty path.
    return launch(OpenerFailure::Task::Reveal, path,
                  fileUrlOfPath(absolute.left(std::max<qsizetype>(1, absolute.lastIndexOf(u'/')))));
}

bool DesktopWorkspace::openUrl(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return launch(std::nullopt, address, url.toString(QUrl::FullyEncoded));
}

bool DesktopWorkspace::playFile(const QString& path)
{
    // A missing file gives false without a call to the handler.
    if (!fileExistsAt(path))
        return false;
    // Handed over as a file URL, so no path can be taken for an option.
    return launch(OpenerFailure::Task::Play, path, fileUrlOfPath(path));
}

QDateTime SystemClock::now() { return QDateTime::currentDateTimeUtc(); }

void SystemClock::sleepSeconds(int seconds)
{
    // Zero and negative counts return at once.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void StderrLog::line(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // Joined to the text before writing, so that line and line end normally go out in one call.
    bytes += '\n';
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0) {
            // Interrupted by a signal before anything was written: try again. On other errors the
            // rest of the line is dropped, as there is nowhere left to report it.
            if (errno == EINTR)
                continue;
            return;
        }
        // A write may take just a part: of 100 bytes with 60 written, the next round starts at
        // byte 60 with 40 left.
        data += written;
        left -= written;
    }
}

} // namespace songsieve
