// SPDX-License-Identifier: MIT
#pragma once
// The console binding of the controller's outlets: phase texts, alerts and a progress bar on the
// console's error stream (the bar redraws itself only on a terminal), everything else kept in memory
// for the command to read when the run is over.

#include "app/app_controller.h"
#include "app/outlets.h"
#include "app/plain_outlets.h"

#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace songsieve::cli {

// Where the console's messages go: the program's error stream as it was at start, before the log
// file took descriptor 2 over.
class ConsoleStream {
public:
    ConsoleStream(std::FILE* stream, bool isTerminal);
    // One line of text; a bar being drawn is cleared first.
    void message(const QString& text);
    // A line that only tells how the run goes (a phase, the summary): left out when quiet.
    void note(const QString& text);
    // Redraws the bar in place (terminals only, never when quiet).
    void bar(double percent);
    void endBar();
    bool isTerminal() const { return terminal_; }
    // Quiet: messages only, no notes and no bar.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool isQuiet() const { return quiet_; }
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    bool terminal_;
    bool quiet_ = false;
    bool barShown_ = false;
    int lastTenths_ = -1;
};

// Notes each new non-empty text when it has a console (the phase texts).
class ConsoleLabel : public PlainLabel {
public:
    explicit ConsoleLabel(std::shared_ptr<ConsoleStream> console = nullptr) : console_(std::move(console)) {}
    void setText(const QString& t) override;

private:
    std::shared_ptr<ConsoleStream> console_;
};

using ConsoleButton = PlainButton;
using ConsoleCheckBox = PlainCheckBox;
using ConsoleComboBox = PlainComboBox;
using ConsoleRadioGroup = PlainRadioGroup;
using ConsoleOrderedList = PlainOrderedList;

// A bar drawn while it is shown; shown() tells whether it is (its own flag, or its window's).
class ConsoleProgress : public PlainProgress {
public:
    ConsoleProgress(std::shared_ptr<ConsoleStream> console, std::function<bool()> shownByWindow = {});
    void setValue(double percent) override;
    void setHidden(bool h) override;

private:
    bool shown() const { return shownByWindow_ ? shownByWindow_() : !isHidden(); }
    std::shared_ptr<ConsoleStream> console_;
    std::function<bool()> shownByWindow_;
};

class ConsoleWindow : public PlainWindow {
public:
    explicit ConsoleWindow(std::shared_ptr<ConsoleStream> console = nullptr, std::function<void()> onClose = {})
        : console_(std::move(console)), onClose_(std::move(onClose)) {}
    void orderOut() override;

private:
    std::shared_ptr<ConsoleStream> console_;
    std::function<void()> onClose_;
};

using ConsoleScrollView = PlainScrollView;

// The table goes to standard output when the command is done; here only its selection lives.
using ConsoleTableView = PlainTableView;

// Alerts become messages. A sheet is ended at once with its first button (nobody is there to press
// another one); the messages stay for the command to read.
class ConsoleAlerts : public AlertOutlet {
public:
    explicit ConsoleAlerts(std::shared_ptr<ConsoleStream> console) : console_(std::move(console)) {}
    void beginWarningSheet(const QString& message, const QStringList& buttons,
                           std::function<void(int returnCode)> didEnd) override;
    void runModal(const QString& message) override;
    QStringList sheets;
    QStringList modals;

private:
    std::shared_ptr<ConsoleStream> console_;
};

// No folder chooser on the console: the answer is set beforehand by the command, or none.
class ConsoleOpenPanel : public OpenPanelOutlet {
public:
    std::optional<QStringList> chooseFolder(const QString&, const QString&) override { return answer; }
    std::optional<QStringList> answer;
};

// Every outlet of the controller on the console.
struct ConsoleOutlets {
    explicit ConsoleOutlets(std::shared_ptr<ConsoleStream> console);

    std::shared_ptr<ConsoleStream> console;
    std::shared_ptr<ConsoleWindow> mainWindow, progressWindow, paramWindow, markWindow, delConfWindow, aboutWindow;
    std::shared_ptr<ConsoleTableView> tableview;
    std::shared_ptr<ConsoleScrollView> tableviewContainer;
    std::shared_ptr<ConsoleLabel> statusBottomLabel, performLabel, progressLabel, progressInfoLabel, markFolderTF, aboutLabel,
        delConfNoCopyLabel, delConfMissingLabel, markMissingLabel, filesBarLabel;
    std::shared_ptr<ConsoleButton> searchButton, autoMarkButton, deleteButton, formprogressCancelButton, paramSearchButton;
    std::shared_ptr<ConsoleProgress> progress, formprogress;
    std::shared_ptr<ConsoleCheckBox> paramSameNameCK, paramSameArtistCK, paramSameAlbumCK, paramSameTimeCK, paramSameSoundCK,
        paramIgnoreDeadCK, markExceptOneCK, delConfFileCK, delConfMergeCK;
    std::shared_ptr<ConsoleComboBox> paramLocationCB, markBitrateCMB, markTimeCMB, markSizeCMB, markRatingCMB,
        markPlayCountCMB, markDateAddedCMB, markArtworkCMB, markKindCMB;
    std::shared_ptr<ConsoleRadioGroup> markRadioGroup;
    std::shared_ptr<ConsoleOrderedList> markPriorityList = std::make_shared<ConsoleOrderedList>();
    std::shared_ptr<ConsoleCheckBox> paramMatchTimeCK = std::make_shared<ConsoleCheckBox>(),
                                     paramMatchNamesCK = std::make_shared<ConsoleCheckBox>(),
                                     paramMatchArtistsCK = std::make_shared<ConsoleCheckBox>(),
                                     paramMatchVersionsCK = std::make_shared<ConsoleCheckBox>();
    std::shared_ptr<ConsoleLabel> paramMatchToleranceTF = std::make_shared<ConsoleLabel>();
    std::shared_ptr<ConsoleAlerts> alerts;
    std::shared_ptr<ConsoleOpenPanel> openPanel;

    void connect(AppController& controller) const;
};

} // namespace songsieve::cli
