// SPDX-License-Identifier: MIT
// The search: the parameters window, the checks on iTunes, the choice of reader, and the reactions to
// the readers' and the grouping worker's messages.
#include "platform/script_texts.h"
#include "support/controller_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace songsieve;
using namespace songsieve::testing;
using Kind = StartedWorker::Kind;

namespace {

// Plays whole searches against scripted iTunes answers and a list of started workers. The start
// click fills and opens the parameters window; its OK click turns the ticks into params, asks
// iTunes for the track count and then the version, and queues a reader. Later messages move the
// search on: a failed XML read queues the script reader, addFinish queues the grouping, and
// buildFinish shows the rows. Most tests deliver these messages by hand, in that order and after a
// search has begun, so no thread timing is involved. The cancel and ordering tests give the
// workers bodies and wait for them or run the event loop.
TrackRef track(const QString& name, const QString& gid)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.name = name;
    r.gid = gid;
    return makeTrack(r);
}

} // namespace

TEST(SearchStart, VersionChoosesReaderAndShare)
{
    struct Case {
        std::optional<QString> version;
        Kind reader;
        bool xmlChosen;
        int span;
    };
    // Versions from 10 up get the XML reader. They must be compared as numbers: as text, "9.2.1"
    // sorts after "10.0.1". Text that is no number and a missing answer both lead to the script
    // reader.
    const Case cases[] = {
        {QStringLiteral("9.2.1"), Kind::ScriptReader, false, 90},
        {QStringLiteral("10.0.1"), Kind::XmlReader, true, 50},
        {QStringLiteral("11"), Kind::XmlReader, true, 50},
        {QStringLiteral("12.9"), Kind::XmlReader, true, 50},
        {QStringLiteral("beta"), Kind::ScriptReader, false, 90},
        {std::nullopt, Kind::ScriptReader, false, 90},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.version.value_or(QStringLiteral("(none)")).toStdString());
        ControllerHarness h;
        h.itunes.version = tc.version;
        h.search();
        auto started = h.workers.started();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].kind, tc.reader);
        EXPECT_EQ(h.c().xmlReaderChosen, tc.xmlChosen);
        // The span is the reader's share of the bar. The script reader gets 90 and leaves 10 for
        // the grouping; the XML reader gets 50, since building the candidates and grouping still
        // follow.
        EXPECT_EQ(h.c().progressSpan, tc.span);
        EXPECT_EQ(h.c().progressBase, 0);
        // A missing version is logged as an error but does not stop the search. "beta" is an
        // answer, so it logs nothing.
        EXPECT_EQ(h.fake.log->contains(QStringLiteral("Error occured")), !tc.version.has_value());
    }
}

TEST(SearchStart, HandsTheReaderTheControllersContainersAndChoices)
{
    ControllerHarness h;
    h.itunes.trackCount = 345;
    // Puts the changed track count into the script runner, which is where the clicks below get
    // their answers.
    h.itunes.install(*h.fake.scripts);
    h.outlets.paramSameAlbumCK->setChecked(true);
    h.outlets.paramIgnoreDeadCK->setChecked(true);
    h.c().startButtonClick();
    h.outlets.paramLocationCB->selectItem(2); // "Road trip", the third playlist of iTunes
    h.c().paramOkButtonClick();

    auto started = h.workers.started();
    ASSERT_EQ(started.size(), 1u);
    const auto& w = started[0];
    // These compare identity, not content: the reader must fill the very list that the controller
    // later hands to the grouping.
    EXPECT_EQ(w.list, h.c().list1);
    EXPECT_EQ(w.params, h.c().params);
    EXPECT_EQ(w.trackCount, 345);
    EXPECT_EQ(w.readDelay, 5);
    EXPECT_EQ(w.readDelayMax, 10);
    EXPECT_EQ(w.lastModified, h.c().libraryModifiedDate);
    // Name and artist were not ticked above, so these two come from the window's initial state;
    // album and the dead-track choice come from the ticks.
    EXPECT_TRUE(w.params->issamename);
    EXPECT_TRUE(w.params->issameartist);
    EXPECT_TRUE(w.params->issamealbum);
    EXPECT_FALSE(w.params->issametime);
    EXPECT_TRUE(w.params->isignoredead);
    EXPECT_EQ(w.params->playlist, QStringLiteral("Road trip"));
    // iTunes counts playlists from 1, so the item at position 2 of the box has index 3.
    EXPECT_EQ(h.c().playlistIndex, 3);
    EXPECT_EQ(h.c().total, 345);
    EXPECT_TRUE(h.fake.log->contains(QStringLiteral("Location: Road trip")));
    EXPECT_FALSE(h.outlets.paramWindow->isVisible());
}

TEST(SearchStart, ListeningIsAChoiceOfTheWindowWithTheThresholdOfTheSettings)
{
    ControllerHarness h;
    h.itunes.install(*h.fake.scripts);
    h.c().startButtonClick();
    h.c().paramOkButtonClick();
    EXPECT_FALSE(h.c().params->issamesound);
    // Without the listening choice there is no threshold at all, which differs from a threshold of
    // 0.
    EXPECT_EQ(h.c().params->soundMaxBitErrorRate, std::nullopt);

    h.c().soundSkipped << QStringLiteral("/m/a.mp3: silent"); // of the search before
    // The threshold lives in the controller and is copied into the params when OK is clicked, so
    // it has to be set before the second search.
    h.c().soundMaxBitErrorRate = 0.1;
    h.outlets.paramSameSoundCK->setChecked(true);
    h.c().startButtonClick();
    h.c().paramOkButtonClick();
    EXPECT_TRUE(h.c().params->issamesound);
    EXPECT_TRUE(h.c().params->issamename); // the tag criteria as ticked
    EXPECT_EQ(h.c().params->soundMaxBitErrorRate, 0.1);
    // An entry left from the search before would be reported as a file that this search could not
    // listen to.
    EXPECT_TRUE(h.c().soundSkipped.isEmpty());

    // The grouping that follows the reading listens to the files, and says so.
    h.deliver(msg::addFinish);
    EXPECT_EQ(h.outlets.progressInfoLabel->text(), QStringLiteral("Listening to the files..."));
}

