#include "platform/system_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace songsieve {

bool SystemFileSystem::exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

std::vector<std::uint8_t> SystemFileSystem::existsEach(const std::vector<QString>& paths)
{
    constexpr size_t kMaxThreads = 4;
    constexpr size_t kPathsPerThread = 256; // fewer are not worth a thread
    std::vector<std::uint8_t> out(paths.size(), 0);
    const size_t threads =
        std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), paths.size() / kPathsPerThread), 1, kMaxThreads);
    auto lookUp = [&](size_t part) {
        const size_t from = paths.size() * part / threads, to = paths.size() * (part + 1) / threads;
        for (size_t i = from; i < to; ++i)
            out[i] = exists(paths[i]) ? 1 : 0;
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < threads; ++part)
        helpers.emplace_back(lookUp, part);
    lookUp(0);
    for (std::thread& helper : helpers)
        helper.join();
    return out;
}

std::optional<FileAttributes> SystemFileSystem::attributes(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::nullopt;
    return FileAttributes{info.lastModified().toUTC(), info.size()};
}

namespace {

bool openWithDesktop(const QString& argument)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
}

} // namespace

bool DesktopWorkspace::revealFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager on the bus: open the folder that holds the file.
    return openWithDesktop(QUrl::fromLocalFile(info.absolutePath()).toString(QUrl::FullyEncoded));
}

bool DesktopWorkspace::openUrl(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return openWithDesktop(url.toString(QUrl::FullyEncoded));
}

bool DesktopWorkspace::playFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // Handed over as a file URL, so no path can be taken for an option.
    return openWithDesktop(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded));
}

QDateTime SystemClock::now() { return QDateTime::currentDateTimeUtc(); }

void SystemClock::sleepSeconds(int seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void StderrLog::line(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace songsieve
