// SPDX-License-Identifier: MIT
#include "cli/search_session.h"

#include "results/ignored_groups.h"

#include "app/demo_library.h"
#include "cli/run_summary.h"
#include "cli/search_output.h"
#include "core/conversions.h"
#include "folder/folder_host.h"
#include "folder/folder_platform.h"
#include "platform/quit_signals.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace songsieve::cli {

// Turns a command line into SearchOptions and runs one search with them through the desktop
// program's controller. The option table's handlers check and store the values,
// searchOptionsProblem judges the combination, and SearchSession::run then sets up once, fills in
// the parameters window's controls and clicks its buttons in code. Setting up copies the user's
// settings to a temporary overlay, builds the platform from it, and puts the controller on top.
// From then on the controller's messages gather in dispatched_, where runUntil looks for the one
// that ends a wait. A detached thread waits for quit signals and shares `running` with the session
// under runningMutex.
OptionTable searchOptionTable(SearchOptions& options)
{
    // An empty string is a handler's word for an accepted value; any other text is the complaint.
    // The handlers keep a copy of it, so it may go out of scope here, while `options` is held by
    // reference.
    const auto ok = QString();
    return {
        {{QStringLiteral("l"), QStringLiteral("library")}, QStringLiteral("FILE"),
         QStringLiteral("the iTunes library XML file to search (remembered for the next runs)"),
         [&options, ok](const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("--library needs a file");
             options.libraryFile = v;
             return ok;
         }},
        {{QStringLiteral("demo")}, {}, QStringLiteral("search the demo library (written into the data folder on first use)"),
         [&options, ok](const QString&) {
             options.demo = true;
             return ok;
         }},
        {{QStringLiteral("folder")}, QStringLiteral("DIR"),
         QStringLiteral("search the music files under a folder, read from their tags, in place\n"
                        "of a library (remembered for the next runs)"),
         [&options, ok](const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("--folder needs a folder");
             options.musicFolder = v;
             return ok;
         }},
        {{QStringLiteral("p"), QStringLiteral("playlist")}, QStringLiteral("NAME"),
         QStringLiteral("the playlist to search (default: the first one, the whole music library)"),
         [&options, ok](const QString& v) {
             options.playlist = v;
             return ok;
         }},
        {{QStringLiteral("same")}, QStringLiteral("LIST"),
         QStringLiteral("what makes duplicates, from name,artist,album,time,sound (default:\n"
                        "name,artist); sound: the same recording, by listening to the files"),
         [&options, ok](const QString& v) {
             // The list replaces the defaults instead of adding to them: "--same album" compares
             // albums alone, not name, artist and album. Parts are trimmed and lowercased and
             // empty ones skipped, so "Name,, time" is accepted as name and time.
             options.sameName = options.sameArtist = options.sameAlbum = options.sameTime = options.sameSound = false;
             for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                 const QString p = part.trimmed().toLower();
                 if (p == QLatin1String("name"))
                     options.sameName = true;
                 else if (p == QLatin1String("artist"))
                     options.sameArtist = true;
                 else if (p == QLatin1String("album"))
                     options.sameAlbum = true;
                 else if (p == QLatin1String("time"))
                     options.sameTime = true;
                 else if (p == QLatin1String("sound"))
                     options.sameSound = true;
                 else
                     return QStringLiteral("--same: unknown criterion '%1' (name, artist, album, time, sound)").arg(part);
             }
             return ok;
         }},
        {{QStringLiteral("ignore-dead")}, {}, QStringLiteral("leave out tracks whose file is missing"),
         [&options, ok](const QString&) {
             options.ignoreDead = true;
             return ok;
         }},
        {{QStringLiteral("ignore-file")}, QStringLiteral("FILE"),
         QStringLiteral("leave out the groups FILE says are not duplicates, in place of the\n"
                        "library's list that the desktop program keeps: one group a line, the\n"
                        "persistent IDs (pid) of its copies separated by spaces, then\n"
                        "optionally a tab and a caption; lines starting with # are skipped.\n"
                        "A group is left out when all its copies are on one line"),
         [&options, ok](const QString& file) {
             // Only the file's presence is checked here; its lines are read in setUp. The absolute
             // path is kept so that it still holds if the current folder changes in between.
             if (!QFileInfo(file).isFile())
                 return QStringLiteral("--ignore-file: no file at %1").arg(file);
             options.ignoreFile = QFileInfo(file).absoluteFilePath();
             return ok;
         }},
        {{QStringLiteral("match")}, QStringLiteral("LIST"),
         QStringLiteral("looser matching, from (each off unless named):\n"
                        "  time[=N]  times within N seconds (default 2) of the next copy's\n"
                        "            are the same (with time in --same)\n"
                        "  names     names without version suffixes such as \"(Remastered)\"\n"
                        "            or \"- Single Version\" and without \"feat.\" credits,\n"
                        "            letter case, accents' encoding, punctuation and spaces\n"
                        "            aside; a live, remix, demo, acoustic, instrumental,\n"
                        "            karaoke, edit or mix copy is only grouped with copies of\n"
                        "            the same version, and shown in the column \"version\"\n"
                        "  artists   artists without a leading \"The\", with \"&\", \"and\" and\n"
                        "            \"+\" alike, folded as names are\n"
                        "  versions  group those versions with the plain copies (with names)"),
         [&options, ok](const QString& list) {
             // Unlike --same, this neither clears what was set before nor trims: a second --match
             // adds to the first, and "names, artists" is refused because of the space before
             // "artists". An empty value is refused too, since it splits into one empty part.
             for (const QString& part : list.split(u',')) {
                 if (part == QLatin1String("time")) {
                     // Plain "time" leaves toleranceSeconds as it is: the default, or the number
                     // from an earlier time=N.
                     options.match.timeTolerance = true;
                 } else if (part.startsWith(QLatin1String("time="))) {
                     bool numeric = false;
                     // The five characters of "time=" are cut off, so "time=5" gives 5. toInt
                     // returns 0 for text that is no number, which is within the range, so
                     // `numeric` has to be tested as well; "time=" alone is refused that way.
                     const int seconds = part.mid(5).toInt(&numeric);
                     if (!numeric || seconds < 0 || seconds > 3600)
                         return QStringLiteral("--match: time=N needs a number of seconds from 0 to 3600, not '%1'").arg(part.mid(5));
                     options.match.timeTolerance = true;
                     options.match.toleranceSeconds = seconds;
                 } else if (part == QLatin1String("names")) {
                     options.match.looseNames = true;
                 } else if (part == QLatin1String("artists")) {
                     options.match.looseArtists = true;
                 } else if (part == QLatin1String("versions")) {
                     options.match.mergeVersions = true;
                 } else {
                     return QStringLiteral("--match: unknown part '%1' (time, time=N, names, artists, versions)").arg(part);
                 }
             }
             // Tested after the whole list, so the order within it does not matter:
             // "versions,names" passes as "names,versions" does. An earlier --match that named
             // names counts too.
             if (options.match.mergeVersions && !options.match.looseNames)
                 return QStringLiteral("--match: versions needs names");
             return ok;
         }},
        {{QStringLiteral("itunes-version")}, QStringLiteral("V"),
         QStringLiteral("the version the iTunes stand-in reports, for this run only\n"
                        "(below 10 the tracks are read through scripts instead of the XML file)"),
         [&options, ok](const QString& v) {
             if (v.isEmpty())
                 return QStringLiteral("--itunes-version needs a version such as 9.2.1");
             options.itunesVersion = v;
             return ok;
         }},
        {{QStringLiteral("map-folder")}, QStringLiteral("FROM=TO"),
         QStringLiteral("the library's folder FROM (as it writes it: C:/Users/you/Music/iTunes/\n"
                        "iTunes Media/, /Users/you/Music/ or a file URL) is the folder TO here;\n"
                        "repeatable; remembered for the library file in place of earlier ones"),
         [&options, ok](const QString& v) {
             QString why;
             // The parsed rule is dropped; this call only finds mistakes while the command line is
             // still being read. setUp parses the pair again, once it has checked that TO is a
             // folder and made its path absolute.
             if (!FolderRule::parseArgument(v, &why))
                 return QStringLiteral("--map-folder: %1").arg(why);
             // The split is at the first equals sign: "C:/Music/=/home/me/Music" gives "C:/Music/"
             // and "/home/me/Music", and further equals signs stay in TO.
             const qsizetype equals = v.indexOf(QLatin1Char('='));
             options.mapFolders.emplace_back(v.left(equals), v.mid(equals + 1));
             return ok;
         }},
        {{QStringLiteral("f"), QStringLiteral("format")}, QStringLiteral("FORMAT"), QStringLiteral("tsv (default), csv, json, or html (a report to open in a browser)"),
         [&options, ok](const QString& v) {
             const auto format = outputFormatFromName(v);
             if (!format)
                 return QStringLiteral("--format: unknown format '%1' (tsv, csv, json, html)").arg(v);
             options.format = *format;
             return ok;
         }},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, {},
         QStringLiteral("no phase texts, progress, log file's place or summary; messages\n"
                        "and errors still go to standard error"),
         [&options, ok](const QString&) {
             options.quiet = true;
             return ok;
         }},
    };
}

