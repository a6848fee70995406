// SPDX-License-Identifier: MIT
#pragma once
// The platform services the program uses, each behind one small interface. The programs build the
// real ones; tests build fakes. Nothing here is process-wide.

#include "core/library_files.h"
#include "core/worker_message.h"
#include "platform/scripting.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace songsieve {

// One diagnostic line at a time (the log file, once start-up has pointed standard error at it).
class Log {
public:
    virtual ~Log() = default;
    virtual void line(const QString& text) = 0;
};

// The shared media preferences and property-list files.
class Preferences {
public:
    virtual ~Preferences() = default;
    // Another application's preferences domain, such as "com.apple.iApps"; none when there is none.
    virtual std::optional<QVariantMap> persistentDomain(const QString& domainName) = 0;
    // A property-list file (XML or binary) as a dictionary; none when it cannot be read.
    virtual std::optional<QVariantMap> readPropertyListFile(const QString& path) = 0;
    // The current user's home folder, from the user database.
    virtual QString homeFolder() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool exists(const QString& path) = 0;
    // Whether each of the paths exists (1) or not (0), in their order: exists() one by one, unless the
    // file system can do better.
    virtual std::vector<std::uint8_t> existsEach(const std::vector<QString>& paths)
    {
        std::vector<std::uint8_t> out;
        out.reserve(paths.size());
        for (const QString& path : paths)
            out.push_back(exists(path) ? 1 : 0);
        return out;
    }
    virtual std::optional<FileAttributes> attributes(const QString& path) = 0;
};

// A file that the desktop's opener or file manager was asked to play or show, and could not.
struct OpenerFailure {
    enum class Task { Play, Reveal } task = Task::Play;
    QString path;
    QString reason; // "no program to open files is installed", "the desktop's opener failed (status 4)"
};

// Revealing files, opening web addresses, handing a file to the default player.
class Workspace {
public:
    using OpenerFailureHandler = std::function<void(const OpenerFailure&)>;
    virtual ~Workspace() = default;
    virtual bool revealFile(const QString& path) = 0;
    virtual bool openUrl(const QString& address) = 0;
    virtual bool playFile(const QString& path) = 0;
    // Told, on the main thread, when a file to play or show could not be opened: at once when there
    // is no opener, or later when the opener started and then failed. Web addresses are not told.
    virtual void setOpenerFailureHandler(OpenerFailureHandler handler) { (void)handler; }
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() = 0;
    virtual void sleepSeconds(int seconds) = 0; // blocks the calling thread
};

// The keeper of the library file, where the program itself keeps it (the iTunes stand-in on this
// machine): a deletion asks it first whether the file can be rewritten, and afterwards whether it was.
class LibraryWriter {
public:
    virtual ~LibraryWriter() = default;
    // Why the library file cannot be rewritten now (the file or its folder not writable, another
    // process rewriting it); none when it can.
    virtual std::optional<QString> cannotRewriteReason() = 0;
    // Writes a pending rewrite now, waiting for one in progress; why it failed, none when the file is
    // written (or nothing was pending).
    virtual std::optional<QString> flushNow() = 0;
    // Why the last rewrite failed; none when it succeeded or none was made.
    virtual std::optional<QString> lastRewriteError() = 0;
    // The library file it keeps; empty when it keeps none.
    virtual QString libraryFilePath() { return {}; }
};

class LibraryBackups;

// The library as the stand-in may still be reading it when the program starts (the desktop program
// shows its window first): whatever needs iTunes waits until it is read.
class LibraryReadiness {
public:
    virtual ~LibraryReadiness() = default;
    // Whether the library is still being read. Safe from any thread; never waits.
    virtual bool isLoading() const = 0;
};

struct Platform {
    std::shared_ptr<ScriptRunner> scripts;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<FileSystem> files;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Log> log;
    std::shared_ptr<LibraryWriter> libraryWriter; // none: no file of ours to rewrite (iTunes keeps it)
    // Where deletions of the library writer's file (or of the music folder's files) are journalled,
    // so that they can be undone ($XDG_STATE_HOME/songsieve); empty: they are not recorded.
    QString stateFolder;
    // The music folder searched in place of a library (absolute); empty: a library is searched.
    QString musicFolder;
    // The copies of library files kept before their first rewrite in this run; none: no copies.
    std::shared_ptr<LibraryBackups> libraryBackups;
    std::shared_ptr<LibraryReadiness> libraryReadiness; // none: the library is there from the start
    QString bootVolumeName = QStringLiteral("Macintosh HD"); // the first component of an HFS path
    // Where the library's files are here (its folders mapped from another computer); none: every
    // location names its file here as it stands.
    std::shared_ptr<LibraryFiles> libraryFiles;

    // The file here that a location's path names.
    LocalFile localFile(const QString& libraryPath) const
    {
        return libraryFiles ? libraryFiles->localFile(libraryPath) : LocalFile{libraryPath, false, false};
    }

    void logLine(const QString& text) const { if (log) log->line(text); }
};

} // namespace songsieve
