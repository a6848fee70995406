// SPDX-License-Identifier: MIT
#include "ui/qt_outlets.h"

#include "ui/rb_table_view.h"
#include "ui/results_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QHash>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace songsieve::ui {

// --- Labels and text fields ---

void QtLabel::setText(const QString& text) { if (label_) label_->setText(text); }
QString QtLabel::text() const { return label_ ? label_->text() : QString(); }
void QtLabel::setHidden(bool hidden) { if (label_) label_->setHidden(hidden); }
// Without a label the outlet counts as hidden. With one, its own hidden flag is read, not whether
// it is on screen: the flag can be false while the window around it is hidden.
bool QtLabel::isHidden() const { return !label_ || label_->isHidden(); }
void QtLabel::setToolTip(const QString& tip) { if (label_) label_->setToolTip(tip); }

void QtMessageBar::setText(const QString& text) { if (label_) label_->setText(text); }
QString QtMessageBar::text() const { return label_ ? label_->text() : QString(); }
// Hiding acts on the whole bar, while the text and the tooltip go to the label alone.
void QtMessageBar::setHidden(bool hidden) { if (bar_) bar_->setHidden(hidden); }
bool QtMessageBar::isHidden() const { return !bar_ || bar_->isHidden(); }
void QtMessageBar::setToolTip(const QString& tip) { if (label_) label_->setToolTip(tip); }

void QtTextField::setText(const QString& text) { if (field_) field_->setText(text); }
QString QtTextField::text() const { return field_ ? field_->text() : QString(); }
void QtTextField::setHidden(bool hidden) { if (field_) field_->setHidden(hidden); }
bool QtTextField::isHidden() const { return !field_ || field_->isHidden(); }
void QtTextField::setToolTip(const QString& tip) { if (field_) field_->setToolTip(tip); }

// --- Buttons and check boxes ---

void QtButton::setEnabled(bool enabled) { if (button_) button_->setEnabled(enabled); }
// A missing button reads as disabled and, below, as hidden.
bool QtButton::isEnabled() const { return button_ && button_->isEnabled(); }
void QtButton::setHidden(bool hidden) { if (button_) button_->setHidden(hidden); }
bool QtButton::isHidden() const { return !button_ || button_->isHidden(); }

bool QtCheckBox::isChecked() const { return box_ && box_->isChecked(); }
void QtCheckBox::setChecked(bool checked) { if (box_) box_->setChecked(checked); }

// --- Combo boxes and radio groups ---

int QtComboBox::count() const { return box_ ? box_->count() : 0; }
void QtComboBox::addItem(const QString& text) { if (box_) box_->addItem(text); }
QString QtComboBox::itemText(int index) const { return box_ ? box_->itemText(index) : QString(); }
// -1 stands both for a missing box and for a box with nothing selected.
int QtComboBox::selectedIndex() const { return box_ ? box_->currentIndex() : -1; }
void QtComboBox::selectItem(int index) { if (box_) box_->setCurrentIndex(index); }
QString QtComboBox::stringValue() const { return box_ ? box_->currentText() : QString(); }

int QtRadioGroup::selectedTag() const
{
    // checkedId() is also -1 when no button is checked, so -1 cannot serve as the tag of a button.
    return group_ ? group_->checkedId() : -1;
}

void QtRadioGroup::selectTag(int tag)
{
    if (!group_)
        return;
    // A tag no button has leaves the present choice as it was.
    if (QAbstractButton* button = group_->button(tag))
        button->setChecked(true);
}

// --- Number field ---

void QtNumberField::setText(const QString& text)
{
    bool ok = false;
    // Only text that is wholly an integer is taken: " 12 " sets 12, while an empty text, "12a" or
    // a number too large for an int leaves the old value.
    const int value = text.trimmed().toInt(&ok);
    if (box_ && ok)
        box_->setValue(value);
}

QString QtNumberField::text() const { return box_ ? QString::number(box_->value()) : QString(); }

