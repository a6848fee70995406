// SPDX-License-Identifier: MIT
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

namespace songsieve::testing {

// Keeps the state of the faked services in memory, where a test sets it up and reads it back. The
// log, script runner, file system and clock guard their state with a mutex each, so workers and
// the test may use them from different threads; the preferences have no lock. Functions supplied
// by the test are called outside the locks. The event loop helper lets a test wait for work that
// finishes through posted events.
void RecordingLog::line(const QString& text)
{
    std::lock_guard lock(mutex_);
    lines_ << text;
}

QStringList RecordingLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void RecordingLog::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::optional<ScriptValue> FakeScriptRunner::run(const QString& source)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so texts that get no answer are listed too.
        received_ << source;
        auto it = answers_.constFind(source);
        // An entry without a value is returned as it is; the handler is asked only when the text
        // has no entry.
        if (it != answers_.constEnd())
            return *it;
        handler = handler_;
    }
    // Runs on a copy after the lock is released, so a handler may call answer() or received() on
    // this same runner.
    return handler ? handler(source) : std::nullopt;
}

void FakeScriptRunner::answer(const QString& source, std::optional<ScriptValue> result)
{
    std::lock_guard lock(mutex_);
    answers_.insert(source, std::move(result));
}

void FakeScriptRunner::setHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

QStringList FakeScriptRunner::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

int FakeScriptRunner::countReceived(const QString& source) const { return int(received().count(source)); }

bool FakeFileSystem::exists(const QString& path)
{
    std::lock_guard lock(mutex_);
    return files_.contains(path);
}

std::optional<FileAttributes> FakeFileSystem::attributes(const QString& path)
{
    std::lock_guard lock(mutex_);
    auto it = files_.constFind(path);
    if (it == files_.constEnd())
        return std::nullopt;
    return *it;
}

void FakeFileSystem::addFile(const QString& path, QDateTime modified)
{
    std::lock_guard lock(mutex_);
    files_.insert(path, FileAttributes{modified, 0});
}

void FakeFileSystem::removeFile(const QString& path)
{
    std::lock_guard lock(mutex_);
    files_.remove(path);
}

void FakeFileSystem::setModified(const QString& path, const QDateTime& modified)
{
    std::lock_guard lock(mutex_);
    // A path not yet known gets an entry here, so it exists from then on.
    files_[path].modificationDate = modified;
}

std::optional<QVariantMap> FakePreferences::persistentDomain(const QString& domainName)
{
    auto it = domains.constFind(domainName);
    if (it == domains.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QVariantMap> FakePreferences::readPropertyListFile(const QString& path)
{
    auto it = plistFiles.constFind(path);
    if (it == plistFiles.constEnd())
        return std::nullopt;
    return *it;
}

void FakePreferences::setLibraryFile(const QString& path)
{
    QVariantMap domain;
    domain.insert(QStringLiteral("iTunesRecentDatabases"), QVariantList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    domains.insert(QStringLiteral("com.apple.iApps"), domain);
}

QDateTime FakeClock::now()
{
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleepSeconds(int seconds)
{
    int total;
    {
        std::lock_guard lock(mutex_);
        now_ = now_.addSecs(seconds);
        slept_ += seconds;
        // The hook gets the total so far, not this one sleep: sleeps of 2 and 3 seconds report 2,
        // then 5. The total is copied under the lock and the hook runs after it, so it may ask the
        // clock.
        total = slept_;
    }
    if (onSleep)
        onSleep(total);
}

int FakeClock::sleptSeconds() const
{
    std::lock_guard lock(mutex_);
    return slept_;
}

bool runEventLoopUntil(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time limit, so a result that arrives during the last turn
    // still counts, and one that already holds returns without handling events.
    while (!done()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

QString fixturePath(const QString& name) { return QStringLiteral(SONGSIEVE_FIXTURES "/") + name; }

} // namespace songsieve::testing
