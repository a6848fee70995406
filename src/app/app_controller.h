// SPDX-License-Identifier: MIT
#pragma once
// The one controller: state, actions, the dispatcher of the workers' messages. It knows no widgets:
// it reaches its windows through outlets (app/outlets.h). Its methods are defined in the folders of
// their subsystems: search/, results/, marking/, deletion/ and app/.

#include "app/outlets.h"
#include "core/operation.h"
#include "core/track_record.h"
#include "core/worker_message.h"
#include "deletion/delete_summary.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace songsieve {

class IgnoreList;

// Everything the workers need from the controller's world.
struct WorkerContext {
    Platform platform;
    std::shared_ptr<MessageChannel> channel;
    // The program ends when its search does: a worker keeps the records it lets go until the
    // process ends (keepUntilProcessEnds) rather than freeing them.
    bool recordsKeptToProcessEnd = false;
};

// How the controller makes the search's workers. The constructor fills it with the real readers and
// the grouping worker; tests replace it to see what a search starts.
struct WorkerFactory {
    // RXMLParser: list, parameters, trackCount, lastModified, hasDelete, readDelay, readDelayMax
    std::function<std::shared_ptr<Operation>(const WorkerContext&, std::shared_ptr<TrackList>,
                                             std::shared_ptr<const SearchParameters>, int, std::optional<QDateTime>,
                                             bool, int, int)>
        xmlReader;
    // RXMLParser made with no list, no parameters and no dates
    std::function<std::shared_ptr<Operation>(const WorkerContext&)> plainXmlReader;
    // AddProc: list, parameters, the 1-based playlist index
    std::function<std::shared_ptr<Operation>(const WorkerContext&, std::shared_ptr<TrackList>,
                                             std::shared_ptr<const SearchParameters>, int)>
        scriptReader;
    // BuildResultProc: list, parameters
    std::function<std::shared_ptr<Operation>(const WorkerContext&, std::shared_ptr<TrackList>,
                                             std::shared_ptr<const SearchParameters>)>
        grouping;

    static WorkerFactory standard();
};

// A text of the desktop's own (marked with QT_TRANSLATE_NOOP in the "AppController" context) in the
// user's language; the texts shared with the Mac original are never passed through it.
inline QString ownText(const char* text) { return QCoreApplication::translate("AppController", text); }

struct AppEnvironment {
    QString version = QStringLiteral(SONGSIEVE_VERSION);
    QString documentsFolder;     // where the log file goes; empty: no log file
    // The web site and the maker's site; empty: there is none to open, and their menu items and
    // buttons are hidden.
    QString websiteBase;
    QString makerWebsiteBase;
    // Why iTunes cannot answer, where the program knows it (the library file could not be read);
    // said under an empty playlist list. Empty: not known.
    QString whyITunesIsSilent;
    // How the user maps the library's music folder, after the missing-files warning.
    QString mapFolderHint = ownText(
        QT_TRANSLATE_NOOP("AppController", "If it is, choose where its music folder is with Choose… in the bar above the table."));
};

enum class ProgressBar { Sheet /* progress */, InWindow /* formprogress */ };

// What a table cell shows.
struct CellValue {
    TrackValue value;      // the record's value, "Yes"/"No" for "hasartwork"
    bool deadTrackImage = false; // "dtrack": the dead-track image
};

class AppController {
public:
    // init
    AppController(Platform platform, AppEnvironment environment);
    // dealloc
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // --- Outlets (connected by a binding before awakeFromNib) ---
    std::shared_ptr<WindowOutlet> mainWindow;
    std::shared_ptr<TableViewOutlet> tableview;
    std::shared_ptr<ScrollViewOutlet> tableviewContainer;
    std::shared_ptr<LabelOutlet> statusBottomLabel;
    std::shared_ptr<LabelOutlet> performLabel;
    std::shared_ptr<ButtonOutlet> searchButton;
    std::shared_ptr<ButtonOutlet> autoMarkButton;
    std::shared_ptr<ButtonOutlet> deleteButton;

