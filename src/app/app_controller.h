// SPDX-License-Identifier: MIT
#pragma once
// The one controller: state, actions, the dispatcher of the workers' messages. It knows no widgets:
// it reaches its windows through outlets (app/outlets.h). Its methods are defined in the folders of
// their subsystems: search/, results/, marking/, deletion/ and app/.

#include "app/outlets.h"
#include "core/operation.h"
#include "core/track_record.h"
#include "core/worker_message.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace songsieve {

// Everything the workers need from the controller's world.
struct WorkerContext {
    Platform platform;
    std::shared_ptr<MessageChannel> channel;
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

struct AppEnvironment {
    QString version = QStringLiteral(SONGSIEVE_VERSION);
    QString documentsFolder;     // where the log file goes; empty: no log file
    QString websiteBase = QStringLiteral("https://songsieve.example.org");
    QString makerWebsiteBase = QStringLiteral("https://maker.example.org");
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
    std::shared_ptr<CheckBoxOutlet> paramIgnoreDeadCK;
    std::shared_ptr<ComboBoxOutlet> paramLocationCB;
    std::shared_ptr<ButtonOutlet> paramSearchButton;
    // Busy while the library is still being read and a search waits for it; may be none.
    std::shared_ptr<ProgressOutlet> libraryLoadIndicator;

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

    std::shared_ptr<WindowOutlet> delConfWindow;
    std::shared_ptr<CheckBoxOutlet> delConfFileCK;
    std::shared_ptr<LabelOutlet> delConfNoCopyLabel; // how many songs the deletion leaves without a copy

    std::shared_ptr<WindowOutlet> aboutWindow;
    std::shared_ptr<LabelOutlet> aboutLabel;

    std::shared_ptr<AlertOutlet> alerts;
    std::shared_ptr<OpenPanelOutlet> openPanel;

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

    // --- Results table (results/) ---
    int numberOfRowsInTableView() const;
    CellValue tableViewObjectValue(const QString& columnIdentifier, int row) const;
    void tableViewSetObjectValue(const TrackValue& value, const QString& columnIdentifier, int row);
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
    static bool isSubfolder(const QString& folder, const QString& path);
    void markNone();
    void markMenuClick(int tag);

    // --- Deletion (deletion/) ---
    void deleteButtonClick();
    void delConfOkButtonClick();
    void delConfCancelButtonClick();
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

    WorkerFactory workers = WorkerFactory::standard();

    // Each search that starts a worker has a number of its own; its workers post through a channel
    // stamped with it, and the dispatcher drops the messages of a search that a newer one replaced
    // (a cancelled worker that ends late).
    std::uint64_t searchGeneration = 1;
    std::shared_ptr<MessageChannel> searchChannel;

    WorkerContext workerContext() const { return WorkerContext{platform, searchChannel}; }
    void log(const QString& text) const { platform.logLine(text); }
};

} // namespace songsieve
