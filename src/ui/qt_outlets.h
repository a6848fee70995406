// SPDX-License-Identifier: MIT
#pragma once
// The outlets of the controller bound to real widgets. Each holds a guarded pointer to its widget, so
// a controller that outlives its windows never reaches a deleted widget.

#include "app/outlets.h"
#include "ui/rb_table_view.h"
#include "ui/results_model.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace songsieve::ui {

class ResultsModel;
class RBTableView;

class QtLabel : public LabelOutlet {
public:
    explicit QtLabel(QLabel* label) : label_(label) {}
    void setText(const QString& text) override;
    QString text() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setToolTip(const QString& tip) override;
private:
    QPointer<QLabel> label_;
};

// A text field (the mark folder): the user may type into it as well.
class QtTextField : public LabelOutlet {
public:
    explicit QtTextField(QLineEdit* field) : field_(field) {}
    void setText(const QString& text) override;
    QString text() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setToolTip(const QString& tip) override;
private:
    QPointer<QLineEdit> field_;
};

// A number field (the time tolerance) read and written as its text.
class QtNumberField : public LabelOutlet {
public:
    explicit QtNumberField(QSpinBox* box) : box_(box) {}
    void setText(const QString& text) override;
    QString text() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
private:
    QPointer<QSpinBox> box_;
};

class QtButton : public ButtonOutlet {
public:
    explicit QtButton(QAbstractButton* button) : button_(button) {}
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
private:
    QPointer<QAbstractButton> button_;
};

class QtCheckBox : public CheckBoxOutlet {
public:
    explicit QtCheckBox(QAbstractButton* box) : box_(box) {}
    bool isChecked() const override;
    void setChecked(bool checked) override;
private:
    QPointer<QAbstractButton> box_;
};

class QtComboBox : public ComboBoxOutlet {
public:
    explicit QtComboBox(QComboBox* box) : box_(box) {}
    int count() const override;
    void addItem(const QString& text) override;
    QString itemText(int index) const override;
    int selectedIndex() const override;
    void selectItem(int index) override;
    QString stringValue() const override;
private:
    QPointer<QComboBox> box_;
};

// The radio buttons of a group; each button's tag is its id in the group.
class QtRadioGroup : public RadioGroupOutlet {
public:
    explicit QtRadioGroup(QButtonGroup* group) : group_(group) {}
    int selectedTag() const override;
    void selectTag(int tag) override;
private:
    QPointer<QButtonGroup> group_;
};

// The auto-mark window's priorities: one checkable item per criterion, in the order the user gives
// them. Each item carries the criterion's name (bitrate-highest, ..., kind, folder); Reverse turns an
// item to the other end of its value (bitrate-lowest).
class QtOrderedList : public OrderedListOutlet {
public:
    explicit QtOrderedList(QListWidget* list);
    QStringList enabledItems() const override;
    // The named items first, ticked and in this order; the others after them, unticked.
    void setEnabledItems(const QStringList& items) override;

    // Every item in order, an unticked one written "!name": what the settings remember.
    QStringList state() const;
    void restoreState(const QStringList& state);
    void moveSelected(int by);
    void reverseSelected();

    // The list a first run shows.
    static QStringList defaultState();
    static QString caption(const QString& name);

private:
    QListWidgetItem* itemOfCriterion(const QString& name) const;
    QPointer<QListWidget> list_;
};

// A bar that shows 0 to 100 percent; the value is kept as given, the bar shows it clamped.
class QtProgress : public ProgressOutlet {
public:
    explicit QtProgress(QProgressBar* bar);
    void setValue(double percent) override;
    double value() const override { return value_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;
private:
    QPointer<QProgressBar> bar_;
    double value_ = 0;
};

// A top-level window. Its sheets are window-modal dialogs over their parent window.
class QtWindow : public WindowOutlet {
public:
    // A sheet that is not modal leaves its parent window usable; its binding keeps what must not be
    // used meanwhile disabled.
    explicit QtWindow(QWidget* window, bool modalSheet = true) : window_(window), modalSheet_(modalSheet) {}
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isKeyWindow() const override;
    void beginSheet() override;
    void endSheet() override;
    QWidget* widget() const { return window_; }
private:
    QPointer<QWidget> window_;
    bool modalSheet_ = true;
};

// A message bar in the main window: a frame holding the label; hiding the text hides the frame.
class QtMessageBar : public LabelOutlet {
public:
    QtMessageBar(QWidget* bar, QLabel* label) : bar_(bar), label_(label) {}
    void setText(const QString& text) override;
    QString text() const override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setToolTip(const QString& tip) override;
private:
    QPointer<QWidget> bar_;
    QPointer<QLabel> label_;
};

// The frame around the results table; the table scrolls itself, so the horizontal scroller is the
// table's.
class QtScrollView : public ScrollViewOutlet {
public:
    QtScrollView(QWidget* container, RBTableView* table) : container_(container), table_(table) {}
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setHasHorizontalScroller(bool shown) override;
    bool hasHorizontalScroller() const override;
private:
    QPointer<QWidget> container_;
    QPointer<RBTableView> table_;
};

class QtTableView : public TableViewOutlet {
public:
    QtTableView(RBTableView* table, ResultsModel* model) : table_(table), model_(model) {}
    void reloadData() override;
    std::vector<int> selectedRowIndexes() const override;
    int selectedRow() const override;
    void setSortIndicator(const QString& columnIdentifier, SortIndicator indicator) override;
    void setHighlightedColumn(const QString& columnIdentifier) override;
    void selectRows(const std::vector<int>& rows) override;
    void willRemoveRow(int row) override;
    void didRemoveRow(int row) override;
private:
    QPointer<RBTableView> table_;
    QPointer<ResultsModel> model_;
};

// Alerts as message boxes over the main window: the warning as a window-modal sheet, the notice
// application-modal.
class QtAlerts : public AlertOutlet {
public:
    explicit QtAlerts(QWidget* mainWindow) : mainWindow_(mainWindow) {}
    void beginWarningSheet(const QString& message, const QStringList& buttons,
                           std::function<void(int returnCode)> didEnd) override;
    void runModal(const QString& message) override;
private:
    QPointer<QWidget> mainWindow_;
};

class QtOpenPanel : public OpenPanelOutlet {
public:
    explicit QtOpenPanel(QWidget* parent) : parent_(parent) {}
    std::optional<QStringList> chooseFolder(const QString& title, const QString& buttonText) override;
private:
    QPointer<QWidget> parent_;
};

} // namespace songsieve::ui