    std::shared_ptr<WindowOutlet> progressWindow;
    std::shared_ptr<ProgressOutlet> progress;
    std::shared_ptr<ProgressOutlet> formprogress;
    std::shared_ptr<ButtonOutlet> formprogressCancelButton;
    std::shared_ptr<LabelOutlet> progressLabel;
    std::shared_ptr<LabelOutlet> progressInfoLabel;

    std::shared_ptr<WindowOutlet> paramWindow;
    std::shared_ptr<CheckBoxOutlet> paramSameNameCK;
    std::shared_ptr<CheckBoxOutlet> paramSameArtistCK;
    std::shared_ptr<CheckBoxOutlet> paramSameAlbumCK;
    std::shared_ptr<CheckBoxOutlet> paramSameTimeCK;
    std::shared_ptr<CheckBoxOutlet> paramSameSoundCK; // "Same recording (listens to the files)"
    std::shared_ptr<CheckBoxOutlet> paramIgnoreDeadCK;
    std::shared_ptr<ComboBoxOutlet> paramLocationCB;
    // Looser matching, each off unless ticked; the tolerance is a number of seconds.
    std::shared_ptr<CheckBoxOutlet> paramMatchTimeCK;
    std::shared_ptr<LabelOutlet> paramMatchToleranceTF;
    std::shared_ptr<CheckBoxOutlet> paramMatchNamesCK;
    std::shared_ptr<CheckBoxOutlet> paramMatchArtistsCK;
    std::shared_ptr<CheckBoxOutlet> paramMatchVersionsCK;
    std::shared_ptr<ButtonOutlet> paramSearchButton;
    // Busy while the library is still being read and a search waits for it; may be none.
    std::shared_ptr<ProgressOutlet> libraryLoadIndicator;
    // Under the playlist list: why it is empty and what to do (hidden while it has items; may stay
    // unconnected).
    std::shared_ptr<LabelOutlet> paramLocationNoteLabel;

    std::shared_ptr<WindowOutlet> markWindow;
    std::shared_ptr<RadioGroupOutlet> markRadioGroup;
    std::shared_ptr<ComboBoxOutlet> markBitrateCMB;
    std::shared_ptr<ComboBoxOutlet> markTimeCMB;
    std::shared_ptr<ComboBoxOutlet> markSizeCMB;
    std::shared_ptr<ComboBoxOutlet> markRatingCMB;
    std::shared_ptr<ComboBoxOutlet> markPlayCountCMB;
    std::shared_ptr<ComboBoxOutlet> markDateAddedCMB;
    std::shared_ptr<ComboBoxOutlet> markArtworkCMB;
    std::shared_ptr<ComboBoxOutlet> markKindCMB;
    std::shared_ptr<LabelOutlet> markFolderTF;
    std::shared_ptr<CheckBoxOutlet> markExceptOneCK;
    // "By priority": the criteria's names in order; "kind" and "folder" take the kind and the folder
    // chosen above them.
    std::shared_ptr<OrderedListOutlet> markPriorityList;

    std::shared_ptr<WindowOutlet> delConfWindow;
    std::shared_ptr<CheckBoxOutlet> delConfFileCK;
    // Carry play counts, ratings and playlists over to the kept copy; unticked unless the user ticks it.
    std::shared_ptr<CheckBoxOutlet> delConfMergeCK;
    std::shared_ptr<LabelOutlet> delConfNoCopyLabel; // how many songs the deletion leaves without a copy

    // Feedback beyond the bars, where a binding has the controls (each may stay unconnected):
    std::shared_ptr<LabelOutlet> formprogressCountLabel;  // the search's count: "12,345 of 100,000 tracks"
    std::shared_ptr<LabelOutlet> progressCountLabel;      // the deletion's count, in the progress sheet
    std::shared_ptr<LabelOutlet> delConfCountLabel;       // "3 marked tracks, 12.3 MB in all."
    std::shared_ptr<LabelOutlet> delConfTitleLabel;       // the sheet's question: from iTunes, or the music folder
    std::shared_ptr<LabelOutlet> delConfInfoLabel;        // what the deletion does there, and its undo
    std::shared_ptr<ButtonOutlet> delConfShowNoCopyButton; // selects the songs that would keep no copy
    std::shared_ptr<LabelOutlet> delConfFileNoteLabel;    // says the Trash box is still ticked from last time
    std::shared_ptr<LabelOutlet> deletionSummaryLabel;    // after a deletion: what it did, and how to undo it

