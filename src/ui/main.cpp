// SPDX-License-Identifier: MIT
// songsieve: the desktop program.
#include "app/app_controller.h"
#include "app/demo_library.h"
#include "core/conversions.h"
#include "folder/folder_host.h"
#include "folder/folder_platform.h"
#include "platform/quit_signals.h"
#include "platform/settings.h"
#include "results/ignored_groups.h"
#include "ui/desktop_windows.h"
#include "ui/folder_scan_progress.h"
#include "ui/translations.h"
#include "ui_main_window.h"
#include "ui_param_window.h"
#include "ui/qt_outlets.h"
#include "ui/window_layout.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QStandardPaths>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace songsieve;

namespace {

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption demo{QStringLiteral("demo"), QStringLiteral("Use the built-in demo library (written on first use).")};
    QCommandLineOption library{QStringLiteral("library"),
                               QStringLiteral("Use the iTunes library XML file FILE and remember it."),
                               QStringLiteral("FILE")};
    QCommandLineOption folder{QStringLiteral("folder"),
                              QStringLiteral("Search the music files under the folder DIR and remember it."),
                              QStringLiteral("DIR")};
    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Finds the duplicate tracks in an iTunes library and removes the unwanted copies."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(demo);
        parser.addOption(library);
        parser.addOption(folder);
    }
};

// SIGINT, SIGTERM and SIGHUP (the session ending, a Ctrl-C in the terminal, the terminal closed) quit
// through the event loop, so that aboutToQuit and what follows app.exec() run: the stand-in's pending
// rewrite of the library file is written.
void quitOnSignals(QApplication& app)
{
    const int readEnd = installQuitSignalPipe();
    if (readEnd < 0)
        return;
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, readEnd] {
        waitForQuitSignal(readEnd);
        app.quit();
    });
}

// How long quitting lets running workers stop on their own (a deletion stops between two tracks).
constexpr auto kQuitWorkersBound = std::chrono::seconds(3);

// The keeper of the library file, for a quit that bypasses the event loop (the display's connection
// lost ends the program through exit()).
std::weak_ptr<LibraryWriter> libraryWriterAtExit;

void writeLibraryAtExit()
{
    if (const auto writer = libraryWriterAtExit.lock()) {
        const QuitSignalHold hold;
        writer->flushNow();
    }
}

// What the user is told of a music folder's scan: none when it went well; else why nothing was
// scanned, or the first file that could not be read.
std::optional<QString> scanWarning(const ScanResult& result, const QString& folder)
{
    if (result.folderMissing || result.cancelled)
        return scanSummaryText(result, folder);
    if (!result.problems.isEmpty()) {
        if (result.problems.size() == 1)
            return QCoreApplication::translate("Songsieve",
                                               QT_TRANSLATE_NOOP("Songsieve", "1 file of the music folder could not be "
                                                                              "read (they are listed by their file names; "
                                                                              "the log names them all). %1"))
                .arg(result.problems.first());
        return QCoreApplication::translate("Songsieve",
                                           QT_TRANSLATE_NOOP("Songsieve", "%1 files of the music folder could not be "
                                                                          "read (they are listed by their file names; "
                                                                          "the log names them all). %2"))
            .arg(QString::number(result.problems.size()), result.problems.first());
    }
    return std::nullopt;
}

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("songsieve"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONGSIEVE_VERSION));
}

} // namespace