TEST(SearchStart, TheFilesNotListenedToAreToldOnceTheResultIsShown)
{
    // The rows cover the singular wording, the plural wording and the cut: of 12 files the first
    // ten are named and the other 12 - 10 = 2 are only counted.
    struct Case {
        int files;
        QString text;
    } cases[] = {
        {1, QStringLiteral("1 file could not be listened to and is in no group:\n/m/0.mp3: silent")},
        {2, QStringLiteral("2 files could not be listened to and are in no group:\n/m/0.mp3: silent\n/m/1.mp3: silent")},
        {12, QStringLiteral("12 files could not be listened to and are in no group:\n/m/0.mp3: silent\n/m/1.mp3: silent\n"
                            "/m/2.mp3: silent\n/m/3.mp3: silent\n/m/4.mp3: silent\n/m/5.mp3: silent\n/m/6.mp3: silent\n"
                            "/m/7.mp3: silent\n/m/8.mp3: silent\n/m/9.mp3: silent\n... and 2 more (the log lists them all).")},
    };
    for (const Case& c : cases) {
        QStringList skipped;
        for (int i = 0; i < c.files; ++i)
            skipped << QStringLiteral("/m/%1.mp3: silent").arg(i);
        EXPECT_EQ(AppController::soundSkippedText(skipped), c.text);
    }
}

TEST(SearchStart, LooserMatchingIsOffUnlessTickedAndTakesTheTolerance)
{
    struct Case { bool time; const char* tolerance; bool names, artists, versions; bool wantVersions; int wantSeconds; };
    // A tolerance that is empty, not a number or negative becomes 2 seconds, whether or not time
    // matching is ticked. Merging versions takes effect together with loose names, so the last row
    // ticks it and still expects false.
    const Case cases[] = {
        {false, "", false, false, false, false, 2},
        {true, "5", false, true, false, false, 5},
        {true, "x", true, false, true, true, 2},   // not a number: the default
        {false, "-3", false, false, true, false, 2}, // versions only with names; no negative tolerance
    };
    for (const Case& tc : cases) {
        ControllerHarness h;
        h.itunes.install(*h.fake.scripts);
        h.outlets.paramMatchTimeCK->setChecked(tc.time);
        h.outlets.paramMatchToleranceTF->setText(QString::fromLatin1(tc.tolerance));
        h.outlets.paramMatchNamesCK->setChecked(tc.names);
        h.outlets.paramMatchArtistsCK->setChecked(tc.artists);
        h.outlets.paramMatchVersionsCK->setChecked(tc.versions);
        h.c().startButtonClick();
        h.c().paramOkButtonClick();
        ASSERT_EQ(h.workers.started().size(), 1u);
        const MatchOptions& m = h.workers.started()[0].params->match;
        EXPECT_EQ(m.timeTolerance, tc.time);
        EXPECT_EQ(m.toleranceSeconds, tc.wantSeconds) << tc.tolerance;
        EXPECT_EQ(m.looseNames, tc.names);
        EXPECT_EQ(m.looseArtists, tc.artists);
        EXPECT_EQ(m.mergeVersions, tc.wantVersions);
    }
}

TEST(SearchStart, ResetsTheWindowAndShowsTheProgress)
{
    ControllerHarness h;
    // From here to the search, each piece of state gets a value that a fresh controller would not
    // have, so that every check of a reset below has something to detect.
    h.c().tableDataSource->push_back(track(QStringLiteral("old"), QStringLiteral("1")));
    h.c().sortColumn = QStringLiteral("name");
    h.outlets.tableview->setSortIndicator(QStringLiteral("name"), SortIndicator::Ascending);
    h.outlets.tableview->setHighlightedColumn(QStringLiteral("name"));
    h.c().prc = 12;
    h.c().progressBase = 70;
    // A count of 1 means the scroller was already turned on for a search. Left at 1, it would keep
    // the scroller off when the next result arrives.
    h.c().horizontalScrollbarShowCount = 1;
    h.outlets.statusBottomLabel->setText(QStringLiteral("3 tracks"));

    h.search();

    EXPECT_TRUE(h.c().tableDataSource->empty());
    EXPECT_GE(h.outlets.tableview->reloadCount, 1);
    // The header marks are cleared because the table is empty, while sortColumn is kept; the two
    // must not be reset together.
    EXPECT_TRUE(h.outlets.tableview->indicators.empty());
    EXPECT_TRUE(h.outlets.tableview->highlightedColumn.isEmpty());
    EXPECT_EQ(h.c().sortColumn, QStringLiteral("name")); // the sort state outlives the search
    EXPECT_EQ(h.c().prc, 0);
    EXPECT_EQ(h.c().progressBase, 0);
    EXPECT_EQ(h.c().horizontalScrollbarShowCount, 0);
    EXPECT_FALSE(h.outlets.tableviewContainer->hasHorizontalScroller());
    EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
    EXPECT_TRUE(h.outlets.performLabel->isHidden());
    EXPECT_EQ(h.outlets.statusBottomLabel->text(), QString());
    EXPECT_FALSE(h.outlets.formprogress->isHidden());
    EXPECT_FALSE(h.outlets.formprogressCancelButton->isHidden());
    EXPECT_FALSE(h.outlets.searchButton->isEnabled());
    EXPECT_FALSE(h.outlets.progressInfoLabel->isHidden());
    EXPECT_EQ(h.outlets.progressInfoLabel->text(), QStringLiteral("Searching..."));
    EXPECT_EQ(h.outlets.formprogress->value(), 0);
    ASSERT_TRUE(h.c().progressTimer);
    EXPECT_TRUE(h.c().progressTimer->isActive());
}

