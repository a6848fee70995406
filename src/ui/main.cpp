// SPDX-License-Identifier: MIT
// songsieve: the desktop program.
#include "app/app_controller.h"
#include "app/demo_library.h"
#include "platform/quit_signals.h"
#include "platform/settings.h"
#include "ui/desktop_windows.h"
#include "ui/qt_outlets.h"
#include "ui/window_layout.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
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
    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Finds the duplicate tracks in an iTunes library and removes the unwanted copies."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(demo);
        parser.addOption(library);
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

// Every way of quitting that passes the event loop (the last window closed, Quit, a quit signal):
// a deletion under way is stopped between two tracks, and then its rewrite of the library file is
// written, before anything is torn down.
void finishBeforeQuit(AppController& controller, LibraryWriter* writer)
{
    controller.queue.cancelAllOperations();
    controller.channel->shutdown(); // a worker waiting for the main thread goes on, and sees the cancel
    const auto bound = std::chrono::steady_clock::now() + kQuitWorkersBound;
    while (controller.queue.operationCount() > 0 && std::chrono::steady_clock::now() < bound) {
        controller.queue.cancelAllOperations();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!writer)
        return;
    const QuitSignalHold hold;
    if (const auto failure = writer->flushNow())
        controller.log(QStringLiteral("Quitting: %1").arg(*failure));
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

    // The library is read in the background: the window comes at once, and a search waits for it.
    RealPlatform real = makeRealPlatform(settings, nullptr, chosenLibrary, true);
    libraryWriterAtExit = real.platform.libraryWriter;
    std::atexit(writeLibraryAtExit);

    AppEnvironment environment;
    environment.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    environment.websiteBase = settings.websiteAddress();
    environment.makerWebsiteBase = settings.makerAddress();

    int result = 0;
    {
        AppController controller(real.platform, environment);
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
        // Once the library is read: a library given with --library is remembered; one that could not
        // be read makes iTunes not answer, and the user is told why at once, before a search meets it.
        auto libraryRead = [&app, &controller, &settings, &real, chosenLibrary] {
            const std::optional<LibraryLoadError> loadError = real.host->loadError();
            if (!chosenLibrary.isEmpty() && !loadError) {
                settings.setLibraryFile(chosenLibrary);
                settings.setHostLibraryFile(QString());
                settings.sync();
            }
            if (loadError) {
                const QString text = libraryLoadErrorText(*loadError);
                controller.log(text);
                QTimer::singleShot(0, &app, [&controller, text] {
                    controller.alerts->beginWarningSheet(text, {QStringLiteral("OK")}, {});
                });
            }
        };
        if (!controller.waitForLibrary(libraryRead))
            libraryRead();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                         [&controller, writer = real.platform.libraryWriter.get()] { finishBeforeQuit(controller, writer); });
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
