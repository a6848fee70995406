// SPDX-License-Identifier: MIT
// The controller's life and its shell: construction, start-up, the log file, the application's
// questions, the menus, the web pages, and the dispatcher of the workers' messages.
#include "app/app_controller.h"

#include "platform/quit_signals.h"

#include <QCoreApplication>
#include "results/ignored_groups.h"

#include <QDir>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace songsieve {

AppController::AppController(Platform platform_, AppEnvironment environment_)
    : platform(std::move(platform_)),
      environment(std::move(environment_)),
      channel(std::make_shared<MessageChannel>()),
      list1(std::make_shared<TrackList>()),
      tableDataSource(std::make_shared<TrackList>()),
      params(std::make_shared<const SearchParameters>())
{
    searchChannel = channel->stamped(searchGeneration);
    // Every worker's message comes to the dispatcher, on the thread that made the controller.
    channel->setDispatcher([this](const WorkerMessage& message) { threadHandlerSingleFinished2(message); });
}

AppController::~AppController()
{
    // Workers still running are not stopped; they hold their own references to the lists and the
    // channel. Their messages from now on find no one to handle them.
    channel->shutdown();
    channel->setDispatcher({});
    if (platform.workspace)
        platform.workspace->setOpenerFailureHandler({});
    if (progressTimer)
        progressTimer->stop();
    if (myTimer)
        myTimer->stop();
    if (recordsKeptToProcessEnd)
        keepUntilProcessEnds(tableDataSource);
    else
        tableDataSource->clear();
}

void AppController::awakeFromNib(bool redirectLog)
{
    if (redirectLog)
        redirectNSLog();
    log(QStringLiteral("Songsieve %1").arg(environment.version));
    // The channel's dispatcher has been this controller's since construction; the widgets' own
    // set-up (cells, default button, borders, menus) belongs to the window binding.
    libraryModifiedDate = platform.clock ? platform.clock->now() : QDateTime::currentDateTimeUtc();
    if (aboutLabel)
        aboutLabel->setText(QStringLiteral("Songsieve %1").arg(environment.version));
    if (platform.workspace)
        platform.workspace->setOpenerFailureHandler([this](const OpenerFailure& failure) { openerFailed(failure); });
}

void AppController::applicationWillTerminate(std::chrono::milliseconds bound)
{
    queue.cancelAllOperations();
    channel->shutdown(); // a worker waiting for the main thread goes on, and sees the cancel
    const auto until = std::chrono::steady_clock::now() + bound;
    while (queue.operationCount() > 0 && std::chrono::steady_clock::now() < until) {
        queue.cancelAllOperations();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (myTimer)
        myTimer->stop(); // a confirmed deletion that has not started yet does not start now
    if (!platform.libraryWriter)
        return;
    const QuitSignalHold hold; // a second quit signal waits for the write
    if (const auto failure = platform.libraryWriter->flushNow())
        log(QStringLiteral("Quitting: %1").arg(*failure));
}

QString AppController::openerFailedText(const OpenerFailure& failure)
{
    const char* text = failure.task == OpenerFailure::Task::Play
        ? QT_TRANSLATE_NOOP("AppController", "The file could not be opened: %1.\nIt is at: %2")
        : QT_TRANSLATE_NOOP("AppController", "The file manager could not show the file: %1.\nIt is at: %2");
    return ownText(text).arg(failure.reason, failure.path);
}

void AppController::openerFailed(const OpenerFailure& failure)
{
    const QString text = openerFailedText(failure);
    log(text);
    if (alerts)
        alerts->runModal(text);
}

bool AppController::redirectNSLog()
{
    QString folder = environment.documentsFolder;
    if (folder.isEmpty())
        return false;
    if (folder.startsWith(QLatin1Char('~')))
        folder = QDir::homePath() + folder.mid(1);
    const QString logPath = folder + QStringLiteral("/songsieve-log.txt");
    log(logPath);

    {
        QSaveFile empty(logPath);
        if (empty.open(QIODevice::WriteOnly))
            empty.commit();
    }

    // Emptied on opening as well, should the replacement above not have been possible.
    const int fd = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        log(QStringLiteral("Opening log failed"));
        return false;
    }
    if (::dup2(fd, STDERR_FILENO) < 0) {
        log(QStringLiteral("Couldn't redirect stderr"));
        ::close(fd);
        return false;
    }
    // The descriptor stays open for the rest of the run, beside standard error.
    return true;
}

bool AppController::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    mainWindow->makeKeyAndOrderFront();
    return false;
}

bool AppController::validateMenuItem(MenuItemRole item) const
{
    switch (item) {
    case MenuItemRole::AutoMark: return autoMarkButton->isEnabled();
    case MenuItemRole::Search: return searchButton->isEnabled();
    case MenuItemRole::Rows: return numberOfRowsInTableView() > 0;
    case MenuItemRole::Other: break;
    }
    return true;
}

void AppController::mainWindowMenuClick() { mainWindow->makeKeyAndOrderFront(); }

void AppController::aboutButtonClick() { aboutWindow->makeKeyAndOrderFront(); }

void AppController::windowWillClose(WindowOutlet& window)
{
    // A modal loop running for the window is ended by the window binding, which owns the loop.
    window.orderOut();
}

void AppController::launchURL(const QString& address)
{
    if (platform.workspace)
        platform.workspace->openUrl(address);
}

void AppController::websiteButtonClick()
{
    if (!environment.websiteBase.isEmpty())
        launchURL(environment.websiteBase);
}

void AppController::helpButtonClick()
{
    if (manualWindow)
        manualWindow->showSection(QString());
}