// Run after parsing, because a handler sees its own value only and the options may come in any
// order. Just the options given are compared; a music folder remembered in the settings does not
// clash with --library, which overrides it in setUp.
QString searchOptionsProblem(const SearchOptions& options)
{
    if (options.demo && options.libraryFile)
        return QStringLiteral("--library and --demo exclude each other");
    if (options.musicFolder && (options.demo || options.libraryFile))
        return QStringLiteral("--folder excludes --library and --demo");
    return {};
}

QString searchOptionsHelp()
{
    // The handlers need an options object to refer to, even when only the texts are wanted. The
    // table is a temporary that is gone before this local is.
    SearchOptions unused;
    return optionsHelpText(searchOptionTable(unused));
}

// The length test comes first so that indexes 0 to 2 exist. "/C:/Music/" becomes "C:/Music/",
// while "/Users/you/" has no colon at index 2 and comes back unchanged.
QString userFolderText(const QString& path)
{
    // A Windows folder as the user writes it: "C:/Users/...", not "/C:/Users/...".
    if (path.size() >= 3 && path[0] == QLatin1Char('/') && path[2] == QLatin1Char(':') && path[1].isLetter())
        return path.mid(1);
    return path;
}

QString mapFolderHintText(const QString& musicFolder)
{
    // An unknown music folder leaves the word FROM for the user to fill in. A known one is shown
    // ready to type: "/C:/Users/x/Music/" gives --map-folder 'C:/Users/x/Music/=FOLDER', in quotes
    // so that a shell keeps a path with spaces together.
    const QString from = musicFolder.isEmpty() ? QStringLiteral("FROM") : displayFileName(userFolderText(musicFolder));
    return QStringLiteral("If it is, say where its music folder is on this computer: --map-folder '%1=FOLDER'. To "
                          "delete all the same, add --allow-missing.").arg(from);
}