TEST(SearchStart, PlaylistIndexFallsBackToTheLibrary)
{
    struct Case {
        const char* what;
        std::function<void(ControllerHarness&)> arrange;
        int expected;
    };
    // Index 1 is the library itself and is the fallback whenever the name cannot be resolved. The
    // last row is no fallback: the lookup ignores letter case and finds the third playlist.
    const Case cases[] = {
        {"a name iTunes does not know", [](ControllerHarness& h) { h.outlets.paramLocationCB->items = {QStringLiteral("Gone")}; h.outlets.paramLocationCB->selected = 0; }, 1},
        {"no item selected", [](ControllerHarness& h) { h.outlets.paramLocationCB->items = {QStringLiteral("Music")}; h.outlets.paramLocationCB->selected = -1; }, 1},
        {"the index script unanswered", [](ControllerHarness& h) {
             h.outlets.paramLocationCB->items = {QStringLiteral("Music")};
             h.outlets.paramLocationCB->selected = 0;
             // This handler leaves every script unanswered, the track count included. The search
             // cannot start then, yet the index must still change from 7 to 1.
             h.fake.scripts->setHandler([](const QString&) { return std::nullopt; });
         }, 1},
        {"a name in other letter case", [](ControllerHarness& h) { h.outlets.paramLocationCB->items = {QStringLiteral("ROAD TRIP")}; h.outlets.paramLocationCB->selected = 0; }, 3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ControllerHarness h;
        tc.arrange(h);
        // No row expects 7, so an index left over from an earlier search cannot pass for a result.
        h.c().playlistIndex = 7;
        h.c().paramOkButtonClick();
        EXPECT_EQ(h.c().playlistIndex, tc.expected);
    }
    // With no item selected the playlist name is absent rather than an empty string, so code that
    // reads params has to test for a value first.
    ControllerHarness h;
    h.outlets.paramLocationCB->items = {QStringLiteral("x")};
    h.outlets.paramLocationCB->selected = -1;
    h.c().paramOkButtonClick();
    EXPECT_FALSE(h.c().params->playlist.has_value());
}

TEST(SearchStart, PlaylistNameWithDoubleQuoteIsFound)
{
    ControllerHarness h;
    // The name holds a double quote and a backslash, both special inside a script's string
    // literal. Put in unescaped, the quote would end the literal early and the lookup would fail.
    h.itunes.playlists.push_back({QStringLiteral("Mum's \"best\" \\ mix")});
    h.itunes.install(*h.fake.scripts);
    // The new playlist comes after the harness's three, so its index is 4. The next line asks for
    // just the beginning of the name: names match as a whole, and an unknown one gives -1 here,
    // with the fallback to 1 left to the caller.
    EXPECT_EQ(h.c().getMusicLibraryInt(QStringLiteral("Mum's \"best\" \\ mix")), 4);
    EXPECT_EQ(h.c().getMusicLibraryInt(QStringLiteral("Mum's \"best")), -1);
}

TEST(SearchStart, CantAccessITunesStartsNothing)
{
    ControllerHarness h(AppEnvironment{.websiteBase = QStringLiteral("https://site.test")});
    // No track count is how a silent iTunes shows itself to the search; it is the condition for
    // the alert.
    h.itunes.trackCount = std::nullopt;
    // This row shows whether the old results are cleared too early: the window may be reset only
    // after iTunes has answered.
    h.c().tableDataSource->push_back(track(QStringLiteral("kept"), QStringLiteral("1")));
    h.search();

    EXPECT_TRUE(h.workers.started().empty());
    EXPECT_EQ(h.c().queue.operationCount(), 0);
    ASSERT_EQ(h.outlets.alerts->sheets.size(), 1);
    EXPECT_EQ(h.outlets.alerts->sheets[0],
              QStringLiteral("Can't access iTunes. If there is a dialog window (eg. update notification, song info, "
                             "preferences) showing on iTunes, please close it first."));
    EXPECT_EQ(h.outlets.alerts->sheetButtons, (QStringList{QStringLiteral("OK"), QStringLiteral("Help")}));
    EXPECT_EQ(h.c().tableDataSource->size(), 1u);      // the results are left as they were
    EXPECT_TRUE(h.outlets.formprogress->isHidden());   // no progress shown
    EXPECT_TRUE(h.outlets.searchButton->isEnabled());
    EXPECT_FALSE(h.c().progressTimer);
    // The track count is asked first and its failure ends the attempt, so the version script must
    // not have run at all.
    EXPECT_EQ(h.fake.scripts->countReceived(scripts::version()), 0);
    EXPECT_FALSE(h.outlets.paramWindow->isVisible()); // closed before iTunes was asked
    // Without an answer total is -1, which keeps "unknown" apart from a library of 0 tracks.
    EXPECT_EQ(h.c().total, -1);

}

TEST(SearchStart, CantAccessITunesHelpOpensTheFaq)
{
    struct Press {
        int button;
        QStringList opened;
    };
    // Button 0 is OK and button 1 is Help, in the order in which the sheet lists them. Help opens
    // the page under the configured site, and neither button starts the search again.
    for (const Press& p : {Press{0, {}}, Press{1, {QStringLiteral("https://site.test/faq.php#cant-access-itunes")}}}) {
        SCOPED_TRACE(p.button);
        ControllerHarness h(AppEnvironment{.websiteBase = QStringLiteral("https://site.test")});
        h.itunes.trackCount = std::nullopt;
        h.search();
        // The sheet does not block: search() has already returned by now, and the reaction runs
        // when the button is pressed.
        h.outlets.alerts->pressSheetButton(p.button);
        EXPECT_EQ(h.fake.workspace->opened, p.opened);
        EXPECT_TRUE(h.workers.started().empty());
    }
}

TEST(SearchStart, HasDeleteIsPassedAndClearedAfterParsing)
{
    ControllerHarness h;
    // Set when tracks were deleted after the library file was last read. The reader gets it as
    // hasDelete and may then wait for iTunes to write the file anew.
    h.c().deletedSinceRead = true;
    h.search();
    ASSERT_EQ(h.workers.count(Kind::XmlReader), 1);
    EXPECT_TRUE(h.workers.started()[0].hasDelete);

    h.deliver(msg::xmlErrorParsing); // a failure before parsing ended keeps the flag
    EXPECT_TRUE(h.c().deletedSinceRead);
    // The end of parsing is what clears the flag, even though an error message came before it
    // here.
    h.deliver(msg::xmlDoneParsing);
    EXPECT_FALSE(h.c().deletedSinceRead);

    h.search();
    auto started = h.workers.started();
    // The newest worker is looked at, because the list also holds those started since the first
    // search.
    ASSERT_EQ(started.back().kind, Kind::XmlReader);
    EXPECT_FALSE(started.back().hasDelete);
}

TEST(SearchStart, ReaderGetsTheLibraryDateItLastReported)
{
    ControllerHarness h;
    h.c().awakeFromNib(false);
    // Start-up takes the clock's current time as the library date. The comparison relies on the
    // fake clock giving the same time for both readings.
    const QDateTime startUp = h.fake.clock->now();
    EXPECT_EQ(h.c().libraryModifiedDate, startUp);

    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC);
    MessagePayload payload;
    payload.attributes = FileAttributes{modified, 42};
    // The reader reports the date of the file it read. The controller keeps it and passes it to
    // the next reader, as the end of this test shows, so that a later search can tell whether the
    // file has changed.
    h.deliver(msg::xmlModifiedDate, &payload);
    EXPECT_EQ(h.c().libraryModifiedDate, modified);
    h.deliver(msg::xmlModifiedDate); // no attributes: the date stays
    EXPECT_EQ(h.c().libraryModifiedDate, modified);

    h.search();
    EXPECT_EQ(h.workers.started().back().lastModified, modified);
}