    std::shared_ptr<WindowOutlet> aboutWindow;
    std::shared_ptr<ManualOutlet> manualWindow; // Help: the manual shipped with the program
    std::shared_ptr<LabelOutlet> aboutLabel;

    // The bar above the table that says the library's files are elsewhere (hidden: no bar), with
    // Choose… (filesBarChooseClick) and Ignore (filesBarIgnoreClick).
    std::shared_ptr<LabelOutlet> filesBarLabel;
    // In the auto-mark window and the delete confirmation: most files are missing and nothing is
    // mapped (hidden otherwise).
    std::shared_ptr<LabelOutlet> markMissingLabel;
    std::shared_ptr<LabelOutlet> delConfMissingLabel;

    std::shared_ptr<AlertOutlet> alerts;
    std::shared_ptr<OpenPanelOutlet> openPanel;

    // Called at each search once its parameters are taken, before iTunes is asked anything: the
    // desktop scans a music folder again there, so that the files added or removed since the last
    // search are searched. None: nothing is done.
    std::function<void()> refreshLibrary;

    // Called after every dispatched message (the console program waits on it).
    std::function<void(QStringView name)> messageObserver;

    // --- Start-up and shell (app/) ---
    void awakeFromNib(bool redirectLog = true);
    bool redirectNSLog();
    bool applicationShouldTerminate() const { return true; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool validateMenuItem(MenuItemRole item) const;
    void mainWindowMenuClick();
    void aboutButtonClick();
    void windowWillClose(WindowOutlet& window);
    void launchURL(const QString& address);
    // Quitting: a deletion under way is stopped between two tracks (waiting at most `bound` for the
    // workers to end), and the library file is written with what was deleted, before anything is
    // torn down. Every way out that passes the event loop comes here.
    void applicationWillTerminate(std::chrono::milliseconds bound);
    // The desktop's opener could not play or show a file: an alert says so, with the file's path.
    void openerFailed(const OpenerFailure& failure);
    // "The file could not be opened: REASON.\nIt is at: PATH" (played), "The file manager could not
    // show the file: REASON.\nIt is at: PATH" (revealed).
    static QString openerFailedText(const OpenerFailure& failure);
    void websiteButtonClick();
    void helpButtonClick();
    void contactButtonClick();

    // The dispatcher: the workers' messages, on the main thread.
    void threadHandlerSingleFinished2(const WorkerMessage& message);

    // --- Search (search/) ---
    void startButtonClick();
    // While the library is still being read: shows the busy indicator, runs `then` on the main thread
    // once it is read (in place of an action still waiting) and returns true. Else returns false.
    bool waitForLibrary(std::function<void()> then);
    void populatePlaylist();
    // With no playlist to search in (iTunes did not answer), the note under the list says so and
    // Search is disabled; with playlists, the note is hidden and Search enabled.
    void explainEmptyPlaylistList();
    // "There is no playlist to search in: iTunes did not answer. ..."
    static QString noPlaylistsText();
    std::optional<QString> getMusicPlaylistName();
    void paramOkButtonClick();
    void paramCancelButtonClick();
    void closeParamWindow();
    void alertCantAccessDidEnd(int returnCode);
    int getMusicLibraryInt(const QString& playlistName);
    int getTracksCount();
    void iTunesStop();
    void xmlStartClick();

    // --- Progress (search/) ---
    void showProgressWindow(ProgressBar bar);
    void closeProgressWindow(ProgressBar bar);
    void updateProgress();
    void cancelButtonClick();
    void cancelformButtonClick();
    // "12,345 of 100,000 tracks"; empty when there is nothing to count.
    static QString progressCountText(double done, int total);

    // --- A library from another computer (search/library_elsewhere.cpp) ---
    // After a search: the bar when the library's files are not where it says.
    void tellWhereFilesAre();
    // Choose…: the folder here that holds the library's Music Folder; the mapping is kept (through
    // folderRulesChanged) and the same search runs again.
    void filesBarChooseClick();
    void filesBarIgnoreClick();
    // Maps the library's folder to one here (replacing a rule for the same folder) and keeps it.
    void mapFolder(const FolderRule& rule);
    // The folder of the library's computer to map next: its Music Folder while no rule maps it, else
    // the folder that the missing rows no rule maps share (the rows' folder when there are none);
    // empty when there is none.
    QString libraryMusicFolder() const;
    // "Most files of this library are missing — is it from another computer?" and the way to map
    // it, when more than half of the searched tracks are missing and nothing is mapped; none otherwise.
    std::optional<QString> mostFilesMissingWarning() const;
    // Called with the library's rules whenever the user maps a folder (the programs keep them in the
    // settings).
    std::function<void(const std::vector<FolderRule>&)> folderRulesChanged;

    // --- Results table (results/) ---
    int numberOfRowsInTableView() const;
    CellValue tableViewObjectValue(const QString& columnIdentifier, int row) const;
    void tableViewSetObjectValue(const TrackValue& value, const QString& columnIdentifier, int row);
    // The Location cell's tooltip for a location mapped from the library's own computer: the
    // library's own path, and whether the disk names the file in another letter case; none otherwise.
    std::optional<QString> locationToolTip(int row) const;
    void realignShowID();
    void setStatusLabel();
    int getCheckedCount() const;
    void tableViewDidClickTableColumn(const QString& columnIdentifier);
    void tableviewDoubleClick();
    void playMenuClick();
    void showinFinderMenuClick();
    void tableviewSpacebar(); // the "tableviewSpacebar" branch

    // --- Marking (marking/) ---
    void markButtonClick();
    void markFolderButtonClick();
    void markOkButtonClick();
    void markCancelButtonClick();
    void markItems(int markTyp, bool exceptOne);
    void markItemsByKind(const QString& kind, bool exceptOne);
    void markItemsByFolder(const QString& folder, bool exceptOne);
    // Keeps one copy of each group by the criteria in order and marks the others.
    void markItemsByPriorities(const QStringList& criteria);
    static bool isSubfolder(const QString& folder, const QString& path);
    void markNone();
    void markMenuClick(int tag);

    // --- Groups that are not duplicates (results/ignored_groups.cpp) ---
    // The groups of the selected rows go on the list and out of the table. Without a list, nothing.
    void notDuplicatesMenuClick();
    std::shared_ptr<IgnoreList> ignoredGroups; // the library's list; none: every group is shown

    // --- Deletion (deletion/) ---
    void deleteButtonClick();
    void delConfOkButtonClick();
    void delConfCancelButtonClick();
    // Closes the confirmation and selects the rows of the songs that would keep no copy.
    void delConfShowNoCopyButtonClick();
    void beginDelete();
    void validity();
    // After the deletion worker's final message: when marked tracks were not deleted, an alert says
    // how many, and whether iTunes refused them (finished) or they were never tried (stopped).
    void tellDeletionOutcome(bool stopped);
    // Whether the library file can take a deletion; when it cannot, an alert says why and nothing
    // is deleted.
    bool libraryCanBeChanged();
    // After the worker's final message: the library file is rewritten now; when that fails, an alert
    // says why and how many deleted tracks the file still holds (kept in libraryNotSaved).
    void saveDeletion();
    // "The library cannot be changed: REASON. Nothing was deleted."
    static QString cannotChangeLibraryText(const QString& reason);
    // "The deletion could not be saved: REASON. 3 tracks deleted from iTunes are still in its
    // library file."
    static QString deletionNotSavedText(const QString& reason, int deleted);

    // --- Undo (deletion/undo_flow.cpp) ---
    // Edit > Undo Last Deletion: the last deletion of this library comes back; an alert says what
    // came back and what was refused, and offers a new search (the results shown are from before).
    void undoLastDeletionMenuClick();
    // Whether there is a deletion of this library to undo (the menu item is enabled then).
    bool canUndoLastDeletion() const;
    // "The results shown are from before the undo: search again to see the library as it is now."
    static QString resultsStaleText();
    // The alert after a search by sound that could not listen to some files: how many, the first
    // ten ("PATH: why"), and how many more the log lists.
    static QString soundSkippedText(const QStringList& skipped);

    // --- State ---
    Platform platform;
    AppEnvironment environment;
    std::shared_ptr<MessageChannel> channel;
    OperationQueue queue;

    std::shared_ptr<TrackList> list1;
    std::shared_ptr<TrackList> tableDataSource;
    std::shared_ptr<const SearchParameters> params;
    int playlistIndex = 1;
    bool xmlReaderChosen = false;
    bool deletedSinceRead = false;
    std::optional<QDateTime> libraryModifiedDate;
    int horizontalScrollbarShowCount = 0;
    static constexpr int readDelay = 5;
    static constexpr int readDelayMax = readDelay + 5;

    // Progress (see search/progress.cpp)
    double prc = 0;
    int total = 0;
    int progressBase = 0;
    int progressSpan = 100;
    // The units of the current phase where they are not `total`: the grouping's comparisons, one
    // fewer than its candidates, so that its share of the bar reaches the end. 0: `total`.
    int phaseUnits = 0;
    // The display that is open; none while both are closed.
    std::optional<ProgressBar> progressShown;
    std::unique_ptr<QTimer> progressTimer;
    // Waiting for the library: what runs once it is read, and the timer that looks.
    std::function<void()> afterLibraryLoad;
    std::unique_ptr<QTimer> libraryWaitTimer;
    void libraryLoadCheck();

    // Sorting (results/)
    std::optional<QString> sortColumn;
    bool sortAscending = false;
    std::optional<QString> sortKey;
    bool sortNumeric = false;

    // Auto-mark: the kind list is filled once per run.
    bool kindListNotFilled = true;

    // Deletion: the one-shot start timer.
    std::unique_ptr<QTimer> myTimer;
    // Why the last deletion's rewrite of the library file failed; none when it was written.
    std::optional<QString> libraryNotSaved;
    // Why the last deletion stopped before its end without being recorded for undoing; none when
    // it was recorded (or nothing records deletions).
    std::optional<QString> deletionNotRecorded;
    // Whether there was a deletion to undo, as of the journal's size and change time then (the menu
    // asks each time it opens; the journal is read again only when it changed).
    mutable struct {
        qint64 size = -1;
        qint64 changedNs = -1;
        QString library;
        bool canUndo = false;
    } undoState;
    // The rows marked when the deletion started, and whether each had its file then: the summary
    // afterwards counts from them what went and what stayed.
    struct MarkedAtStart {
        TrackRef row;
        bool hadFile = false;
    };
    std::vector<MarkedAtStart> deletionMarked;
    bool deletionWithFiles = false;
    DeletionTally deletionTally(bool stopped) const;
    void showDeletionSummary(bool stopped);

    WorkerFactory workers = WorkerFactory::standard();

    // Listening to the files: the setting for two copies' fingerprints (none: the default), and the
    // files of the last search that could not be listened to ("PATH: why").
    std::optional<double> soundMaxBitErrorRate;
    QStringList soundSkipped;

    // Each search that starts a worker has a number of its own; its workers post through a channel
    // stamped with it, and the dispatcher drops the messages of a search that a newer one replaced
    // (a cancelled worker that ends late).
    std::uint64_t searchGeneration = 1;
    std::shared_ptr<MessageChannel> searchChannel;

    // Set by a program that ends when its search does (the console's): the records the workers and
    // the controller let go are kept until the process ends rather than freed (keepUntilProcessEnds).
    bool recordsKeptToProcessEnd = false;

    WorkerContext workerContext() const { return WorkerContext{platform, searchChannel, recordsKeptToProcessEnd}; }
    void log(const QString& text) const { platform.logLine(text); }
};

} // namespace songsieve