SessionEnvironment SessionEnvironment::standard()
{
    SessionEnvironment e;
    e.settingsFile = Settings::defaultFilePath();
    e.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt builds this path from the organization and application names, so they must be set before
    // standard() is called.
    e.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return e;
}

namespace {

std::shared_ptr<ConsoleStream> consoleFromStderr()
{
    std::fflush(stderr);
    // The duplicate keeps pointing at the terminal or pipe after the log file has taken descriptor
    // 2; without it the console's text would end up in the log. If no stream can be made of it,
    // stderr itself serves.
    const int fd = ::dup(STDERR_FILENO);
    std::FILE* stream = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!stream)
        stream = stderr;
    return std::make_shared<ConsoleStream>(stream, ::isatty(::fileno(stream)) == 1);
}

// The quit signals (platform/quit_signals.h): a thread of its own waits for one and quits, so that a
// quit works whatever the main thread is doing (running the event loop, dispatching, waiting for an
// answer on the terminal).
std::mutex runningMutex;           // held while a quit runs, and while a session comes or goes
// Read and written under runningMutex only. setUp sets it once controller_ exists, so quitNow does
// not meet a half-built session, and the destructor clears it before it takes anything apart.
SearchSession* running = nullptr;  // the session a quit signal stops

// How long a quit lets running workers stop on their own (a deletion stops between two tracks).
constexpr auto kQuitWorkersBound = std::chrono::seconds(3);