void AppController::contactButtonClick()
{
    if (!environment.makerWebsiteBase.isEmpty())
        launchURL(environment.makerWebsiteBase + QStringLiteral("/contact.php?id=songsieve"));
}

QString AppController::soundSkippedText(const QStringList& skipped)
{
    constexpr int kShown = 10;
    QString text = skipped.size() == 1
        ? ownText(QT_TRANSLATE_NOOP("AppController", "1 file could not be listened to and is in no group:"))
        : ownText(QT_TRANSLATE_NOOP("AppController", "%1 files could not be listened to and are in no group:"))
              .arg(skipped.size());
    for (int i = 0; i < skipped.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + skipped[i];
    if (skipped.size() > kShown)
        text += QLatin1Char('\n') + ownText(QT_TRANSLATE_NOOP("AppController", "... and %1 more (the log lists them all)."))
                                        .arg(skipped.size() - kShown);
    return text;
}

void AppController::threadHandlerSingleFinished2(const WorkerMessage& message)
{
    // A worker of a search that a newer search has replaced: its messages are about that search's
    // list and display, which are gone. Its poster is released all the same.
    if (message.generation != 0 && message.generation != searchGeneration)
        return;

    const QStringView name = message.name;
    const MessagePayload* payload = message.payload;
    auto handlerLog = [&] { log(QStringLiteral("Handler : ") + name.toString()); };

    if (name == msg::addFinish) {
        handlerLog();
        progressInfoLabel->setText(params && params->issamesound
                                       ? ownText(QT_TRANSLATE_NOOP("AppController", "Listening to the files..."))
                                       : QStringLiteral("Processing..."));
        prc = 0;
        // The grouping compares each candidate with the next: its units are one fewer than the
        // candidates (the reader has ended, so the list is the main thread's to read).
        phaseUnits = std::max(1, int(list1->size()) - 1);
        if (xmlReaderChosen) {
            progressBase = 70;
            progressSpan = 30;
        } else {
            progressBase = 90;
            progressSpan = 10;
        }
        queue.addOperation(workers.grouping(workerContext(), list1, params));
    } else if (name == msg::xmlDoneParsing) {
        handlerLog();
        prc = 0;
        progressBase = 50;
        progressSpan = 20;
        phaseUnits = 0;
        deletedSinceRead = false;
        progressInfoLabel->setText(QStringLiteral("Checking missing tracks..."));
    } else if (name == msg::xmlErrorParsing || name == msg::xmlErrorProcessing) {
        handlerLog();
        prc = 0;
        progressBase = 50;
        progressSpan = 40;
        phaseUnits = 0;
        queue.addOperation(workers.scriptReader(workerContext(), list1, params, playlistIndex));
    } else if (name == msg::xmlModifiedDate) {
        handlerLog();
        // A message without the date is no news: the remembered date stays.
        if (payload && payload->attributes)
            libraryModifiedDate = payload->attributes->modificationDate;
    } else if (name == msg::buildFinish) {
        handlerLog();
        if (ignoredGroups) // the groups the user said are not duplicates stay out
            removeIgnoredGroups(*tableDataSource, *ignoredGroups);
        closeProgressWindow(ProgressBar::InWindow);
        realignShowID();
        tableviewContainer->setHidden(false);
        tableview->reloadData();
        setStatusLabel();
        performLabel->setHidden(true);
        if (horizontalScrollbarShowCount == 0) {
            horizontalScrollbarShowCount = 1;
            tableviewContainer->setHasHorizontalScroller(true);
        }
        tellWhereFilesAre();
        if (!soundSkipped.isEmpty())
            alerts->runModal(soundSkippedText(soundSkipped));
        if (tableDataSource->empty())
            alerts->runModal(QStringLiteral("No duplicates found."));
    } else if (name == msg::addCancel) {
        handlerLog();
        realignShowID();
        tableview->reloadData();
        setStatusLabel();
        tableviewContainer->setHidden(true);
        performLabel->setHidden(false);
    } else if (name == msg::searchFailed) {
        handlerLog();
        // The search ends here, with nothing of it shown.
        closeProgressWindow(ProgressBar::InWindow);
        tableDataSource->clear(); // the worker has emptied the candidate list itself
        realignShowID();
        tableview->reloadData();
        setStatusLabel();
        tableviewContainer->setHidden(true);
        performLabel->setHidden(false);
        const QString failure = payload && !payload->failure.isEmpty()
            ? payload->failure
            : ownText(QT_TRANSLATE_NOOP("AppController", "an unknown error"));
        alerts->runModal(ownText(QT_TRANSLATE_NOOP("AppController", "The search failed: %1")).arg(failure));
    } else if (name == msg::progressx) {
        if (payload && payload->prg)
            prc += *payload->prg;
    } else if (name == msg::step2) {
        if (payload && payload->record)
            tableDataSource->push_back(payload->record);
    } else if (name == msg::progress) {
        prc += 1;
    } else if (name == msg::deleteAddCount) {
        prc += 1;
    } else if (name == msg::deleteValidity) {
        validity();
    } else if (name == msg::deleteFinish) {
        validity();
        closeProgressWindow(ProgressBar::Sheet);
        setStatusLabel();
        tellDeletionOutcome(false);
        saveDeletion();
        showDeletionSummary(false);
    } else if (name == msg::deleteCancel) {
        validity();
        setStatusLabel();
        tellDeletionOutcome(true);
        saveDeletion(); // the tracks deleted before the stop are gone from iTunes too
        showDeletionSummary(true);
    } else if (name == msg::soundSkipped) {
        if (payload)
            soundSkipped << payload->failure;
    } else if (name == msg::tableviewSpacebar) {
        tableviewSpacebar();
    }

    if (messageObserver)
        messageObserver(name);
}

} // namespace songsieve
