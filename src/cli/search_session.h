// SPDX-License-Identifier: MIT
#pragma once
// A search on the console, for every command that starts with one: the search options, and a session
// that builds the platform, the controller and the console outlets and runs what the parameters
// window's OK runs, through the Qt event loop, to the end of the search.
//
//   SearchOptions options;
//   OptionTable table = searchOptionTable(options); // and the command's own options after them
//   if (parseCommandLine(args, table, &error) != CommandLineResult::Run
//       || !(error = searchOptionsProblem(options)).isEmpty()) ... usage error
//   SearchSession session(options);
//   const SearchOutcome outcome = session.run();
//   if (outcome != SearchOutcome::Found) return session.exitCode();
//   ... session.controller(), session.outlets(), session.rows() ...
//   session.runUntil({msg::deleteFinish, msg::deleteCancel}); // to wait for a later worker

#include "app/app_controller.h"
#include "cli/command_line.h"
#include "cli/console_outlets.h"
#include "results/rows_text.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace songsieve {
class Settings;
struct RealPlatform;
}

namespace songsieve::cli {

using OutputFormat = RowsFormat; // tsv, csv, json, html

struct SearchOptions {
    std::optional<QString> libraryFile; // --library FILE
    bool demo = false;                  // --demo
    std::optional<QString> musicFolder; // --folder DIR: a music folder in place of a library
    std::optional<QString> playlist;    // --playlist NAME; none: the parameters window's first item
    bool sameName = true;               // --same name,artist,album,time,sound
    bool sameArtist = true;
    bool sameAlbum = false;
    bool sameTime = false;
    bool sameSound = false;             // sound: the same recording, by listening to the files
    bool ignoreDead = false;            // --ignore-dead
    MatchOptions match;                 // --match time[=N],names,artists,versions
    std::optional<QString> ignoreFile;  // --ignore-file FILE; none: the library's remembered list
    std::optional<QString> itunesVersion; // --itunes-version V, for this run only
    OutputFormat format = OutputFormat::Tsv; // --format tsv|csv|json
    bool quiet = false;                 // -q, --quiet: no phase texts, progress or summary
    bool deletionFollows = false;       // the library file's bytes are kept for the deletion after it
    // --map-folder FROM=TO, repeatable: the library's folders mapped to folders here (TO as given);
    // remembered for the library file, in place of those remembered before.
    std::vector<std::pair<QString, QString>> mapFolders;
};

// The search options, filling in `options` (which must outlive the table) as they are parsed.
OptionTable searchOptionTable(SearchOptions& options);
// What is wrong with the options as a whole (--library with --demo); empty when nothing is.
QString searchOptionsProblem(const SearchOptions& options);
// The options' lines of a command's help text.
QString searchOptionsHelp();
// A folder of the library's computer as the user writes it ("C:/Users/x/" for "/C:/Users/x/").
QString userFolderText(const QString& path);
// How the console user maps the library's music folder, after the missing-files warning.
QString mapFolderHintText(const QString& musicFolder);

// Quitting on SIGINT, SIGTERM and SIGHUP. The signal handler only hands the signal to a watching
// thread; the session running at that moment (if any) then cancels its workers, lets a deletion under
// way stop between two tracks, writes the library file's pending rewrite, and the program exits with
// 128 plus the signal's number (130, 143, 129). Without a session the program exits so at once, but
// never while a QuitDeferral lives (a session's end is one): the quit waits for it. A second signal
// while that is going on exits at once, unless the library file is being written. Call once, from
// main, before any other thread starts.
bool installQuitSignals();

// Holds a quit signal off while it lives, for a write of the library file that must not be cut off:
// the signal's quit comes once it is gone.
class QuitDeferral {
public:
    QuitDeferral();
    ~QuitDeferral();
    QuitDeferral(const QuitDeferral&) = delete;
    QuitDeferral& operator=(const QuitDeferral&) = delete;
private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// Where the session finds its folders and settings. standard() is what the programs use.
struct SessionEnvironment {
    QString settingsFile;    // the settings (QSettings ini file)
    QString documentsFolder; // the log file's folder
    QString dataFolder;      // where the demo library is written
    static SessionEnvironment standard();
};

enum class SearchOutcome {
    Found,      // the search ended with its results (possibly none)
    Cancelled,  // "addCancel"
    NoAnswer,   // iTunes did not answer: no search started
    Failed,     // the session could not be set up, or the workers stopped without a final message
};

class SearchSession {
public:
    // The console stream is the program's error stream as it is now; the log file then takes
    // descriptor 2 for the controller's diagnostics.
    explicit SearchSession(SearchOptions options, SessionEnvironment environment = SessionEnvironment::standard());
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Sets up (once) and runs the search to its end.
    SearchOutcome run();
    // Runs the event loop until one of the messages has been dispatched since the last runUntil
    // (at once when one already was); false when the workers stopped before any of them came.
    // The session owns the controller's messageObserver.
    bool runUntil(std::initializer_list<QStringView> names);
    // The message that ended the last runUntil.
    QString endedWith() const { return endedWith_; }

    // 0 for Found, 1 for Failed or Cancelled, 3 for NoAnswer.
    int exitCode() const;
    // What went wrong, for Failed and NoAnswer.
    QString failure() const { return failure_; }

    AppController& controller() { return *controller_; }
    const ConsoleOutlets& outlets() const { return *outlets_; }
    const TrackList& rows() const { return *controller_->tableDataSource; }
    ConsoleStream& console() { return *console_; }
    const SearchOptions& options() const { return options_; }
    // The library file in use.
    QString libraryFile() const { return libraryFile_; }

    // What a quit signal does to the running session; called on the signal watcher's thread, and
    // does not return.
    [[noreturn]] void quitNow(int signal);

private:
    bool setUp();
    bool scanMusicFolder(); // the music folder's scan, with progress; false when it failed

    SearchOptions options_;
    SessionEnvironment environment_;
    std::shared_ptr<ConsoleStream> console_;
    std::unique_ptr<ConsoleOutlets> outlets_;
    std::unique_ptr<Settings> overlay_;
    std::unique_ptr<RealPlatform> real_;
    std::unique_ptr<AppController> controller_;
    QString overlayPath_;
    QString libraryFile_;
    QString failure_;
    QString endedWith_;
    QStringList dispatched_;
    std::function<void()> quitLoop_;
    std::optional<SearchOutcome> outcome_;
    bool setUpDone_ = false;
};

} // namespace songsieve::cli
