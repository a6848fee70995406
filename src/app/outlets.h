// SPDX-License-Identifier: MIT
#pragma once
// The controls the controller reaches, one small interface per kind of control. Three bindings
// implement them: the widgets (src/ui), the console (src/cli) and in-memory objects (tests).

#include "core/track_record.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace songsieve {

class LabelOutlet {
public:
    virtual ~LabelOutlet() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void setToolTip(const QString& tip) { (void)tip; }
};

class ButtonOutlet {
public:
    virtual ~ButtonOutlet() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

class CheckBoxOutlet {
public:
    virtual ~CheckBoxOutlet() = default;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
};

// A combo box: a list of items, a selected index (-1 for none) and the current text.
class ComboBoxOutlet {
public:
    virtual ~ComboBoxOutlet() = default;
    virtual int count() const = 0;
    virtual void addItem(const QString& text) = 0;
    virtual QString itemText(int index) const = 0;
    virtual int selectedIndex() const = 0;
    virtual void selectItem(int index) = 0;
    virtual QString stringValue() const = 0;
};

// An ordered list the user arranges, each item on or off: the names of the items that are on, in
// their order.
class OrderedListOutlet {
public:
    virtual ~OrderedListOutlet() = default;
    virtual QStringList enabledItems() const = 0;
    virtual void setEnabledItems(const QStringList& items) = 0;
};

// A group of radio buttons, each carrying a tag.
class RadioGroupOutlet {
public:
    virtual ~RadioGroupOutlet() = default;
    virtual int selectedTag() const = 0;
    virtual void selectTag(int tag) = 0;
};

class ProgressOutlet {
public:
    virtual ~ProgressOutlet() = default;
    virtual void setValue(double percent) = 0;
    virtual double value() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

// A window; a sheet is a window shown attached to the main window.
class WindowOutlet {
public:
    virtual ~WindowOutlet() = default;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const { return isVisible(); }
    virtual void beginSheet() { makeKeyAndOrderFront(); }
    virtual void endSheet() { orderOut(); }
};

// The scroll view around the results table.
// The manual shipped with the program, in a window of its own.
class ManualOutlet {
public:
    virtual ~ManualOutlet() = default;
    // Shows the manual at the section with that anchor (at its start when empty), in front.
    virtual void showSection(const QString& anchor) = 0;
};

class ScrollViewOutlet {
public:
    virtual ~ScrollViewOutlet() = default;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHasHorizontalScroller(bool shown) = 0;
    virtual bool hasHorizontalScroller() const = 0;
};

enum class SortIndicator { None, Ascending, Descending };

class TableViewOutlet {
public:
    virtual ~TableViewOutlet() = default;
    virtual void reloadData() = 0;
    // Selected row indexes, ascending; the current row (the one selected last), -1 for none.
    virtual std::vector<int> selectedRowIndexes() const = 0;
    virtual int selectedRow() const = 0;
    virtual void setSortIndicator(const QString& columnIdentifier, SortIndicator indicator) = 0;
    // The highlighted column; empty for none. Setting it also clears the focused column.
    virtual void setHighlightedColumn(const QString& columnIdentifier) = 0;
    // Selects exactly these rows (ascending) and brings the first into view.
    virtual void selectRows(const std::vector<int>& rows) { (void)rows; }
    // Called on the main thread around the removal of one row while a deletion runs, so that the
    // view never asks for a row that is gone.
    virtual void willRemoveRow(int row) { (void)row; }
    virtual void didRemoveRow(int row) { (void)row; }
};

// Alerts. Return codes: 1000 for the first button, 1001 for the second.
class AlertOutlet {
public:
    virtual ~AlertOutlet() = default;
    // A warning alert shown as a sheet on the main window; didEnd runs when a button ends it.
    virtual void beginWarningSheet(const QString& message, const QStringList& buttons,
                                   std::function<void(int returnCode)> didEnd) = 0;
    // An application-modal alert with one default button; returns when it is dismissed.
    virtual void runModal(const QString& message) = 0;
};

class OpenPanelOutlet {
public:
    virtual ~OpenPanelOutlet() = default;
    // Runs a modal folder chooser; the chosen paths, or none when cancelled.
    virtual std::optional<QStringList> chooseFolder(const QString& title, const QString& buttonText) = 0;
};

// Rows: the items that act on the table's rows (the Edit menu's and the Track menu's, but for the
// list of ignored groups, which is a window of its own).
enum class MenuItemRole { AutoMark, Search, Rows, Other };

} // namespace songsieve
