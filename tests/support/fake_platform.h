// SPDX-License-Identifier: MIT
#pragma once
// Fakes of the platform services, for tests: scripts answered from a table or a function, a log that
// keeps its lines, files that exist by say-so, a clock whose sleep does not wait.

#include "platform/platform.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <mutex>

namespace songsieve::testing {

class RecordingLog : public Log {
public:
    void line(const QString& text) override;
    QStringList lines() const;
    bool contains(const QString& text) const { return lines().contains(text); }
    int count(const QString& text) const { return int(lines().count(text)); }
    void clear();
private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Answers scripts by exact text, or through a function; records every text it was given.
class FakeScriptRunner : public ScriptRunner {
public:
    using Handler = std::function<std::optional<ScriptValue>(const QString& source)>;
    std::optional<ScriptValue> run(const QString& source) override;
    void answer(const QString& source, std::optional<ScriptValue> result);
    void setHandler(Handler handler); // used for texts without an exact answer
    QStringList received() const;
    int countReceived(const QString& source) const;
private:
    mutable std::mutex mutex_;
    QHash<QString, std::optional<ScriptValue>> answers_;
    Handler handler_;
    QStringList received_;
};

class FakeFileSystem : public FileSystem {
public:
    bool exists(const QString& path) override;
    std::optional<FileAttributes> attributes(const QString& path) override;
    void addFile(const QString& path, QDateTime modified = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC));
    void removeFile(const QString& path);
    void setModified(const QString& path, const QDateTime& modified);
private:
    mutable std::mutex mutex_;
    QHash<QString, FileAttributes> files_;
};

class FakePreferences : public Preferences {
public:
    std::optional<QVariantMap> persistentDomain(const QString& domainName) override;
    std::optional<QVariantMap> readPropertyListFile(const QString& path) override;
    QString homeFolder() override { return home; }
    // Points the "com.apple.iApps" domain at one library file.
    void setLibraryFile(const QString& path);
    QHash<QString, QVariantMap> domains;
    QHash<QString, QVariantMap> plistFiles;
    QString home = QStringLiteral("/home/tester");
};

// Records what it is asked; with `openerMissing` set it has no opener, and says so to the handler as
// the desktop's workspace does.
class RecordingWorkspace : public Workspace {
public:
    bool revealFile(const QString& path) override { return ask(revealed, path, OpenerFailure::Task::Reveal); }
    bool openUrl(const QString& address) override { std::lock_guard l(mutex_); opened << address; return !openerMissing; }
    bool playFile(const QString& path) override { return ask(played, path, OpenerFailure::Task::Play); }
    void setOpenerFailureHandler(OpenerFailureHandler handler) override { handler_ = std::move(handler); }
    QStringList revealed, opened, played;
    std::optional<QString> openerMissing; // the reason told
private:
    bool ask(QStringList& asked, const QString& path, OpenerFailure::Task task)
    {
        {
            std::lock_guard l(mutex_);
            asked << path;
        }
        if (!openerMissing)
            return true;
        if (handler_)
            handler_(OpenerFailure{task, path, *openerMissing});
        return false;
    }
    std::mutex mutex_;
    OpenerFailureHandler handler_;
};

// A clock whose sleep advances the fake time at once and runs a hook (to change a file "meanwhile").
class FakeClock : public Clock {
public:
    QDateTime now() override;
    void sleepSeconds(int seconds) override;
    std::function<void(int secondsSinceStart)> onSleep;
    int sleptSeconds() const;
private:
    mutable std::mutex mutex_;
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    int slept_ = 0;
};

struct FakePlatform {
    std::shared_ptr<FakeScriptRunner> scripts = std::make_shared<FakeScriptRunner>();
    std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeFileSystem> files = std::make_shared<FakeFileSystem>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<LibraryFiles> libraryFiles; // none: no folder mapped

    Platform platform() const
    {
        Platform p{scripts, preferences, files, workspace, clock, log};
        p.libraryFiles = libraryFiles;
        return p;
    }
};

// Runs the Qt event loop until the predicate holds or the bound passes (a bound against hanging).
bool runEventLoopUntil(const std::function<bool()>& done, int boundMs = 20000);

QString fixturePath(const QString& name);

} // namespace songsieve::testing