void watchQuitSignals(int readEnd)
{
    // Blocks for as long as no signal comes. A result of 0 is no signal: the thread ends and the
    // program goes on.
    const int signal = waitForQuitSignal(readEnd);
    if (signal == 0)
        return;
    // Waits here while a QuitDeferral lives. Once taken, the lock is kept until the process ends,
    // so the main thread cannot destroy the session while quitNow works on it.
    std::unique_lock lock(runningMutex);
    if (running)
        running->quitNow(signal);
    // Reached only without a session, since quitNow does not return. _exit flushes no stdio
    // buffers, so rows already written to standard output would be lost without this. The exit
    // code for SIGINT, which is 2, is 130.
    std::fflush(stdout);
    ::_exit(128 + signal);
}

} // namespace

// Members are built in order and destroyed in reverse: the hold on a second signal is in place
// before the lock is waited for, and ends only after the lock is released.
struct QuitDeferral::Held {
    QuitSignalHold hold; // a second signal does not cut the write off either
    std::unique_lock<std::mutex> lock{runningMutex};
};

// Waits if a quit is already running, and that wait ends with the process. The mutex is not
// recursive: a thread that has a QuitDeferral alive must not make another, nor let a session be
// set up or destroyed, as both take the same lock and would wait forever.
QuitDeferral::QuitDeferral() : held_(std::make_unique<Held>()) {}
// Defined here and not in the header because unique_ptr can delete Held only where the struct is
// complete.
QuitDeferral::~QuitDeferral() = default;

bool installQuitSignals()
{
    // The static local runs its initializer once, even with several callers; later calls get the
    // first result, a failure included, and start no second watcher. The thread is detached
    // because it waits until the process ends.
    static const bool installed = [] {
        const int readEnd = installQuitSignalPipe();
        if (readEnd < 0)
            return false;
        std::thread(watchQuitSignals, readEnd).detach();
        return true;
    }();
    return installed;
}

