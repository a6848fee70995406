// SPDX-License-Identifier: MIT
#pragma once
// Plain in-memory outlets: each control is just its state. The console binding and the tests build
// on these, adding what they echo or record.

#include "app/app_controller.h"
#include "app/outlets.h"

#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace songsieve {

// Holds the state of user interface controls in memory, with no drawing and no event loop: a
// setter stores a value and the matching getter hands back what was stored last. No setter calls
// back into the controller, so code that plays the user changes the state first and then has to
// start the action itself. State without a getter in the interface, or that outside code sets
// directly, is public. connectOutlets joins a whole set of such objects to one controller, and has
// to run before the controller uses them. Nothing here locks, so threads sharing an object must
// arrange their own order.
class PlainLabel : public LabelOutlet {
public:
    void setText(const QString& t) override { text_ = t; }
    QString text() const override { return text_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    // The default in LabelOutlet drops the tip. It is kept here in a public field, since the
    // interface has no getter for it.
    void setToolTip(const QString& tip) override { toolTip = tip; }
    QString toolTip;

private:
    QString text_;
    bool hidden_ = false;
};

// The two flags are independent: hiding a button leaves it enabled, and disabling it leaves it
// shown.
class PlainButton : public ButtonOutlet {
public:
    void setEnabled(bool e) override { enabled_ = e; }
    bool isEnabled() const override { return enabled_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }

private:
    bool enabled_ = true;
    bool hidden_ = false;
};

class PlainCheckBox : public CheckBoxOutlet {
public:
    explicit PlainCheckBox(bool checked = false) : checked_(checked) {}
    bool isChecked() const override { return checked_; }
    void setChecked(bool c) override { checked_ = c; }

private:
    bool checked_;
};

// The box has two sources for its value, the selected item and the typed text, and the typed text
// wins while it is set. Adding items selects nothing: a new box keeps index -1 and an empty value
// until selectItem or type is called.
class PlainComboBox : public ComboBoxOutlet {
public:
    PlainComboBox() = default;
    explicit PlainComboBox(QStringList items) : items(std::move(items)) {}
    int count() const override { return int(items.size()); }
    void addItem(const QString& t) override { items << t; }
    // An index outside the list, -1 included, gives an empty string, which lets stringValue pass
    // the selection on without testing it first.
    QString itemText(int i) const override { return i >= 0 && i < items.size() ? items[i] : QString(); }
    int selectedIndex() const override { return selected; }
    // Choosing an item discards typed text; otherwise stringValue would go on returning the old
    // text. The index is stored unchecked, and itemText copes with one that is out of range.
    void selectItem(int i) override { selected = i; typed.reset(); }
    // With items "A" and "B" and index 1 the value is "B"; after type("x") it is "x" while
    // selectedIndex still says 1. Typed text that is empty counts too, as the test is whether it
    // was set.
    QString stringValue() const override { return typed ? *typed : itemText(selected); }
    // Text typed into the box, as a user types into an editable combo box.
    void type(const QString& t) { typed = t; }

    QStringList items;
    int selected = -1;
    std::optional<QString> typed;
};

// The tag is stored as given, with no list of valid tags to check it against; a new group reports
// tag 0.
class PlainRadioGroup : public RadioGroupOutlet {
public:
    int selectedTag() const override { return tag; }
    void selectTag(int t) override { tag = t; }
    int tag = 0;
};

// Holds just the items that are on, in order. An item left out of setEnabledItems is forgotten,
// not remembered as switched off.
class PlainOrderedList : public OrderedListOutlet {
public:
    QStringList enabledItems() const override { return items; }
    void setEnabledItems(const QStringList& i) override { items = i; }
    QStringList items;
};

// Starts hidden, unlike a label or a button, so it has to be shown explicitly. The value is kept
// as given, without clamping to 0 to 100.
class PlainProgress : public ProgressOutlet {
public:
    void setValue(double percent) override { value_ = percent; }
    double value() const override { return value_; }
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }

private:
    double value_ = 0;
    bool hidden_ = true;
};

// A sheet is shown and ended like any window (the default of WindowOutlet).
class PlainWindow : public WindowOutlet {
public:
    void makeKeyAndOrderFront() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

private:
    bool visible_ = false;
};

class PlainScrollView : public ScrollViewOutlet {
public:
    explicit PlainScrollView(bool hidden = true, bool hasScroller = false) : hidden_(hidden), scroller_(hasScroller) {}
    void setHidden(bool h) override { hidden_ = h; }
    bool isHidden() const override { return hidden_; }
    void setHasHorizontalScroller(bool s) override { scroller_ = s; }
    bool hasHorizontalScroller() const override { return scroller_; }

private:
    bool hidden_;
    bool scroller_;
};

