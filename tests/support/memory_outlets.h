#pragma once
// In-memory outlets: plain objects that record what the controller set, for tests without a display.

#include "app/app_controller.h"
#include "app/outlets.h"

#include <QStringList>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace songsieve::testing {

class MemoryLabel : public LabelOutlet {
public:
    void setText(const QString& t) override { text_ = t; ++setCount; }
    QString text() const override { return text_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    void setToolTip(const QString& tip) override { toolTip = tip; }
    QString toolTip;
    int setCount = 0;
private:
    QString text_;
    bool hidden_ = false;
};

class MemoryButton : public ButtonOutlet {
public:
    void setEnabled(bool e) override { enabled_ = e; }
    bool isEnabled() const override { return enabled_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
private:
    bool enabled_ = true;
    bool hidden_ = false;
};

class MemoryCheckBox : public CheckBoxOutlet {
public:
    explicit MemoryCheckBox(bool checked = false) : checked_(checked) {}
    bool isChecked() const override { return checked_; }
    void setChecked(bool c) override { checked_ = c; }
private:
    bool checked_;
};

class MemoryComboBox : public ComboBoxOutlet {
public:
    MemoryComboBox() = default;
    explicit MemoryComboBox(QStringList items) : items(std::move(items)) {}
    int count() const override { return int(items.size()); }
    void addItem(const QString& t) override { items << t; }
    QString itemText(int i) const override { return i >= 0 && i < items.size() ? items[i] : QString(); }
    int selectedIndex() const override { return selected; }
    void selectItem(int i) override { selected = i; typed.reset(); }
    QString stringValue() const override { return typed ? *typed : itemText(selected); }
    void type(const QString& t) { typed = t; } // the user types into the box
    QStringList items;
    int selected = -1;
    std::optional<QString> typed;
};

class MemoryRadioGroup : public RadioGroupOutlet {
public:
    int selectedTag() const override { return tag; }
    void selectTag(int t) override { tag = t; }
    int tag = 0;
};

class MemoryProgress : public ProgressOutlet {
public:
    void setValue(double v) override { value_ = v; values.push_back(v); }
    double value() const override { return value_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    std::vector<double> values;
private:
    double value_ = 0;
    bool hidden_ = true;
};

class MemoryWindow : public WindowOutlet {
public:
    void makeKeyAndOrderFront() override { visible_ = true; ++frontCount; }
    void orderOut() override { visible_ = false; }
    bool isVisible() const override { return visible_; }
    bool isKeyWindow() const override { return key.value_or(visible_); }
    void beginSheet() override { visible_ = true; ++sheetCount; }
    void endSheet() override { visible_ = false; ++sheetEndCount; }
    int frontCount = 0, sheetCount = 0, sheetEndCount = 0;
    std::optional<bool> key; // set to force the key state
private:
    bool visible_ = false;
};

class MemoryScrollView : public ScrollViewOutlet {
public:
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    void setHasHorizontalScroller(bool s) override { scroller_ = s; }
    bool hasHorizontalScroller() const override { return scroller_; }
private:
    bool hidden_ = false;
    bool scroller_ = true;
};

class MemoryTableView : public TableViewOutlet {
public:
    void reloadData() override { ++reloadCount; }
    std::vector<int> selectedRowIndexes() const override { return {selection.begin(), selection.end()}; }
    int selectedRow() const override { return currentRow; }
    void setSortIndicator(const QString& column, SortIndicator indicator) override
    {
        if (indicator == SortIndicator::None) indicators.erase(column.toStdString());
        else indicators[column.toStdString()] = indicator;
    }
    void setHighlightedColumn(const QString& column) override { highlightedColumn = column; }
    void willRemoveRow(int row) override { removing.push_back(row); }
    void didRemoveRow(int row) override { removed.push_back(row); }
    // Selects rows; the last one given becomes the current row.
    void select(std::vector<int> rows) { selection = {rows.begin(), rows.end()}; currentRow = rows.empty() ? -1 : rows.back(); }

    int reloadCount = 0;
    std::set<int> selection;
    int currentRow = -1;
    std::map<std::string, SortIndicator> indicators;
    QString highlightedColumn;
    std::vector<int> removing, removed;
};

class MemoryAlerts : public AlertOutlet {
public:
    void beginWarningSheet(const QString& message, const QStringList& buttons,
                           std::function<void(int)> didEnd) override
    {
        sheets << message; sheetButtons = buttons; pendingDidEnd = std::move(didEnd);
    }
    void runModal(const QString& message) override { modals << message; }
    // Ends the pending sheet as if the button at index (0 first) was pressed.
    void pressSheetButton(int index) { auto f = std::move(pendingDidEnd); pendingDidEnd = nullptr; if (f) f(1000 + index); }
    QStringList sheets, modals, sheetButtons;
    std::function<void(int)> pendingDidEnd;
};

class MemoryOpenPanel : public OpenPanelOutlet {
public:
    std::optional<QStringList> chooseFolder(const QString& t, const QString& b) override
    {
        title = t; buttonText = b; ++runCount; return answer;
    }
    std::optional<QStringList> answer;
    QString title, buttonText;
    int runCount = 0;
};

// Every outlet of the controller, in memory, with typed access for the tests.
struct MemoryOutlets {
    std::shared_ptr<MemoryWindow> mainWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryTableView> tableview = std::make_shared<MemoryTableView>();
    std::shared_ptr<MemoryScrollView> tableviewContainer = std::make_shared<MemoryScrollView>();
    std::shared_ptr<MemoryLabel> statusBottomLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> performLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryButton> searchButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryButton> autoMarkButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryButton> deleteButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryWindow> progressWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryProgress> progress = std::make_shared<MemoryProgress>();
    std::shared_ptr<MemoryProgress> formprogress = std::make_shared<MemoryProgress>();
    std::shared_ptr<MemoryButton> formprogressCancelButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryLabel> progressLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> progressInfoLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryWindow> paramWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryCheckBox> paramSameNameCK = std::make_shared<MemoryCheckBox>(true);
    std::shared_ptr<MemoryCheckBox> paramSameArtistCK = std::make_shared<MemoryCheckBox>(true);
    std::shared_ptr<MemoryCheckBox> paramSameAlbumCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramSameTimeCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramIgnoreDeadCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryComboBox> paramLocationCB = std::make_shared<MemoryComboBox>();
    std::shared_ptr<MemoryButton> paramSearchButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryWindow> markWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryRadioGroup> markRadioGroup = std::make_shared<MemoryRadioGroup>();
    std::shared_ptr<MemoryComboBox> markBitrateCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markTimeCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markSizeCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markRatingCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markPlayCountCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markDateAddedCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markArtworkCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markKindCMB = std::make_shared<MemoryComboBox>();
    std::shared_ptr<MemoryLabel> markFolderTF = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryCheckBox> markExceptOneCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryWindow> delConfWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryCheckBox> delConfFileCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryWindow> aboutWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryLabel> aboutLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryAlerts> alerts = std::make_shared<MemoryAlerts>();
    std::shared_ptr<MemoryOpenPanel> openPanel = std::make_shared<MemoryOpenPanel>();

    // Connects every outlet of the controller to these objects.
    void connect(AppController& controller) const;

private:
    static std::shared_ptr<MemoryComboBox> twoItems()
    {
        return std::make_shared<MemoryComboBox>(QStringList{QStringLiteral("first"), QStringLiteral("second")});
    }
};

} // namespace songsieve::testing