void QtNumberField::setHidden(bool hidden)
{
    if (box_)
        box_->setHidden(hidden);
}

bool QtNumberField::isHidden() const { return !box_ || box_->isHidden(); }

// --- Ordered list ---

namespace {

// bitrate-highest and bitrate-lowest are the same criterion; kind and folder stand alone.
QString criterionOf(const QString& name) { return name.section(u'-', 0, 0).section(u'=', 0, 0); }

// The two directions of each criterion that has them. Both names of a pair must share the part
// before the hyphen, or criterionOf() would take them for two criteria, and both need a caption,
// or restoreState() would drop them. A name may stand in one pair only.
const QList<QPair<QString, QString>>& reversals()
{
    static const QList<QPair<QString, QString>> pairs = {
        {"bitrate-highest", "bitrate-lowest"}, {"time-longest", "time-shortest"},   {"size-largest", "size-smallest"},
        {"rating-highest", "rating-lowest"},   {"playcount-most", "playcount-least"}, {"added-earliest", "added-latest"},
        {"artwork-with", "artwork-without"},
    };
    return pairs;
}

} // namespace

QtOrderedList::QtOrderedList(QListWidget* list) : list_(list)
{
    // A list that already has rows is left as it is.
    if (list_ && list_->count() == 0)
        restoreState(defaultState());
}

QString QtOrderedList::caption(const QString& name)
{
    static const QHash<QString, QString> captions = {
        {"bitrate-highest", "Bit rate: the highest"},  {"bitrate-lowest", "Bit rate: the lowest"},
        {"time-longest", "Time: the longest"},         {"time-shortest", "Time: the shortest"},
        {"size-largest", "Size: the largest file"},    {"size-smallest", "Size: the smallest file"},
        {"rating-highest", "Rating: the highest"},     {"rating-lowest", "Rating: the lowest"},
        {"playcount-most", "Play count: the most played"}, {"playcount-least", "Play count: the least played"},
        {"added-earliest", "Date added: the earliest"}, {"added-latest", "Date added: the latest"},
        {"artwork-with", "Artwork: with artwork"},     {"artwork-without", "Artwork: without artwork"},
        {"kind", "Kind: not of the kind above"},       {"folder", "Folder: not in the folder above"},
    };
    // An unknown name comes back unchanged. restoreState() uses just that to recognise names it
    // must drop, so a caption must never equal its own name.
    return captions.value(name, name);
}

QStringList QtOrderedList::defaultState()
{
    // The leading "!" marks an unchecked entry. restoreState() also draws on this list for what a
    // saved state lacks, so each criterion has to be here once; a new one missing here would not
    // appear for users with an older state.
    return {"bitrate-highest", "artwork-with", "playcount-most", "added-earliest", "!rating-highest",
            "!time-longest", "!size-largest", "!kind", "!folder"};
}

// Looks for the criterion, not the exact name: "bitrate-highest" also finds the row that now holds
// "bitrate-lowest". Null when there is no such row or no list.
QListWidgetItem* QtOrderedList::itemOfCriterion(const QString& name) const
{
    for (int i = 0; list_ && i < list_->count(); ++i)
        if (criterionOf(list_->item(i)->data(Qt::UserRole).toString()) == criterionOf(name))
            return list_->item(i);
    return nullptr;
}