TEST(PopulatePlaylist, FillsOnceAndKeepsTheSelection)
{
    ControllerHarness h;
    h.itunes.playlists = {{QStringLiteral("Library")}, {QStringLiteral("Top 25"), true}, {QStringLiteral("Party")}};
    h.itunes.install(*h.fake.scripts);
    h.c().startButtonClick();
    // The first item comes from the script for the first user playlist and the rest from the
    // script for the non-smart ones, so the smart "Top 25" is left out.
    EXPECT_EQ(h.outlets.paramLocationCB->items, (QStringList{QStringLiteral("Library"), QStringLiteral("Party")}));
    EXPECT_EQ(h.outlets.paramLocationCB->selected, 0);
    EXPECT_TRUE(h.outlets.paramWindow->isVisible());
    EXPECT_TRUE(h.fake.log->contains(QStringLiteral("User Playlist : Party")));

    h.outlets.paramLocationCB->selectItem(1);
    h.c().paramCancelButtonClick();
    EXPECT_FALSE(h.outlets.paramWindow->isVisible());
    // The new playlist is made available to the scripts on purpose: if the second opening asked
    // iTunes again, it would show up in the count below.
    h.itunes.playlists.push_back({QStringLiteral("New")});
    h.itunes.install(*h.fake.scripts);
    const int asked = h.fake.scripts->received().size();
    h.c().startButtonClick();
    EXPECT_EQ(h.outlets.paramLocationCB->count(), 2);
    EXPECT_EQ(h.outlets.paramLocationCB->selected, 1);
    // An unchanged number of received scripts proves that a filled list is reused without asking
    // iTunes; this is also what preserves the user's selection.
    EXPECT_EQ(h.fake.scripts->received().size(), asked);
    EXPECT_TRUE(h.outlets.paramWindow->isVisible());
}

