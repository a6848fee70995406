// SPDX-License-Identifier: MIT
// The search side of the controller: the parameters window, the checks on iTunes, the choice of
// reader and the start of a search. The reactions to the workers' messages are in the dispatcher
// (app/app_controller.cpp).
#include "app/app_controller.h"
#include "core/conversions.h"
#include "platform/script_texts.h"

#include <QTimer>
#include <utility>

namespace songsieve {

namespace {

const QString kErrorOccured = QStringLiteral("Error occured");
// The name of iTunes' library playlist (the master playlist of the library file).
const QString kLibraryPlaylist = QStringLiteral("Library");

} // namespace

// How often a waiting search looks whether the library has been read.
constexpr int kLibraryWaitPollMs = 50;

bool AppController::waitForLibrary(std::function<void()> then)
{
    if (!platform.libraryReadiness || !platform.libraryReadiness->isLoading())
        return false;
    afterLibraryLoad = std::move(then);
    if (libraryLoadIndicator)
        libraryLoadIndicator->setHidden(false);
    if (!libraryWaitTimer) {
        libraryWaitTimer = std::make_unique<QTimer>();
        libraryWaitTimer->setInterval(kLibraryWaitPollMs);
        QObject::connect(libraryWaitTimer.get(), &QTimer::timeout, [this] { libraryLoadCheck(); });
    }
    libraryWaitTimer->start();
    return true;
}

void AppController::libraryLoadCheck()
{
    if (platform.libraryReadiness && platform.libraryReadiness->isLoading())
        return;
    if (libraryWaitTimer)
        libraryWaitTimer->stop();
    if (libraryLoadIndicator)
        libraryLoadIndicator->setHidden(true);
    if (auto then = std::exchange(afterLibraryLoad, {}))
        then();
}

void AppController::startButtonClick()
{
    // The playlists come from iTunes: a library still being read is waited for, the window usable.
    if (waitForLibrary([this] { startButtonClick(); }))
        return;
    populatePlaylist();
    explainEmptyPlaylistList();
    paramWindow->makeKeyAndOrderFront();
}

QString AppController::noPlaylistsText()
{
    return ownText(QT_TRANSLATE_NOOP("AppController",
                                     "There is no playlist to search in: iTunes did not answer. Close any dialog "
                                     "window that iTunes shows (or choose a library it can read), then choose "
                                     "Search again."));
}

void AppController::explainEmptyPlaylistList()
{
    // The list is filled again at the next Search while it is empty.
    const bool nothingToSearch = paramLocationCB->count() == 0;
    if (paramSearchButton)
        paramSearchButton->setEnabled(!nothingToSearch);
    if (paramLocationNoteLabel) {
        QString note;
        if (nothingToSearch) {
            note = noPlaylistsText();
            if (!environment.whyITunesIsSilent.isEmpty())
                note += QLatin1Char('\n') + environment.whyITunesIsSilent;
        }
        paramLocationNoteLabel->setText(note);
        paramLocationNoteLabel->setHidden(!nothingToSearch);
    }
}

void AppController::populatePlaylist()
{
    // Filled once per run: a second Search keeps the list and the user's selection.
    if (paramLocationCB->count() > 0)
        return;

    // Without a name for the first user playlist there is nothing to put first; the playlists
    // that follow still come.
    const auto first = getMusicPlaylistName();
    if (first)
        paramLocationCB->addItem(*first);

    try {
        const auto result = platform.scripts->run(scripts::nonSmartUserPlaylistNames());
        if (!result)
            log(kErrorOccured);
        const int count = result ? result->numberOfItems() : 0;
        // A library with no playlist of its own but the library (the master playlist) is searched
        // whole: the library is offered. An iTunes that did not answer gets nothing offered.
        if (!first && result && count == 0)
            paramLocationCB->addItem(kLibraryPlaylist);
        for (int i = 1; i <= count; ++i) {
            const QString name = result->item(i).stringValue();
            log(QStringLiteral("User Playlist : %1").arg(name));
            paramLocationCB->addItem(name);
        }
    } catch (...) {
        // The scripting layer failed: the playlists added so far stay.
    }

    paramLocationCB->selectItem(0);
}

std::optional<QString> AppController::getMusicPlaylistName()
{
    try {
        const auto result = platform.scripts->run(scripts::firstUserPlaylistNames());
        if (!result) {
            log(kErrorOccured);
            return std::nullopt;
        }
        if (result->numberOfItems() >= 1)
            return result->item(1).stringValue();
    } catch (...) {
    }
    return std::nullopt;
}

void AppController::paramOkButtonClick()
{
    if (waitForLibrary([this] { paramOkButtonClick(); }))
        return;
    // 1. The window's choices.
    auto next = std::make_shared<SearchParameters>();
    next->issamename = paramSameNameCK->isChecked();
    next->issameartist = paramSameArtistCK->isChecked();
    next->issamealbum = paramSameAlbumCK->isChecked();
    next->issametime = paramSameTimeCK->isChecked();
    next->isignoredead = paramIgnoreDeadCK->isChecked();
    next->issamesound = paramSameSoundCK && paramSameSoundCK->isChecked();
    next->soundMaxBitErrorRate = soundMaxBitErrorRate;
    soundSkipped.clear();
    auto ticked = [](const std::shared_ptr<CheckBoxOutlet>& box) { return box && box->isChecked(); };
    next->match.timeTolerance = ticked(paramMatchTimeCK);
    if (paramMatchToleranceTF) {
        bool ok = false;
        const int seconds = paramMatchToleranceTF->text().trimmed().toInt(&ok);
        if (ok && seconds >= 0)
            next->match.toleranceSeconds = seconds;
    }
    next->match.looseNames = ticked(paramMatchNamesCK);
    next->match.looseArtists = ticked(paramMatchArtistsCK);
    next->match.mergeVersions = next->match.looseNames && ticked(paramMatchVersionsCK);
    const int selected = paramLocationCB->selectedIndex();
    if (selected >= 0 && selected < paramLocationCB->count())
        next->playlist = paramLocationCB->itemText(selected);

    // 2. A new search shows no sort indicator and no highlighted column; the sort state stays.
    if (sortColumn) {
        tableview->setSortIndicator(*sortColumn, SortIndicator::None);
        tableview->setHighlightedColumn(QString());
    }

    // 3. Files may have moved since the last search; what it found is forgotten.
    if (platform.libraryFiles) {
        platform.libraryFiles->forgetListings();
        platform.libraryFiles->setSearchTally(0, 0);
    }
    if (filesBarLabel)
        filesBarLabel->setHidden(true);
    params = next;
    log(QStringLiteral("Location: %1").arg(next->playlist.value_or(QString())));

    // 4.
    closeParamWindow();
    prc = 0;
    if (refreshLibrary)
        refreshLibrary();

    // 5.
    const int index = next->playlist ? getMusicLibraryInt(*next->playlist) : -1;
    playlistIndex = index > 0 ? index : 1;

    // 6. and 7.
    total = getTracksCount();
    if (total < 0) {
        alerts->beginWarningSheet(
            QStringLiteral("Can't access iTunes. If there is a dialog window (eg. update notification, song info, "
                           "preferences) showing on iTunes, please close it first."),
            {QStringLiteral("OK"), QStringLiteral("Help")},
            [this](int returnCode) { alertCantAccessDidEnd(returnCode); });
        return;
    }

    // 8. The major version: the text before the first ".".
    const auto versionResult = platform.scripts->run(scripts::version());
    if (!versionResult)
        log(kErrorOccured);
    QString versionText = versionResult ? versionResult->stringValue() : QString();
    const qsizetype dot = versionText.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        versionText.truncate(dot);
    const int majorVersion = readInt(versionText);

    // 9. An empty table, the scroller off until this search's results are shown.
    tableDataSource->clear();
    tableview->reloadData();
    tableviewContainer->setHasHorizontalScroller(false);
    horizontalScrollbarShowCount = 0;
    progress->setValue(0);
    formprogress->setValue(0);
    progressBase = 0;

    // From here on the messages of an earlier search's workers are no longer this controller's.
    ++searchGeneration;
    searchChannel = channel->stamped(searchGeneration);

    // A search cancelled a moment ago may still have its worker running, about to empty the list it
    // was given; this search then fills a list of its own.
    if (queue.operationCount() > 0)
        list1 = std::make_shared<TrackList>();

    // 10. to 13.
    xmlReaderChosen = majorVersion > 9;
    std::shared_ptr<Operation> reader;
    if (majorVersion < 10)
        reader = workers.scriptReader(workerContext(), list1, params, playlistIndex);
    else
        reader = workers.xmlReader(workerContext(), list1, params, total, libraryModifiedDate, deletedSinceRead,
                                   readDelay, readDelayMax);
    progressSpan = majorVersion > 9 ? 50 : 90;
    queue.addOperation(std::move(reader));

    // 14.
    tableviewContainer->setHidden(true);
    performLabel->setHidden(true);
    setStatusLabel();
    statusBottomLabel->setText(QString());

    // 15.
    showProgressWindow(ProgressBar::InWindow);
}

void AppController::paramCancelButtonClick() { closeParamWindow(); }

void AppController::closeParamWindow() { paramWindow->orderOut(); }

void AppController::alertCantAccessDidEnd(int returnCode)
{
    if (returnCode != 1001)
        return;
    // Help: the web site's answer when there is a web site, else the manual's.
    if (!environment.websiteBase.isEmpty())
        launchURL(environment.websiteBase + QStringLiteral("/faq.php#cant-access-itunes"));
    else if (manualWindow)
        manualWindow->showSection(QStringLiteral("itunes-does-not-answer"));
}

int AppController::getMusicLibraryInt(const QString& playlistName)
{
    const auto result = platform.scripts->run(scripts::playlistIndex(playlistName));
    if (!result)
        return -1;
    return readInt(result->stringValue());
}

int AppController::getTracksCount()
{
    const auto result = platform.scripts->run(scripts::tracksCount());
    if (!result)
        return -1;
    return readInt(result->stringValue());
}

void AppController::iTunesStop() { platform.scripts->run(scripts::stop()); }

void AppController::xmlStartClick()
{
    // A reader with nothing to search; its messages are handled as any reader's.
    queue.addOperation(workers.plainXmlReader(workerContext()));
}

} // namespace songsieve