QStringList QtOrderedList::enabledItems() const
{
    QStringList names;
    for (int i = 0; list_ && i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            names << list_->item(i)->data(Qt::UserRole).toString();
    return names;
}

// Puts the given items first, checked and in their order, and keeps the other criteria below them,
// unchecked and in the order they had. With {"bitrate-lowest"} on the default list, that row comes
// first and checked, "bitrate-highest" goes because it is the same criterion, and "!artwork-with"
// follows.
void QtOrderedList::setEnabledItems(const QStringList& items)
{
    QStringList state = items;
    // The local variable hides the method of the same name, hence this->. The old rows must be
    // read here, before restoreState() clears the list.
    for (const QString& entry : this->state()) {
        const QString name = entry.startsWith(u'!') ? entry.mid(1) : entry;
        bool named = false;
        for (const QString& item : items)
            named = named || criterionOf(item) == criterionOf(name);
        if (!named)
            state << QLatin1Char('!') + name;
    }
    restoreState(state);
}

QStringList QtOrderedList::state() const
{
    QStringList state;
    for (int i = 0; list_ && i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        // The same form restoreState() reads: the bare name when checked, "!" before it when not.
        // The order of the entries is the order of the rows.
        state << (item->checkState() == Qt::Checked ? QString() : QStringLiteral("!")) + item->data(Qt::UserRole).toString();
    }
    return state;
}

void QtOrderedList::restoreState(const QStringList& state)
{
    if (!list_)
        return;
    // Every criterion once: the remembered ones in their order, then any the state lacks.
    QStringList entries;
    QStringList seen;
    // The first entry of a criterion wins, and the defaults come last so that they only fill gaps.
    // From {"!size-smallest", "size-largest", "foo"} the first is kept unchecked, the second is
    // skipped as the same criterion, "foo" is skipped for want of a caption, and the other eight
    // criteria follow from the defaults.
    for (const QString& entry : state + defaultState()) {
        const QString name = entry.startsWith(u'!') ? entry.mid(1) : entry;
        if (caption(name) == name || seen.contains(criterionOf(name)))
            continue; // unknown or already there
        seen << criterionOf(name);
        entries << entry;
    }
    // Only the list widget's own signals are held back; its model is a separate object and still
    // tells the view of the new rows.
    const QSignalBlocker quiet(list_.data()); // the program's own changes are not the user's choice
    list_->clear();
    for (const QString& entry : entries) {
        const bool on = !entry.startsWith(u'!');
        const QString name = on ? entry : entry.mid(1);
        auto* item = new QListWidgetItem(caption(name), list_);
        // The row shows the caption, but the name kept here is what the other methods read, so the
        // wording can change without touching saved states.
        item->setData(Qt::UserRole, name);
        // Without the drop flag a dragged row cannot be dropped onto another row, only between
        // rows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void QtOrderedList::moveSelected(int by)
{
    if (!list_ || !list_->currentItem())
        return;
    const int from = list_->currentRow();
    // A move past an end stops there: in nine rows, row 7 moved by 5 lands on row 8, and row 0
    // moved by -1 stays, which the next test turns into no change at all.
    const int to = std::clamp(from + by, 0, list_->count() - 1);
    if (to == from)
        return;
    // takeItem() hands the item over to the caller, so it must go back into the list or be
    // deleted. With the row already out, inserting at the target index puts it at exactly that
    // row, whether it moves up or down.
    QListWidgetItem* item = list_->takeItem(from);
    list_->insertItem(to, item);
    // Taking the row out made another one current; this lets repeated moves carry the same row.
    list_->setCurrentRow(to);
}

void QtOrderedList::reverseSelected()
{
    QListWidgetItem* item = list_ ? list_->currentItem() : nullptr;
    if (!item)
        return;
    // This copy keeps the old name during the loop, so a row just reversed is not compared by its
    // new one. The position and the check mark stay; kind and folder are in no pair and do not
    // change.
    const QString name = item->data(Qt::UserRole).toString();
    for (const auto& [one, other] : reversals()) {
        if (name == one || name == other) {
            const QString reversed = name == one ? other : one;
            item->setData(Qt::UserRole, reversed);
            item->setText(caption(reversed));
        }
    }
}

// --- Progress ---

QtProgress::QtProgress(QProgressBar* bar) : bar_(bar)
{
    // A bar meant to look busy needs its 0 to 0 range set after this constructor, as main() does;
    // set earlier, it would be overwritten here.
    if (bar_)
        bar_->setRange(0, 1000);
}

void QtProgress::setValue(double percent)
{
    // The value is kept as given, before any clamping and even without a bar.
    value_ = percent;
    if (!bar_)
        return;
    // The bar shows tenths of a percent; a value beyond the ends shows at the end.
    const double shown = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    // 33.37 becomes 333.7 and is shown as 334 of 1000. NaN and the infinities were turned into 0
    // above, since clamping does not remove a NaN and rounding one to an integer gives no defined
    // value.
    bar_->setValue(int(std::lround(shown * 10)));
}

void QtProgress::setHidden(bool hidden) { if (bar_) bar_->setHidden(hidden); }
bool QtProgress::isHidden() const { return !bar_ || bar_->isHidden(); }

// --- Windows and sheets ---

void QtWindow::makeKeyAndOrderFront()
{
    if (!window_)
        return;
    // show() alone would leave a minimized window minimized, while showNormal() on every call
    // would undo a maximized one.
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtWindow::orderOut()
{
    if (window_)
        window_->hide();
}

bool QtWindow::isVisible() const { return window_ && window_->isVisible(); }

bool QtWindow::isKeyWindow() const { return window_ && window_->isVisible() && window_->isActiveWindow(); }

void QtWindow::beginSheet()
{
    if (!window_)
        return;
    // Set while the dialog is hidden, because Qt does not apply a change of modality to a visible
    // window until it is hidden and shown again. Window-modal blocks the windows it belongs to,
    // not the whole program.
    window_->setWindowModality(modalSheet_ ? Qt::WindowModal : Qt::NonModal);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtWindow::endSheet()
{
    if (window_)
        window_->hide();
}

// --- The table and its frame ---

void QtScrollView::setHidden(bool hidden) { if (container_) container_->setHidden(hidden); }
bool QtScrollView::isHidden() const { return !container_ || container_->isHidden(); }

void QtScrollView::setHasHorizontalScroller(bool shown)
{
    if (table_)
        table_->setHorizontalScrollBarPolicy(shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool QtScrollView::hasHorizontalScroller() const
{
    return table_ && table_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void QtTableView::reloadData()
{
    // The model comes first, so that the scan below reads the new rows and not the old ones.
    if (model_)
        model_->reloadData();
    // The Version column shows only while some copy's title names a version.
    if (table_ && model_) {
        const int column = model_->columnOf(QStringLiteral("version"));
        bool anyVersion = false;
        for (int row = 0; row < model_->rowCount() && !anyVersion; ++row)
            anyVersion = !model_->index(row, column).data(Qt::DisplayRole).toString().isEmpty();
        // Hidden equal to anyVersion means the column is in the wrong state: hidden though a
        // version exists, or shown though none does. When it is right already, nothing is touched.
        // A model without the column gives a negative index and is passed over.
        if (column >= 0 && table_->isColumnHidden(column) == anyVersion)
            table_->setColumnHidden(column, !anyVersion);
    }
    if (table_)
        table_->viewport()->update();
}

std::vector<int> QtTableView::selectedRowIndexes() const
{
    return table_ ? table_->selectedRowIndexes() : std::vector<int>{};
}

int QtTableView::selectedRow() const { return table_ ? table_->selectedRow() : -1; }

// Shows the sort arrow on one column or takes it away. The header has a single arrow, so setting
// it on a column moves it from the one before.
void QtTableView::setSortIndicator(const QString& columnIdentifier, SortIndicator indicator)
{
    if (!table_ || !model_)
        return;
    QHeaderView* header = table_->horizontalHeader();
    const int section = model_->columnOf(columnIdentifier);
    if (indicator == SortIndicator::None) {
        // Clearing a column that no longer has the arrow must not remove it from its new place:
        // after it moved from one column to another, a late None for the first does nothing. An
        // identifier the model does not know clears the arrow wherever it is.
        if (section < 0 || header->sortIndicatorSection() == section) {
            header->setSortIndicatorShown(false);
            header->setSortIndicator(-1, Qt::AscendingOrder);
        }
        return;
    }
    if (section < 0)
        return;
    header->setSortIndicator(section, indicator == SortIndicator::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
}

void QtTableView::setHighlightedColumn(const QString& columnIdentifier)
{
    if (model_)
        model_->setHighlightedColumn(columnIdentifier);
}

void QtTableView::selectRows(const std::vector<int>& rows)
{
    if (!table_)
        return;
    table_->selectRowsOnly(rows);
    // Scrolls to the first row in the order given, which need not be the topmost. With no rows the
    // selection call above is still made and the table still takes the focus.
    if (!rows.empty() && table_->model())
        table_->scrollTo(table_->model()->index(rows.front(), 0), QAbstractItemView::PositionAtCenter);
    table_->setFocus();
}

void QtTableView::willRemoveRow(int row) { if (model_) model_->willRemoveRow(row); }
void QtTableView::didRemoveRow(int row) { if (model_) model_->didRemoveRow(row); }

// --- Alerts and the open panel ---

void QtAlerts::beginWarningSheet(const QString& message, const QStringList& buttons,
                                 std::function<void(int returnCode)> didEnd)
{
    // The box lives on after this method returns and deletes itself when closed, so the answer can
    // only arrive through didEnd.
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), message,
                                QMessageBox::NoButton, mainWindow_);
    box->setObjectName(QStringLiteral("warningSheet"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        // The roles guide where Qt places the buttons and which one Escape presses: a sole button
        // with the reject role becomes the Escape button. They do not affect the code given to
        // didEnd, which follows the order of the labels.
        QPushButton* button = box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole
                                                                 : (buttons[i] == QLatin1String("Help") ? QMessageBox::HelpRole
                                                                                                        : QMessageBox::RejectRole));
        added << button;
        if (i == 0)
            box->setDefaultButton(button);
    }
    // With no labels a plain OK is added, and it answers 1000 like any first button.
    if (added.isEmpty())
        added << box->addButton(QMessageBox::Ok);
    // A click also closes the box, so both handlers below run for one answer. They share this
    // flag, and whichever comes first calls didEnd; without it the caller would be answered twice.
    auto done = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, added, didEnd, done](QAbstractButton* clicked) {
        if (*done)
            return;
        *done = true;
        // Codes count from 1000 in the order of the labels: for {"Remove", "Cancel", "Help"} they
        // are 1000, 1001 and 1002. A button not in the list would give -1, which is raised to 0
        // below.
        const int index = int(added.indexOf(clicked));
        box->close();
        if (didEnd)
            didEnd(1000 + qMax(0, index));
    });
    // Closed without a button (Escape, the window's close box): the first button's answer.
    QObject::connect(box, &QDialog::finished, box, [didEnd, done](int) {
        if (*done)
            return;
        *done = true;
        if (didEnd)
            didEnd(1000);
    });
    // open() returns at once, so the caller carries on while the sheet is up.
    box->open();
}

void QtAlerts::runModal(const QString& message)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    mainWindow_);
    box.setObjectName(QStringLiteral("modalAlert"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    // Unlike beginWarningSheet(), this returns only once the box is closed. exec() runs an event
    // loop of its own meanwhile, so timers and queued calls can still run before the caller
    // continues.
    box.exec();
}

std::optional<QStringList> QtOpenPanel::chooseFolder(const QString& title, const QString& buttonText)
{
    // The auto-mark window's folder button, or the main window's files bar while that window is hidden.
    QWidget* owner = parent_ && parent_->isVisible() ? parent_.data() : QApplication::activeWindow();
    // When the program has no active window either, the parent is used even though it is hidden.
    QFileDialog panel(owner ? owner : parent_.data(), title);
    panel.setObjectName(QStringLiteral("openPanel"));
    panel.setWindowModality(Qt::ApplicationModal);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, buttonText);
    // Cancelling and an empty selection both give nullopt, so a caller that gets a list can rely
    // on at least one entry.
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace songsieve::ui