TEST(PopulatePlaylist, UnansweredScripts)
{
    struct Case {
        const char* what;
        bool firstAnswers, listAnswers, listThrows;
        QStringList items;
        int errorLines;
    };
    // The two scripts fail independently. Each unanswered one costs its own items and one error
    // line, so with neither answering there are no items and two lines. A thrown error keeps the
    // item added before it and logs no such line.
    const Case cases[] = {
        {"the non-smart list unanswered", true, false, false, {QStringLiteral("Library")}, 1},
        {"the first name unanswered", false, true, false, {QStringLiteral("Music"), QStringLiteral("Road trip")}, 1},
        {"nothing answers", false, false, false, {}, 2},
        {"the scripting layer fails in the loop", true, true, true, {QStringLiteral("Library")}, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ControllerHarness h;
        if (!tc.firstAnswers)
            h.fake.scripts->answer(scripts::firstUserPlaylistNames(), std::nullopt);
        if (!tc.listAnswers)
            h.fake.scripts->answer(scripts::nonSmartUserPlaylistNames(), std::nullopt);
        if (tc.listThrows) {
            // Passes each script on to the harness's runner except the non-smart list, which
            // throws. The first name is therefore already in the box when the failure comes.
            struct Throwing : ScriptRunner {
                std::shared_ptr<ScriptRunner> inner;
                std::optional<ScriptValue> run(const QString& s) override
                {
                    if (s == scripts::nonSmartUserPlaylistNames())
                        throw std::runtime_error("scripting failed");
                    return inner->run(s);
                }
            };
            auto throwing = std::make_shared<Throwing>();
            throwing->inner = h.fake.scripts;
            h.c().platform.scripts = throwing;
        }
        h.c().populatePlaylist();
        EXPECT_EQ(h.outlets.paramLocationCB->items, tc.items);
        // The selection is set to 0 even when the box stays empty, so 0 alone does not prove that
        // there is an item to read.
        EXPECT_EQ(h.outlets.paramLocationCB->selected, 0);
        EXPECT_EQ(h.fake.log->count(QStringLiteral("Error occured")), tc.errorLines);
    }
}

// A silent iTunes leaves nothing to search in: the note under the list says why and what to do, and
// Search rests; once iTunes answers, the next Search fills the list and both come back.
TEST(PopulatePlaylist, AnEmptyListSaysWhyAndSearchRestsUntilItFills)
{
    ControllerHarness h;
    h.fake.scripts->answer(scripts::firstUserPlaylistNames(), std::nullopt);
    h.fake.scripts->answer(scripts::nonSmartUserPlaylistNames(), std::nullopt);
    // Hidden beforehand, so the check below shows that the empty list itself brings the note up.
    h.outlets.paramLocationNoteLabel->setHidden(true);
    h.c().startButtonClick();
    EXPECT_EQ(h.outlets.paramLocationCB->count(), 0);
    EXPECT_TRUE(h.outlets.paramWindow->isVisible());
    EXPECT_FALSE(h.outlets.paramSearchButton->isEnabled());
    EXPECT_FALSE(h.outlets.paramLocationNoteLabel->isHidden());
    EXPECT_EQ(h.outlets.paramLocationNoteLabel->text(),
              QStringLiteral("There is no playlist to search in: iTunes did not answer. Close any dialog window that "
                             "iTunes shows (or choose a library it can read), then choose Search again."));

    h.c().paramCancelButtonClick();
    // Replaces the two silent answers with the harness's playlists. Since the list is still empty,
    // the next click must ask iTunes again instead of treating it as filled.
    h.itunes.install(*h.fake.scripts);
    h.c().startButtonClick();
    EXPECT_EQ(h.outlets.paramLocationCB->items, (QStringList{QStringLiteral("Library"), QStringLiteral("Music"),
                                                             QStringLiteral("Road trip")}));
    EXPECT_TRUE(h.outlets.paramSearchButton->isEnabled());
    EXPECT_TRUE(h.outlets.paramLocationNoteLabel->isHidden());
    // The text is emptied as well as hidden, so no old reason is left in the label.
    EXPECT_EQ(h.outlets.paramLocationNoteLabel->text(), QString());
}

// Where the program knows why iTunes is silent (its library file could not be read), the note says it too.
TEST(PopulatePlaylist, AnEmptyListsNoteGivesTheKnownReason)
{
    AppEnvironment environment;
    // The reason has to be in the environment before the harness is built from it. It is added on
    // a line of its own after the general note.
    environment.whyITunesIsSilent = QStringLiteral("The library file /m/L.xml could not be read: no such file");
    ControllerHarness h(environment);
    h.fake.scripts->answer(scripts::firstUserPlaylistNames(), std::nullopt);
    h.fake.scripts->answer(scripts::nonSmartUserPlaylistNames(), std::nullopt);
    h.c().startButtonClick();
    EXPECT_EQ(h.outlets.paramLocationNoteLabel->text(),
              QStringLiteral("There is no playlist to search in: iTunes did not answer. Close any dialog window that "
                             "iTunes shows (or choose a library it can read), then choose Search again.\n"
                             "The library file /m/L.xml could not be read: no such file"));
    EXPECT_FALSE(h.outlets.paramSearchButton->isEnabled());
}

TEST(PopulatePlaylist, ALibraryWithoutUserPlaylistsOffersTheLibrary)
{
    ControllerHarness h;
    // An empty answer is not silence: iTunes did reply, so the box offers "Library" with index 1
    // and the search can go on, where an unanswered script would have disabled it.
    h.itunes.playlists = {}; // iTunes names no user playlist (both lists come back empty)
    h.search();
    EXPECT_EQ(h.outlets.paramLocationCB->items, QStringList{QStringLiteral("Library")});
    ASSERT_EQ(h.workers.count(Kind::XmlReader), 1);
    const auto started = h.workers.started(); // a copy: the reader's record must outlive this line
    EXPECT_EQ(started.at(0).params->playlist, QStringLiteral("Library"));
    EXPECT_EQ(h.c().playlistIndex, 1);
}

// The phases' shares of the bar, as the messages move through a search.
TEST(SearchProgress, PhasesShareTheBar)
{
    // One message and the state expected after it. The message is delivered first because it may
    // change the phase and restart the count; the units in prg then count toward the new phase.
    struct Step {
        QStringView message;
        int prg;       // "progressx" units delivered after the message (0: none)
        int base, span;
        double bar;    // the bar after the timer's next refresh
    };
    struct Case {
        const char* what;
        QString version;
        std::vector<Step> steps;
        // Comparing neighbours takes one step fewer than there are candidates. 201 candidates give
        // 200 steps of 30 / 200 = 0.15, hence 70.15; 11 give 10 steps of 3, hence 73 and 76.
        int candidates = 201; // in the candidate list when the grouping begins
    };
    // 200 tracks in the library; the grouping compares each candidate with the next.
    const Case cases[] = {
        {"XML reader", QStringLiteral("10.0.1"),
         {{msg::progressx, 100, 0, 50, 25.0},
          {msg::xmlDoneParsing, 50, 50, 20, 55.0},
          {msg::addFinish, 0, 70, 30, 70.0},
          {msg::progress, 0, 70, 30, 70.15}}},
        {"script reader", QStringLiteral("9.2.1"),
         {{msg::progressx, 100, 0, 90, 45.0},
          {msg::addFinish, 200, 90, 10, 100.0}}},
        {"XML failure, then the script reader", QStringLiteral("10.0.1"),
         {{msg::progressx, 200, 0, 50, 50.0},
          {msg::xmlErrorParsing, 200, 50, 40, 90.0},
          {msg::addFinish, 0, 70, 30, 70.0}}},
        {"failure while building the candidates", QStringLiteral("11"),
         {{msg::xmlDoneParsing, 100, 50, 20, 60.0},
          {msg::xmlErrorProcessing, 100, 50, 40, 70.0},
          {msg::addFinish, 0, 70, 30, 70.0}}},
        {"units beyond the library are not clamped", QStringLiteral("10"),
         {{msg::progressx, 500, 0, 50, 125.0}}},
        {"a playlist smaller than the library: the grouping still reaches the end", QStringLiteral("10.0.1"),
         {{msg::addFinish, 0, 70, 30, 70.0},
          {msg::progress, 0, 70, 30, 73.0},
          {msg::progress, 0, 70, 30, 76.0}},
         11},
    };
    // In the first case 100 of 200 tracks fill half of a span of 50, so the bar stands at 25.
    // Parsing done moves the base to 50 and restarts the count: 50 units of a span of 20 give 55.
    // After an XML failure the script reader runs from 50 to 90, and the grouping then starts at
    // 70, so the bar steps back.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ControllerHarness h;
        h.itunes.version = tc.version;
        h.itunes.trackCount = 200;
        h.search();
        // The list is filled after the search has begun and before addFinish, because addFinish
        // takes the grouping's total from its size. The reading phases still count against the 200
        // tracks of the library.
        for (int i = 0; i < tc.candidates; ++i)
            h.c().list1->push_back(makeTrack(TrackRecord::scriptInitial()));
        for (const auto& s : tc.steps) {
            SCOPED_TRACE(s.message.toString().toStdString());
            // A progressx step is sent once, with its units, by the block below. A plain progress
            // message carries no payload and counts as one unit.
            if (s.message != msg::progressx)
                h.deliver(s.message);
            if (s.prg) {
                MessagePayload p;
                p.prg = s.prg;
                h.deliver(msg::progressx, &p);
            }
            EXPECT_EQ(h.c().progressBase, s.base);
            EXPECT_EQ(h.c().progressSpan, s.span);
            h.c().updateProgress();
            EXPECT_DOUBLE_EQ(h.outlets.formprogress->value(), s.bar);
            EXPECT_DOUBLE_EQ(h.outlets.progress->value(), s.bar);
        }
    }
}