// Runs on the watcher's thread with runningMutex held, while the main thread may still be working.
// The texts go straight to the stream and not through note or message, so --quiet does not silence
// them.
void SearchSession::quitNow(int signal)
{
    const char* why = signal == SIGINT ? "interrupted" : signal == SIGHUP ? "hung up" : "terminated";
    std::fprintf(console_->stream(), "\nsongsieve-cli: %s; stopping\n", why);
    std::fflush(console_->stream());
    if (controller_) {
        // Cancelled again and again: a worker the main thread starts meanwhile (the grouping after the
        // walk, a deletion whose timer fires) is cancelled too.
        const auto bound = std::chrono::steady_clock::now() + kQuitWorkersBound;
        // Each round cancels before it counts, so the workers are told at least once. The loop
        // ends when the queue is empty or after three seconds, whichever comes first, and the quit
        // goes on even if a worker has not stopped.
        for (;;) {
            controller_->queue.cancelAllOperations();
            if (controller_->queue.operationCount() == 0 || std::chrono::steady_clock::now() >= bound)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The tracks deleted so far are gone from iTunes; so they must be from the library file.
    if (real_ && real_->host) {
        // A second signal would otherwise end the process in the middle of the write. The hold
        // covers reporting a failure too, and ends with this block.
        const QuitSignalHold hold;
        if (const auto failure = real_->host->flushNow())
            std::fprintf(console_->stream(), "songsieve-cli: %s\n", qPrintable(*failure));
    }
    // _exit runs no destructors, so the temporary settings folder that ~SearchSession would remove
    // has to be removed here.
    if (!overlayPath_.isEmpty())
        QDir(overlayPath_).removeRecursively();
    std::fflush(stdout);
    std::fflush(console_->stream());
    ::_exit(128 + signal);
}

// Only the console and its outlets are made here; what can fail waits for setUp. console_ must
// stay declared before outlets_ in the class: members are built in that order, and the outlets are
// given the console.
SearchSession::SearchSession(SearchOptions options, SessionEnvironment environment)
    : options_(std::move(options)), environment_(std::move(environment)), console_(consoleFromStderr()),
      outlets_(std::make_unique<ConsoleOutlets>(console_))
{
    console_->setQuiet(options_.quiet);
}

SearchSession::~SearchSession()
{
    // A quit signal from here on waits until the pending rewrite of the library file is written: the
    // watcher then finds no session and exits.
    const QuitDeferral deferral;
    // Only this session's own entry is cleared; if another session has registered since, a quit
    // signal still finds that one.
    if (running == this)
        running = nullptr;
    // Taken apart in the reverse of setUp's order: the controller was built on the platform, and
    // the platform on the overlay settings. The library file is flushed between the first two,
    // when the controller is gone but the host still exists. The folder goes last, when the
    // settings object whose file lies in it is gone.
    controller_.reset();
    if (real_ && real_->host)
        real_->host->flush();
    real_.reset();
    overlay_.reset();
    if (!overlayPath_.isEmpty())
        QDir(overlayPath_).removeRecursively();
}

bool SearchSession::setUp()
{
    // Set up is tried once. A later call does not repeat the work or its messages; it only reports
    // whether a controller was built.
    if (setUpDone_)
        return controller_ != nullptr;
    setUpDone_ = true;
    // Keeps the text for failure(), prints it, and returns false, so that a step can give up with
    // "return fail(...)".
    auto fail = [&](const QString& why) {
        failure_ = why;
        console_->message(QStringLiteral("songsieve-cli: ") + why);
        return false;
    };

    // The user's settings; --library is remembered there as the user's library once the stand-in has
    // read it: a file that cannot be read leaves the library remembered before.
    Settings user(environment_.settingsFile);
    // The first that applies wins: --library, --demo, then a music folder, given or remembered,
    // then the remembered library file. With --folder the last branch runs as well, but the
    // folder's path replaces its result below.
    if (options_.libraryFile) {
        const QFileInfo info(*options_.libraryFile);
        if (!info.exists())
            return fail(QStringLiteral("no library file at %1").arg(*options_.libraryFile));
        libraryFile_ = info.absoluteFilePath();
    } else if (options_.demo) {
        QString error;
        const auto demo = ensureDemoLibrary(environment_.dataFolder, &error);
        if (!demo)
            return fail(QStringLiteral("the demo library cannot be written: %1").arg(error));
        libraryFile_ = demo->libraryFile;
    } else if (!options_.musicFolder && !user.musicFolder().isEmpty()) {
        // A remembered folder is stored as if --folder had named it, so the code below has one
        // case to handle, and options() shows it too.
        options_.musicFolder = user.musicFolder();
    } else {
        libraryFile_ = user.libraryFile();
    }
    if (options_.musicFolder) {
        const QFileInfo info(*options_.musicFolder);
        if (!info.isDir())
            return fail(QStringLiteral("no music folder at %1").arg(*options_.musicFolder));
        // For a music folder, libraryFile_ holds the folder's absolute path. The folder rules and
        // the remembered music folder are stored under that value.
        libraryFile_ = info.absoluteFilePath();
    }

    // This run's settings: the user's, with what the options change for this run only.
    QTemporaryDir overlayFolder(QDir::tempPath() + QStringLiteral("/songsieve-cli-XXXXXX"));
    if (!overlayFolder.isValid())
        return fail(QStringLiteral("no temporary folder for the settings of this run"));
    // The local object ends with setUp, but the folder must last as long as overlay_. Its path is
    // noted at once, so that the destructor removes it even when a later step fails.
    overlayFolder.setAutoRemove(false);
    overlayPath_ = overlayFolder.path();
    const QString overlayFile = overlayPath_ + QStringLiteral("/songsieve.conf");
    // Changes still in memory are written out first, because the copy is made from the file.
    // Without a settings file the overlay starts empty.
    user.sync();
    if (QFileInfo::exists(user.filePath()))
        QFile::copy(user.filePath(), overlayFile);
    overlay_ = std::make_unique<Settings>(overlayFile);
    if (options_.libraryFile || options_.demo) {
        overlay_->setLibraryFile(libraryFile_);
        overlay_->setHostLibraryFile(QString()); // the stand-in reads the same file
    }
    if (options_.itunesVersion)
        overlay_->setItunesVersion(*options_.itunesVersion);
    // The folders mapped on the command line replace those remembered for this library.
    std::optional<std::vector<FolderRule>> mapped;
    // `mapped` stays without a value when no --map-folder was given, and the remembered rules
    // copied into the overlay then hold. Otherwise the new list replaces them as a whole.
    if (!options_.mapFolders.empty()) {
        mapped.emplace();
        for (const auto& [from, to] : options_.mapFolders) {
            const QFileInfo folder(to);
            if (!folder.isDir())
                return fail(QStringLiteral("--map-folder: no folder at %1").arg(to));
            QString why;
            // TO is made absolute because the rule is remembered, and a later run may start in
            // another folder.
            const std::optional<FolderRule> rule = FolderRule::parse(from, folder.absoluteFilePath(), &why);
            if (!rule)
                return fail(QStringLiteral("--map-folder: %1").arg(why));
            mapped->push_back(*rule);
        }
        overlay_->setFolderRules(libraryFile_, *mapped);
    }
    overlay_->sync();

    real_ = std::make_unique<RealPlatform>(options_.musicFolder ? makeFolderPlatform(*overlay_, libraryFile_)
                                                                 : makeRealPlatform(*overlay_, nullptr, QString(), false,
                                                                                    options_.deletionFollows));
    // The platform's log so far becomes the inner log of the new one. This is done before the
    // controller is given the platform, so that its lines pass through the label.
    if (!environment_.documentsFolder.isEmpty())
        real_->platform.log = std::make_shared<LabelledLogPath>(
            real_->platform.log, console_, environment_.documentsFolder + QStringLiteral("/songsieve-log.txt"));
    if (options_.musicFolder) {
        // The folder is remembered only after a scan that worked; a failed one leaves the user's
        // settings as they were.
        if (!scanMusicFolder())
            return false;
        user.setMusicFolder(libraryFile_);
        user.sync();
    } else {
        // A library the stand-in cannot load is an iTunes that does not answer; the user is told why.
        if (const auto error = real_->host->loadError())
            return fail(libraryLoadErrorText(*error));
        if (options_.libraryFile) {
            user.setLibraryFile(libraryFile_);
            user.setMusicFolder(QString()); // the library file is the library again
            user.sync();
        }
    }
    // Stored for the user only now that the library has loaded or the scan has succeeded. With
    // --demo the mapping holds for this run alone.
    if (mapped && !options_.demo) {
        user.setFolderRules(libraryFile_, *mapped);
        user.sync();
    }

    AppEnvironment app;
    app.documentsFolder = environment_.documentsFolder;
    if (!app.documentsFolder.isEmpty())
        QDir().mkpath(app.documentsFolder);
    app.websiteBase = overlay_->websiteAddress();
    app.makerWebsiteBase = overlay_->makerAddress();
    if (real_->platform.libraryFiles) // a music folder has no library file to map
        app.mapFolderHint = mapFolderHintText(real_->platform.libraryFiles->musicFolder());

    controller_ = std::make_unique<AppController>(real_->platform, app);
    // The program ends with its command: the records are left to the end of the process.
    controller_->recordsKeptToProcessEnd = true;
    {
        // From here on a quit signal stops this session's workers and saves its host's library file.
        std::lock_guard lock(runningMutex);
        running = this;
    }
    outlets_->connect(*controller_);
    controller_->soundMaxBitErrorRate = overlay_->soundMaxBitErrorRate();
    // The groups the user said are not duplicates: the file given, or the library's own list.
    controller_->ignoredGroups = std::make_shared<IgnoreList>(
        options_.ignoreFile ? *options_.ignoreFile
                            : IgnoreList::fileForLibrary(QFileInfo(environment_.settingsFile).absolutePath(),
                                                         overlay_->hostLibraryFile()));
    if (QString error; !controller_->ignoredGroups->load(&error))
        return fail(error);
    // Every message the controller handles is kept until runUntil has looked at it.
    controller_->messageObserver = [this](QStringView name) {
        // Since these four are not kept, runUntil cannot wait for them: it would return false once
        // the workers had stopped.
        if (name == msg::progress || name == msg::progressx || name == msg::step2 || name == msg::deleteAddCount)
            return; // the many counting messages end nothing
        // Added before quitLoop_ is called, because that callback searches this list for the name.
        dispatched_ << name.toString();
        if (quitLoop_)
            quitLoop_();
    };
    // Comes last, so that the outlets, the ignore list and the observer are in place when the
    // controller wakes.
    controller_->awakeFromNib(true);
    return true;
}

bool SearchSession::scanMusicFolder()
{
    FolderHost& host = *real_->folderHost;
    console_->note(QStringLiteral("Scanning the music folder %1").arg(displayFileName(host.folder())));
    const ScanResult result = host.scan([this](ScanPhase phase, int done, int total) {
        // The total is tested before it divides; 30 of 120 files read gives 25.0.
        if (phase == ScanPhase::Reading && total > 0)
            console_->bar(100.0 * done / total);
    });
    console_->endBar();
    for (const QString& problem : result.problems)
        console_->message(problem);
    // Problems with single files do not fail the scan: they have been printed above, and the
    // search goes on with what was read. Only a missing folder or a cancelled scan ends the
    // session.
    if (result.folderMissing || result.cancelled) {
        failure_ = scanSummaryText(result, host.folder());
        console_->message(QStringLiteral("songsieve-cli: ") + failure_);
        return false;
    }
    console_->note(scanSummaryText(result, host.folder()));
    return true;
}

bool SearchSession::runUntil(std::initializer_list<QStringView> names)
{
    std::vector<QString> wanted;
    for (QStringView name : names)
        wanted.push_back(name.toString());
    // Gives the position of the earliest wanted message in the order of arrival; the order of
    // `names` does not matter.
    auto firstWanted = [&]() -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < dispatched_.size(); ++i)
            for (const auto& w : wanted)
                if (dispatched_[i] == w)
                    return i;
        return std::nullopt;
    };

    QEventLoop loop;
    auto found = firstWanted();
    if (!found) {
        // Quit as soon as one of the names is dispatched.
        quitLoop_ = [&] {
            if (firstWanted())
                loop.quit();
        };
        // A chain of workers that ends without its final message would leave the loop waiting; a
        // deletion about to start (its one-shot timer running) is still on its way.
        QTimer watch;
        watch.setInterval(50);
        // Every 50 milliseconds the loop is ended if no worker is left and no timer is about to
        // start one. This does not count as success; the search of the list after the loop
        // decides.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool starting = controller_->myTimer && controller_->myTimer->isActive();
            if (controller_->queue.operationCount() == 0 && !starting)
                loop.quit();
        });
        watch.start();
        loop.exec();
        // The callback refers to this call's loop and locals, so it must be gone before they are.
        quitLoop_ = nullptr;
        found = firstWanted();
    }
    if (!found)
        return false;
    endedWith_ = dispatched_[*found];
    // The message found and those before it are dropped; later ones stay for the next runUntil.
    // With three messages kept and the second one wanted, two go and one stays. When nothing is
    // found, the list and endedWith_ are left alone.
    dispatched_.erase(dispatched_.begin(), dispatched_.begin() + *found + 1);
    return true;
}

