#pragma once
// The console binding of the controller's outlets: phase texts, alerts and a progress bar on the
// console's error stream (the bar redraws itself only on a terminal), everything else kept in memory
// for the command to read when the run is over.

#include "app/app_controller.h"
#include "app/outlets.h"

#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace songsieve::cli {

// Where the console's messages go: the program's error stream as it was at start, before the log
// file took descriptor 2 over.
class ConsoleStream {
public:
    ConsoleStream(std::FILE* stream, bool isTerminal);
    // One line of text; a bar being drawn is cleared first.
    void message(const QString& text);
    // Redraws the bar in place (terminals only).
    void bar(double percent);
    void endBar();
    bool isTerminal() const { return terminal_; }
    std::FILE* stream() const { return stream_; }

private:
    std::FILE* stream_;
    bool terminal_;
    bool barShown_ = false;
    int lastTenths_ = -1;
};

class ConsoleLabel : public LabelOutlet {
public:
    // echo: print each new non-empty text (the phase texts).
    explicit ConsoleLabel(std::shared_ptr<ConsoleStream> console = nullptr) : console_(std::move(console)) {}
    void setText(const QString& t) override;
    QString text() const override { return text_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }

private:
    std::shared_ptr<ConsoleStream> console_;
    QString text_;
    bool hidden_ = false;
};

class ConsoleButton : public ButtonOutlet {
public:
    void setEnabled(bool e) override { enabled_ = e; }
    bool isEnabled() const override { return enabled_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }

private:
    bool enabled_ = true;
    bool hidden_ = false;
};

class ConsoleCheckBox : public CheckBoxOutlet {
public:
    explicit ConsoleCheckBox(bool checked = false) : checked_(checked) {}
    bool isChecked() const override { return checked_; }
    void setChecked(bool c) override { checked_ = c; }

private:
    bool checked_;
};

class ConsoleComboBox : public ComboBoxOutlet {
public:
    ConsoleComboBox() = default;
    explicit ConsoleComboBox(QStringList items) : items_(std::move(items)) {}
    int count() const override { return int(items_.size()); }
    void addItem(const QString& t) override { items_ << t; }
    QString itemText(int i) const override { return i >= 0 && i < items_.size() ? items_[i] : QString(); }
    int selectedIndex() const override { return selected_; }
    void selectItem(int i) override { selected_ = i; typed_.reset(); }
    QString stringValue() const override { return typed_ ? *typed_ : itemText(selected_); }
    // Text typed into the box, as a user types into an editable combo box.
    void type(const QString& t) { typed_ = t; }
    const QStringList& items() const { return items_; }

private:
    QStringList items_;
    int selected_ = -1;
    std::optional<QString> typed_;
};

class ConsoleRadioGroup : public RadioGroupOutlet {
public:
    int selectedTag() const override { return tag_; }
    void selectTag(int t) override { tag_ = t; }

private:
    int tag_ = 0;
};

// A bar drawn while it is shown; shown() tells whether it is (its own flag, or its window's).
class ConsoleProgress : public ProgressOutlet {
public:
    ConsoleProgress(std::shared_ptr<ConsoleStream> console, std::function<bool()> shownByWindow = {});
    void setValue(double percent) override;
    double value() const override { return value_; }
    void setHidden(bool h) override;
    bool isHidden() const override { return hidden_; }

private:
    bool shown() const { return shownByWindow_ ? shownByWindow_() : !hidden_; }
    std::shared_ptr<ConsoleStream> console_;
    std::function<bool()> shownByWindow_;
    double value_ = 0;
    bool hidden_ = true;
};

class ConsoleWindow : public WindowOutlet {
public:
    explicit ConsoleWindow(std::shared_ptr<ConsoleStream> console = nullptr, std::function<void()> onClose = {})
        : console_(std::move(console)), onClose_(std::move(onClose)) {}
    void makeKeyAndOrderFront() override { visible_ = true; }
    void orderOut() override;
    bool isVisible() const override { return visible_; }

private:
    std::shared_ptr<ConsoleStream> console_;
    std::function<void()> onClose_;
    bool visible_ = false;
};

class ConsoleScrollView : public ScrollViewOutlet {
public:
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    void setHasHorizontalScroller(bool s) override { scroller_ = s; }
    bool hasHorizontalScroller() const override { return scroller_; }

private:
    bool hidden_ = true;
    bool scroller_ = false;
};

// The table goes to standard output when the command is done; here only its selection lives.
class ConsoleTableView : public TableViewOutlet {
public:
    void reloadData() override { ++reloads; }
    std::vector<int> selectedRowIndexes() const override { return {selection.begin(), selection.end()}; }
    int selectedRow() const override { return currentRow; }
    void setSortIndicator(const QString&, SortIndicator) override {}
    void setHighlightedColumn(const QString&) override {}
    void select(const std::vector<int>& rows);

    std::set<int> selection;
    int currentRow = -1;
    int reloads = 0;
};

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
    std::shared_ptr<ConsoleLabel> statusBottomLabel, performLabel, progressLabel, progressInfoLabel, markFolderTF, aboutLabel;
    std::shared_ptr<ConsoleButton> searchButton, autoMarkButton, deleteButton, formprogressCancelButton, paramSearchButton;
    std::shared_ptr<ConsoleProgress> progress, formprogress;
    std::shared_ptr<ConsoleCheckBox> paramSameNameCK, paramSameArtistCK, paramSameAlbumCK, paramSameTimeCK,
        paramIgnoreDeadCK, markExceptOneCK, delConfFileCK;
    std::shared_ptr<ConsoleComboBox> paramLocationCB, markBitrateCMB, markTimeCMB, markSizeCMB, markRatingCMB,
        markPlayCountCMB, markDateAddedCMB, markArtworkCMB, markKindCMB;
    std::shared_ptr<ConsoleRadioGroup> markRadioGroup;
    std::shared_ptr<ConsoleAlerts> alerts;
    std::shared_ptr<ConsoleOpenPanel> openPanel;

    void connect(AppController& controller) const;
};

} // namespace songsieve::cli