TEST(SearchMessages, PhaseTextsAndNextWorkers)
{
    ControllerHarness h;
    h.search();
    // Keeps the first reader's record for comparison with the worker that replaces it.
    auto xml = h.workers.started().at(0);

    h.deliver(msg::xmlDoneParsing);
    EXPECT_EQ(h.outlets.progressInfoLabel->text(), QStringLiteral("Checking missing tracks..."));
    h.deliver(msg::xmlErrorProcessing);
    EXPECT_EQ(h.outlets.progressInfoLabel->text(), QStringLiteral("Checking missing tracks...")); // unchanged
    auto started = h.workers.started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].kind, Kind::ScriptReader);
    // The script reader takes over the same list and params as the failed XML reader, so the
    // user's choices still hold and the grouping finds the tracks where it expects them.
    EXPECT_EQ(started[1].list, xml.list);
    EXPECT_EQ(started[1].params, xml.params);
    // The script reader addresses the playlist by its index in iTunes, which is why the index is
    // worked out when OK is clicked.
    EXPECT_EQ(started[1].musicInt, h.c().playlistIndex);

    h.deliver(msg::addFinish);
    EXPECT_EQ(h.outlets.progressInfoLabel->text(), QStringLiteral("Processing..."));
    started = h.workers.started();
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].kind, Kind::Grouping);
    EXPECT_EQ(started[2].list, h.c().list1);
    EXPECT_EQ(started[2].params, h.c().params);

    // Each message must be handled once; a second addFinish, for instance, would queue a second
    // grouping.
    for (const char* name : {"xmlDoneParsing", "xmlErrorProcessing", "addFinish"})
        EXPECT_EQ(h.fake.log->count(QStringLiteral("Handler : ") + QLatin1String(name)), 1) << name;
}