SearchOutcome SearchSession::run()
{
    if (outcome_)
        return *outcome_;
    // Assigning and dereferencing in one expression records the outcome as it is returned, for
    // exitCode() and for a later run(), which then does not search again.
    if (!setUp())
        return *(outcome_ = SearchOutcome::Failed);
    AppController& c = *controller_;
    const ConsoleOutlets& o = *outlets_;

    // Each of these controls is set, also for an option left at its default, so that the search
    // follows options_ and not what the controls held before.
    o.paramSameNameCK->setChecked(options_.sameName);
    o.paramSameArtistCK->setChecked(options_.sameArtist);
    o.paramSameAlbumCK->setChecked(options_.sameAlbum);
    o.paramSameTimeCK->setChecked(options_.sameTime);
    o.paramSameSoundCK->setChecked(options_.sameSound);
    o.paramIgnoreDeadCK->setChecked(options_.ignoreDead);
    o.paramMatchTimeCK->setChecked(options_.match.timeTolerance);
    o.paramMatchToleranceTF->setText(QString::number(options_.match.toleranceSeconds));
    o.paramMatchNamesCK->setChecked(options_.match.looseNames);
    o.paramMatchArtistsCK->setChecked(options_.match.looseArtists);
    o.paramMatchVersionsCK->setChecked(options_.match.mergeVersions);

    c.startButtonClick();
    if (options_.playlist) {
        const auto& items = o.paramLocationCB->items;
        // An exact match is preferred, then the first that differs only in letter case. With the
        // playlists "Jazz" and "jazz", the name jazz picks the second and JAZZ the first.
        qsizetype index = items.indexOf(*options_.playlist);
        if (index < 0)
            for (qsizetype i = 0; i < items.size() && index < 0; ++i)
                if (items[i].compare(*options_.playlist, Qt::CaseInsensitive) == 0)
                    index = i;
        if (index < 0) {
            failure_ = QStringLiteral("no playlist named '%1'; the playlists are: %2")
                           .arg(*options_.playlist, items.join(QStringLiteral(", ")));
            console_->message(QStringLiteral("songsieve-cli: ") + failure_);
            return *(outcome_ = SearchOutcome::Failed);
        }
        o.paramLocationCB->selectItem(int(index));
    }

    // A new sheet after the OK click means that no search began. The count is compared, and not
    // tested for zero, because an earlier step may have left a sheet of its own.
    const auto sheetsBefore = o.alerts->sheets.size();
    c.paramOkButtonClick();
    if (o.alerts->sheets.size() > sheetsBefore) {
        failure_ = o.alerts->sheets.back();
        return *(outcome_ = SearchOutcome::NoAnswer);
    }

    if (!runUntil({msg::buildFinish, msg::addCancel, msg::searchFailed})) {
        failure_ = QStringLiteral("the search stopped without a result");
        console_->message(QStringLiteral("songsieve-cli: ") + failure_);
        return *(outcome_ = SearchOutcome::Failed);
    }
    console_->endBar();
    if (endedWith_ == msg::searchFailed) {
        // The alert has told the user.
        failure_ = o.alerts->modals.isEmpty() ? QStringLiteral("the search failed") : o.alerts->modals.back();
        return *(outcome_ = SearchOutcome::Failed);
    }
    const bool cancelled = endedWith_ == msg::addCancel;
    // A warning only: the outcome is still Found. It is left out after a cancelled search, and for
    // a music folder, which has no libraryFiles.
    if (!cancelled && c.platform.libraryFiles && c.platform.libraryFiles->filesNotWhereItSays()) {
        const LibraryFiles& files = *c.platform.libraryFiles;
        const QString folder = c.libraryMusicFolder();
        console_->message(filesNotWhereItSaysText() + QStringLiteral(" (%1 of %2 searched tracks' files are missing)")
                                                           .arg(files.missingCount())
                                                           .arg(files.searchedCount()));
        console_->message(QStringLiteral("Map it with --map-folder '%1=FOLDER', FOLDER being where it is on this computer.")
                              .arg(folder.isEmpty() ? QStringLiteral("FROM") : displayFileName(userFolderText(folder))));
    }
    if (!cancelled) {
        // The table's columns stay as scripts read them; a track iTunes cannot tell from another by
        // its persistent ID is named here, once per ID.
        QSet<QString> told;
        // IDs are compared in upper case, so "ab12" and "AB12" are one ID and get one line,
        // however many rows carry it.
        for (const TrackRef& row : *c.tableDataSource)
            if (row->pidShared && !told.contains(row->pid.toUpper())) {
                told.insert(row->pid.toUpper());
                console_->message(QStringLiteral("Persistent ID %1 is shared by %2 tracks").arg(row->pid).arg(row->pidShared));
            }
    }
    return *(outcome_ = cancelled ? SearchOutcome::Cancelled : SearchOutcome::Found);
}

int SearchSession::exitCode() const
{
    // Before run() has ended there is no outcome, which counts as a failure.
    if (!outcome_)
        return 1;
    // There is no default case, so a compiler can warn when an outcome is added to the enum and
    // not handled here.
    switch (*outcome_) {
    case SearchOutcome::Found: return 0;
    case SearchOutcome::NoAnswer: return 3;
    case SearchOutcome::Cancelled:
    case SearchOutcome::Failed: return 1;
    }
    return 1;
}

} // namespace songsieve::cli