int main(int argc, char** argv)
{
    // Help and the version need no display.
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        console = console || arg == "-h" || arg == "--help" || arg == "-?" || arg == "-v" || arg == "--version";
    }
    if (console) {
        QCoreApplication console(argc, argv);
        nameTheApplication();
        CommandLine line;
        line.parser.process(console);
    }

    QApplication app(argc, argv);
    quitOnSignals(app);
    ui::installTranslations(app);
    nameTheApplication();
    QApplication::setApplicationDisplayName(QStringLiteral("Songsieve"));
    QGuiApplication::setDesktopFileName(QStringLiteral("songsieve"));

    CommandLine line;
    line.parser.process(app);
    QCommandLineParser& parser = line.parser;
    const QCommandLineOption& demoOption = line.demo;
    const QCommandLineOption& libraryOption = line.library;
    if (parser.isSet(demoOption) && parser.isSet(libraryOption)) {
        std::fputs("songsieve: --demo and --library cannot be used together\n", stderr);
        return 2;
    }
    if (parser.isSet(line.folder) && (parser.isSet(demoOption) || parser.isSet(libraryOption))) {
        std::fputs("songsieve: --folder cannot be used with --demo or --library\n", stderr);
        return 2;
    }

    // The demo runs on a copy of the user's settings, so that it never replaces their library.
    std::unique_ptr<QTemporaryDir> demoSettingsFolder;
    QString settingsPath = Settings::defaultFilePath();
    QString demoLibraryFile;
    if (parser.isSet(demoOption)) {
        QString error;
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const std::optional<DemoLibrary> demo = ensureDemoLibrary(dataFolder, &error);
        if (!demo) {
            std::fprintf(stderr, "songsieve: cannot write the demo library: %s\n", qPrintable(error));
            return 1;
        }
        demoLibraryFile = demo->libraryFile;
        demoSettingsFolder = std::make_unique<QTemporaryDir>();
        if (!demoSettingsFolder->isValid()) {
            std::fputs("songsieve: cannot create a temporary folder for the demo's settings\n", stderr);
            return 1;
        }
        const QString copy = demoSettingsFolder->filePath(QStringLiteral("songsieve.conf"));
        if (QFileInfo::exists(settingsPath))
            QFile::copy(settingsPath, copy);
        settingsPath = copy;
    }

    Settings settings(settingsPath);
    // A library given with --library is tried first and remembered only once the stand-in has read it.
    QString chosenLibrary;
    if (!demoLibraryFile.isEmpty()) {
        settings.setLibraryFile(demoLibraryFile);
        settings.setHostLibraryFile(QString());
    } else if (parser.isSet(libraryOption)) {
        chosenLibrary = QFileInfo(parser.value(libraryOption)).absoluteFilePath();
    }
    settings.sync();

    // A music folder in place of a library: given now, or remembered (a library given now wins).
    QString musicFolder;
    if (parser.isSet(line.folder))
        musicFolder = QFileInfo(parser.value(line.folder)).absoluteFilePath();
    else if (demoLibraryFile.isEmpty() && chosenLibrary.isEmpty())
        musicFolder = settings.musicFolder();
    if (!musicFolder.isEmpty() && !QFileInfo(musicFolder).isDir()) {
        std::fprintf(stderr, "songsieve: there is no music folder at %s\n", qPrintable(musicFolder));
        if (parser.isSet(line.folder))
            return 1;
        musicFolder.clear(); // the remembered one is gone: the library file is the library
    }

    // The library is read in the background: the window comes at once, and a search waits for it.
    RealPlatform real = musicFolder.isEmpty() ? makeRealPlatform(settings, nullptr, chosenLibrary, true)
                                              : makeFolderPlatform(settings, musicFolder);
    libraryWriterAtExit = real.platform.libraryWriter;
    std::atexit(writeLibraryAtExit);

    AppEnvironment environment;
    environment.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    environment.websiteBase = settings.websiteAddress();
    environment.makerWebsiteBase = settings.makerAddress();

    int result = 0;
    {
        AppController controller(real.platform, environment);
        controller.soundMaxBitErrorRate = settings.soundMaxBitErrorRate();
        // The groups the user said are not duplicates, remembered for this library.
        controller.ignoredGroups = std::make_shared<IgnoreList>(IgnoreList::fileForLibrary(
            QFileInfo(settings.filePath()).absolutePath(), chosenLibrary.isEmpty() ? settings.hostLibraryFile() : chosenLibrary));
        if (QString error; !controller.ignoredGroups->load(&error))
            controller.log(error);
        // A music folder mapped from the bar is remembered for this library file.
        controller.folderRulesChanged = [&settings, files = real.platform.libraryFiles](const std::vector<FolderRule>& rules) {
            if (!files) // a music folder: no library file to remember them for
                return;
            settings.setFolderRules(files->libraryFile(), rules);
            settings.sync();
        };
        ui::DesktopWindows windows(controller);
        controller.awakeFromNib();
        ui::WindowMemory windowMemory(windows, settings);
        windowMemory.restore();
        // Busy while a search waits for the library to be read.
        auto* libraryBusy = new QProgressBar(windows.mainWindow());
        libraryBusy->setMaximumWidth(160);
        libraryBusy->setAccessibleName(QStringLiteral("Reading the library"));
        libraryBusy->setToolTip(QStringLiteral("Reading the library"));
        windows.mainWindow()->statusBar()->addPermanentWidget(libraryBusy);
        libraryBusy->hide();
        controller.libraryLoadIndicator = std::make_shared<ui::QtProgress>(libraryBusy);
        libraryBusy->setRange(0, 0); // no figure: busy
        windows.mainWindow()->show();
        // The music folder is scanned before anything is searched, with its progress shown.
        if (real.folderHost) {
            const ScanResult scanned = ui::scanWithProgress(*real.folderHost, windows.mainWindow());
            for (const QString& problem : scanned.problems)
                controller.log(QStringLiteral("Music folder: %1").arg(problem));
            if (!scanned.folderMissing && !scanned.cancelled && parser.isSet(line.folder)) {
                settings.setMusicFolder(musicFolder);
                settings.sync();
            }
            if (const auto warning = scanWarning(scanned, musicFolder))
                QTimer::singleShot(0, &app, [&controller, text = *warning] {
                    controller.alerts->beginWarningSheet(text, {QStringLiteral("OK")}, {});
                });
        }

        // "Choose Music Folder…": the folder is scanned, then searched in place of the library from
        // the next search on, and remembered. The library's stand-in stays, for its pending rewrite.
        std::unique_ptr<RealPlatform> chosenFolder;
        ui::rescanBeforeEachSearch(
            controller,
            [&]() -> FolderHost* { return chosenFolder ? chosenFolder->folderHost.get() : real.folderHost.get(); },
            windows.mainWindow());
        QObject::connect(windows.mainUi().chooseMusicFolderMenuitem, &QAction::triggered, &app, [&] {
            QMainWindow* window = windows.mainWindow();
            if (controller.queue.operationCount() > 0) {
                controller.alerts->beginWarningSheet(
                    QCoreApplication::translate("Songsieve", QT_TRANSLATE_NOOP("Songsieve",
                        "A music folder can be chosen once the search or the deletion has ended.")),
                    {QStringLiteral("OK")}, {});
                return;
            }
            const QString start = settings.musicFolder().isEmpty() ? QDir::homePath() : settings.musicFolder();
            const QString dir = QFileDialog::getExistingDirectory(
                window, QCoreApplication::translate("Songsieve", QT_TRANSLATE_NOOP("Songsieve", "Choose Music Folder")),
                start);
            if (dir.isEmpty())
                return;
            auto next = std::make_unique<RealPlatform>(makeFolderPlatform(settings, QFileInfo(dir).absoluteFilePath()));
            const ScanResult scanned = ui::scanWithProgress(*next->folderHost, window);
            for (const QString& problem : scanned.problems)
                controller.log(QStringLiteral("Music folder: %1").arg(problem));
            const auto warning = scanWarning(scanned, dir);
            if (scanned.folderMissing || scanned.cancelled) {
                controller.alerts->beginWarningSheet(*warning, {QStringLiteral("OK")}, {});
                return;
            }
            // The rows of the library searched before name none of the folder's tracks.
            controller.tableDataSource->clear();
            controller.tableview->reloadData();
            windows.paramUi().paramLocationCB->clear();
            controller.platform.scripts = next->platform.scripts;
            controller.platform.libraryWriter = nullptr;
            chosenFolder = std::move(next);
            settings.setMusicFolder(QFileInfo(dir).absoluteFilePath());
            settings.sync();
            controller.log(scanSummaryText(scanned, dir));
            if (warning)
                controller.alerts->beginWarningSheet(*warning, {QStringLiteral("OK")}, {});
        });

        // Once the library is read: a library given with --library is remembered; one that could not
        // be read makes iTunes not answer, and the user is told why at once, before a search meets it.
        auto libraryRead = [&app, &controller, &settings, &real, chosenLibrary] {
            const std::optional<LibraryLoadError> loadError = real.host ? real.host->loadError() : std::nullopt;
            if (!chosenLibrary.isEmpty() && !loadError) {
                settings.setLibraryFile(chosenLibrary);
                settings.setHostLibraryFile(QString());
                settings.setMusicFolder(QString()); // the library file is the library again
                settings.sync();
            }
            if (loadError) {
                const QString text = libraryLoadErrorText(*loadError);
                controller.environment.whyITunesIsSilent = text; // the parameters window's empty list says it
                controller.log(text);
                QTimer::singleShot(0, &app, [&controller, text] {
                    controller.alerts->beginWarningSheet(text, {QStringLiteral("OK")}, {});
                });
            }
        };
        if (!controller.waitForLibrary(libraryRead))
            libraryRead();
        // Every way of quitting that passes the event loop (the main window closed, Quit, a quit
        // signal) stops a deletion under way and writes its part to the library file first.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&controller] {
            controller.applicationWillTerminate(std::chrono::duration_cast<std::chrono::milliseconds>(kQuitWorkersBound));
        });
        result = app.exec();
        // Quitting does not wait for running workers; they are released here.
        controller.channel->shutdown();
    }
    if (real.host) {
        const QuitSignalHold hold;
        real.host->flush(); // a deletion's rewrite of the library file is never lost
    }
    return result;
}