TEST(SearchMessages, GroupsShownOrNoDuplicates)
{
    // 0 rows leads to the "No duplicates found." alert and 3 rows to none. All the other effects
    // of buildFinish must be the same for both.
    for (int rows : {0, 3}) {
        SCOPED_TRACE(rows);
        ControllerHarness h;
        h.search();
        h.deliver(msg::addFinish);
        for (int i = 0; i < rows; ++i) {
            MessagePayload p;
            p.record = track(QStringLiteral("t%1").arg(i), QStringLiteral("1"));
            h.deliver(msg::step2, &p);
            EXPECT_EQ(h.c().tableDataSource->back(), p.record); // the very record, not a copy
        }
        // Read after the rows have arrived, so the increase checked below has to come from
        // buildFinish.
        const int reloads = h.outlets.tableview->reloadCount;
        h.deliver(msg::buildFinish);

        EXPECT_EQ(int(h.c().tableDataSource->size()), rows);
        EXPECT_TRUE(h.outlets.formprogress->isHidden());
        EXPECT_TRUE(h.outlets.searchButton->isEnabled());
        EXPECT_FALSE(h.c().progressTimer);
        EXPECT_FALSE(h.outlets.tableviewContainer->isHidden());
        EXPECT_TRUE(h.outlets.performLabel->isHidden());
        EXPECT_GT(h.outlets.tableview->reloadCount, reloads);
        EXPECT_TRUE(h.outlets.tableviewContainer->hasHorizontalScroller());
        EXPECT_EQ(h.c().horizontalScrollbarShowCount, 1);
        EXPECT_EQ(h.outlets.alerts->modals,
                  rows == 0 ? QStringList{QStringLiteral("No duplicates found.")} : QStringList{});
        EXPECT_TRUE(h.fake.log->contains(QStringLiteral("Handler : buildFinish")));
    }
}

TEST(SearchMessages, HorizontalScrollerFollowsTheSearch)
{
    ControllerHarness h;
    // The scroller is on before any search; the search turns it off, and a finished result turns
    // it on again.
    EXPECT_TRUE(h.outlets.tableviewContainer->hasHorizontalScroller());
    h.search();
    EXPECT_FALSE(h.outlets.tableviewContainer->hasHorizontalScroller());
    h.deliver(msg::addCancel); // a cancelled search leaves it off
    EXPECT_FALSE(h.outlets.tableviewContainer->hasHorizontalScroller());
    EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
    EXPECT_FALSE(h.outlets.performLabel->isHidden());
    EXPECT_TRUE(h.fake.log->contains(QStringLiteral("Handler : addCancel")));

    h.search();
    h.deliver(msg::buildFinish);
    EXPECT_TRUE(h.outlets.tableviewContainer->hasHorizontalScroller());
    // Turned off by hand to tell the two finishes apart: the first has already raised the count to
    // 1, so the second leaves the scroller alone. The next search sets the count back to 0, and
    // its finish may turn the scroller on again.
    h.outlets.tableviewContainer->setHasHorizontalScroller(false); // turned on once per search only
    h.deliver(msg::buildFinish);
    EXPECT_FALSE(h.outlets.tableviewContainer->hasHorizontalScroller());
    h.search();
    EXPECT_FALSE(h.outlets.tableviewContainer->hasHorizontalScroller());
    h.deliver(msg::buildFinish);
    EXPECT_TRUE(h.outlets.tableviewContainer->hasHorizontalScroller());
}