// The table's selection, sort indicators and highlighted column; the rows stay with the controller.
class PlainTableView : public TableViewOutlet {
public:
    // Counts the calls so that a reload can be observed. The selection is left alone, so after the
    // rows change it may name rows that are gone until someone selects anew.
    void reloadData() override { ++reloadCount; }
    // The set yields its rows in ascending order without duplicates, as the interface promises,
    // whatever order they were selected in.
    std::vector<int> selectedRowIndexes() const override { return {selection.begin(), selection.end()}; }
    int selectedRow() const override { return currentRow; }
    void setSortIndicator(const QString& column, SortIndicator indicator) override
    {
        // A column without an arrow has no entry at all, so the map lists just the columns that
        // show one. Setting one column leaves the others as they are; moving the arrow takes a
        // None for the old column.
        if (indicator == SortIndicator::None)
            indicators.erase(column.toStdString());
        else
            indicators[column.toStdString()] = indicator;
    }
    void setHighlightedColumn(const QString& column) override { highlightedColumn = column; }
    void selectRows(const std::vector<int>& rows) override { select(rows); }
    // Selects rows; the last one given becomes the current row.
    void select(const std::vector<int>& rows)
    {
        // The set loses the order of the rows, so the current row is taken from the vector: {5, 2}
        // gives the selection 2, 5 and the current row 2. An empty list clears both, with -1 for
        // no current row.
        selection = {rows.begin(), rows.end()};
        currentRow = rows.empty() ? -1 : rows.back();
    }

    int reloadCount = 0;
    std::set<int> selection;
    int currentRow = -1;
    std::map<std::string, SortIndicator> indicators;
    QString highlightedColumn;
};

// Hands every outlet of a set to the controller. The set is any struct whose members carry the
// controller's outlet names and hold shared pointers to outlets of the matching kinds.
template <typename Outlets>
void connectOutlets(AppController& c, const Outlets& o)
{
    // Member names are matched at compile time, so a set that lacks one of these does not build.
    // An outlet added to the controller needs its own line here, as nothing reports one that was
    // left out. A null pointer in the set is passed on as it is.
    c.mainWindow = o.mainWindow;
    c.tableview = o.tableview;
    c.tableviewContainer = o.tableviewContainer;
    c.statusBottomLabel = o.statusBottomLabel;
    c.performLabel = o.performLabel;
    c.searchButton = o.searchButton;
    c.autoMarkButton = o.autoMarkButton;
    c.deleteButton = o.deleteButton;
    c.progressWindow = o.progressWindow;
    c.progress = o.progress;
    c.formprogress = o.formprogress;
    c.formprogressCancelButton = o.formprogressCancelButton;
    c.progressLabel = o.progressLabel;
    c.progressInfoLabel = o.progressInfoLabel;
    c.paramWindow = o.paramWindow;
    c.paramSameNameCK = o.paramSameNameCK;
    c.paramSameArtistCK = o.paramSameArtistCK;
    c.paramSameAlbumCK = o.paramSameAlbumCK;
    c.paramSameTimeCK = o.paramSameTimeCK;
    c.paramSameSoundCK = o.paramSameSoundCK;
    c.paramIgnoreDeadCK = o.paramIgnoreDeadCK;
    c.paramLocationCB = o.paramLocationCB;
    c.paramSearchButton = o.paramSearchButton;
    c.markWindow = o.markWindow;
    c.markRadioGroup = o.markRadioGroup;
    c.markBitrateCMB = o.markBitrateCMB;
    c.markTimeCMB = o.markTimeCMB;
    c.markSizeCMB = o.markSizeCMB;
    c.markRatingCMB = o.markRatingCMB;
    c.markPlayCountCMB = o.markPlayCountCMB;
    c.markDateAddedCMB = o.markDateAddedCMB;
    c.markArtworkCMB = o.markArtworkCMB;
    c.markKindCMB = o.markKindCMB;
    c.markFolderTF = o.markFolderTF;
    c.markExceptOneCK = o.markExceptOneCK;
    c.markPriorityList = o.markPriorityList;
    c.paramMatchTimeCK = o.paramMatchTimeCK;
    c.paramMatchToleranceTF = o.paramMatchToleranceTF;
    c.paramMatchNamesCK = o.paramMatchNamesCK;
    c.paramMatchArtistsCK = o.paramMatchArtistsCK;
    c.paramMatchVersionsCK = o.paramMatchVersionsCK;
    c.delConfWindow = o.delConfWindow;
    c.delConfFileCK = o.delConfFileCK;
    c.delConfMergeCK = o.delConfMergeCK;
    c.delConfNoCopyLabel = o.delConfNoCopyLabel;
    c.delConfMissingLabel = o.delConfMissingLabel;
    c.markMissingLabel = o.markMissingLabel;
    c.filesBarLabel = o.filesBarLabel;
    c.aboutWindow = o.aboutWindow;
    c.aboutLabel = o.aboutLabel;
    c.alerts = o.alerts;
    c.openPanel = o.openPanel;
}

} // namespace songsieve