TEST(SearchCancel, ReenablesSearchAtOnceThenTheWorkerEnds)
{
    ControllerHarness h;
    std::atomic<bool> sawCancel{false};
    // The reader runs until it notices the cancel and then reports addCancel. The loop is bounded,
    // so a cancel that does not arrive makes sawCancel false instead of blocking the test.
    h.workers.bodyFor = [&](const StartedWorker&) {
        return [&](ScriptedWorker& self) {
            for (int i = 0; i < 20000 && !self.isCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = self.isCancelled();
            self.post(msg::addCancel);
        };
    };
    h.search();
    ASSERT_FALSE(h.outlets.searchButton->isEnabled());
    h.c().cancelformButtonClick();
    // At once, before the worker has stopped.
    EXPECT_TRUE(h.outlets.searchButton->isEnabled());
    EXPECT_TRUE(h.outlets.formprogress->isHidden());
    EXPECT_TRUE(h.outlets.formprogressCancelButton->isHidden());
    EXPECT_TRUE(h.outlets.progressInfoLabel->isHidden());
    EXPECT_FALSE(h.c().progressTimer);

    // The worker posts from its own thread and the handler runs on the main one, so addCancel
    // takes effect once the event loop gets to run.
    ASSERT_TRUE(runEventLoopUntil([&] { return h.fake.log->contains(QStringLiteral("Handler : addCancel")); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
    EXPECT_FALSE(h.outlets.performLabel->isHidden());
    // A cancelled reader ends with addCancel instead of addFinish, so nothing may start the
    // grouping.
    EXPECT_EQ(h.workers.count(Kind::Grouping), 0);
}

TEST(SearchCancel, NewSearchDoesNotShareTheListOfAWorkerStillStopping)
{
    ControllerHarness h;
    std::atomic<bool> release{false};
    // This worker pays no attention to the cancel and ends on release, which keeps the first
    // search's worker alive while the second search starts.
    h.workers.bodyFor = [&](const StartedWorker&) {
        return [&](ScriptedWorker&) {
            for (int i = 0; i < 20000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    };
    h.search();
    const auto first = h.workers.started().at(0).list;
    h.c().cancelformButtonClick();
    h.search();
    const auto second = h.workers.started().at(1).list;
    // The first worker may still be using its list, so the second search needs a fresh one;
    // sharing it could mix tracks of both searches and let two threads touch one container.
    EXPECT_NE(first, second);
    EXPECT_EQ(second, h.c().list1);
    release = true;
    // Both workers read the captured flag, so they must end before this scope does. An empty queue
    // is also the condition for the reuse checked next.
    h.c().queue.waitUntilAllOperationsAreFinished();

    h.search(); // nothing running: the list stays the controller's
    EXPECT_EQ(h.workers.started().at(2).list, second);
}

TEST(SearchMessages, FromAWorkerThreadInOrder)
{
    ControllerHarness h;
    // Version 9 selects the script reader, the kind for which the body below posts records.
    h.itunes.version = QStringLiteral("9");
    h.workers.bodyFor = [&](const StartedWorker& w) -> ScriptedWorker::Body {
        if (w.kind != Kind::ScriptReader)
            return [](ScriptedWorker& self) { self.post(msg::buildFinish); };
        return [list = w.list](ScriptedWorker& self) {
            for (int i = 0; i < 50; ++i) {
                MessagePayload p;
                p.record = makeTrack(TrackRecord::scriptInitial());
                // The gid doubles as a sequence number, so the table's order can be compared with
                // the order of posting.
                p.record->gid = QString::number(i);
                self.post(msg::step2, &p);
            }
            self.post(msg::addFinish);
        };
    };
    std::vector<QString> seen;
    // Records each message name as the main thread gets it, including those that add no row to the
    // table.
    h.c().messageObserver = [&](QStringView name) { seen.push_back(name.toString()); };
    h.search();
    ASSERT_TRUE(runEventLoopUntil([&] { return !seen.empty() && seen.back() == QStringLiteral("buildFinish"); }));
    ASSERT_EQ(h.c().tableDataSource->size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(h.c().tableDataSource->at(i)->gid, QString::number(i));
    // 50 step2 messages, one addFinish and one buildFinish make 52. With indexes from 0, addFinish
    // stands at 50, behind all the records posted before it.
    EXPECT_EQ(seen.size(), 52u);
    EXPECT_EQ(seen[50], QStringLiteral("addFinish"));
}

TEST(SearchMessages, XmlStartClickQueuesAPlainReader)
{
    ControllerHarness h;
    h.c().xmlStartClick();
    auto started = h.workers.started();
    ASSERT_EQ(started.size(), 1u);
    // This click queues its own kind of reader, with no parameters window and no check of the
    // version.
    EXPECT_EQ(started[0].kind, Kind::PlainXmlReader);
}

// A library the stand-in is still reading: Search shows the busy indicator and asks iTunes nothing,
// the controller stays usable meanwhile, and once the library is read the search goes on by itself.
TEST(SearchStart, WaitsForTheLibraryStillBeingRead)
{
    // Lets the test decide when the library counts as read. The flag is atomic, so the controller
    // may ask from any thread.
    struct Reading : LibraryReadiness {
        std::atomic<bool> loading{true};
        bool isLoading() const override { return loading; }
    };
    // Runs the event loop for up to ms milliseconds and returns early once until holds. The
    // default until is an empty function, which must be tested before it is called. The short
    // sleep keeps the loop from spinning.
    auto runEventsFor = [](int ms, const std::function<bool()>& until = {}) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !(until && until())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    ControllerHarness h;
    h.itunes.install(*h.fake.scripts);
    auto reading = std::make_shared<Reading>();
    // Both the readiness and the indicator have to be in place before the first click, as the
    // click decides between waiting and searching at once.
    h.c().platform.libraryReadiness = reading;
    auto busy = std::make_shared<MemoryProgress>();
    busy->setHidden(true);
    h.c().libraryLoadIndicator = busy;

    h.c().startButtonClick();
    h.c().startButtonClick(); // clicked again while waiting: still one search
    EXPECT_FALSE(busy->isHidden());
    EXPECT_FALSE(h.outlets.paramWindow->isVisible());
    EXPECT_TRUE(h.fake.scripts->received().isEmpty());
    // Gives a search that starts too early time to show itself: the window would open or a script
    // would be received.
    runEventsFor(200);
    EXPECT_FALSE(h.outlets.paramWindow->isVisible()) << "no search before the library is read";
    EXPECT_TRUE(h.fake.scripts->received().isEmpty());
    // Cancelling the window that is not open yet does not call off the waiting search, which still
    // opens it below.
    h.c().paramCancelButtonClick(); // the windows answer meanwhile

    reading->loading = false;
    // 5 seconds is an upper limit; the loop ends as soon as the window is visible. No further
    // click is made, so the waiting search has to open it.
    runEventsFor(5000, [&] { return h.outlets.paramWindow->isVisible(); });
    EXPECT_TRUE(h.outlets.paramWindow->isVisible());
    EXPECT_TRUE(busy->isHidden());
    // Two clicks were made while waiting, yet the window comes to the front once; a count of 2
    // would mean that each click had left its own waiting search.
    EXPECT_EQ(h.outlets.paramWindow->frontCount, 1);
    EXPECT_GT(h.outlets.paramLocationCB->count(), 0);
    h.c().paramOkButtonClick();
    // The delayed search is a complete one: its OK click queues a reader as usual, and exactly
    // one.
    EXPECT_EQ(h.workers.started().size(), 1u);
}
