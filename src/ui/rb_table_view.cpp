// SPDX-License-Identifier: MIT
#include "ui/rb_table_view.h"

#include "core/worker_message.h"
#include "results/table_interactions.h"
#include "ui/rb_cells.h"
#include "ui/results_model.h"

#include <QApplication>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <algorithm>

namespace songsieve::ui {

// Sets up the results table and turns user input into selection changes, messages and menus.
// Selections made in code go through selectRowsOnly, which goToMarked and menuForEvent share;
// selectedRowIndexes supplies the rows on which the context menu decision is based. Marks and the
// row filter are read from a ResultsModel, and with another model or none those methods do
// nothing. The space bar is posted to the channel, while a plain Return emits playRequested. The
// palette is derived from the application's and made again when that changes.
RBTableView::RBTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This stops editors from opening but not CheckBoxCell's toggling: the view offers mouse
    // events to the delegate's editorEvent before it looks at the triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);   // the cells of a row touch: their backgrounds form one band
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab leaves the table for the next widget instead of stepping through its cells.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // Uniform rows: the table never measures a row.
    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // A font height of 17 gives rows of 23 pixels, while one of 12 would give 18 and is raised to
    // 20.
    rows->setDefaultSectionSize(qMax(20, fontMetrics().height() + 6));
    rows->setMinimumSectionSize(16);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(true);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setMinimumSectionSize(24);
    columns->setStretchLastSection(true);

    followThemePalette();
    // A filter on the application sees the events of every object in it, so eventFilter has to
    // stay cheap and check what it is watching. Qt removes the filter when the table is destroyed.
    qApp->installEventFilter(this);
}

void RBTableView::followThemePalette()
{
    // Starts from the application's palette, not the table's own, which already holds adjusted
    // colours; using that would adjust them a second time.
    setPalette(resultsTablePalette(QApplication::palette(this)));
}

bool RBTableView::eventFilter(QObject* watched, QEvent* event)
{
    // The application tells of a new theme palette: the table's colours are made from it again.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        followThemePalette();
    // The palette change is not consumed, so the application still handles it.
    return QTableView::eventFilter(watched, event);
}

bool RBTableView::goToMarked(bool forward)
{
    auto* results = qobject_cast<ResultsModel*>(model());
    if (!results)
        return false;
    const int rows = results->rowCount();
    if (rows == 0)
        return false;
    // With no current row the search starts just outside the table, so its first step lands on row
    // 0 going forward or on the last row going back.
    const int from = currentIndex().isValid() ? currentIndex().row() : (forward ? -1 : rows);
    for (int step = 1; step <= rows; ++step) {
        // Wraps at both ends; the added rows turns a negative remainder positive. With 5 rows,
        // forward from 3 visits 4, 0, 1, 2, 3, and back from 0 visits 4 first. The starting row
        // comes last, so a sole marked row is found again from itself.
        const int row = ((forward ? from + step : from - step) % rows + rows) % rows;
        // Rows hidden by applyRowFilter are passed over, so the search cannot land on one the user
        // does not see.
        if (isRowHidden(row) || !results->rowIsMarked(row))
            continue;
        selectRowsOnly({row});
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        selectionModel()->setCurrentIndex(results->index(row, column), QItemSelectionModel::NoUpdate);
        scrollTo(results->index(row, column));
        return true;
    }
    return false;
}

void RBTableView::applyRowFilter()
{
    auto* results = qobject_cast<ResultsModel*>(model());
    if (!results)
        return;
    const int rows = results->rowCount();
    // With the All filter each hidden row is shown again without asking the model about it.
    const bool all = results->rowFilter() == RowFilter::All;
    // Repainting waits until the loop is done, and rows already in the right state are not
    // touched, so a large table is not laid out again for nothing.
    setUpdatesEnabled(false);
    for (int row = 0; row < rows; ++row) {
        const bool hide = !all && !results->rowPassesFilter(row);
        if (hide != isRowHidden(row))
            setRowHidden(row, hide);
    }
    setUpdatesEnabled(true);
}

std::vector<int> RBTableView::selectedRowIndexes() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // The selection model lists rows in the order of its ranges, not by position. Sorting also
    // brings duplicates together, which std::unique needs; callers get ascending, distinct rows,
    // or an empty vector.
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(size_t(selected.size()));
    for (const QModelIndex& index : selected)
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int RBTableView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    // The row the user selected last is the current one, as long as it is still selected.
    const QModelIndex current = selectionModel()->currentIndex();
    // The current index can sit on an unselected row, for instance after a Ctrl-click deselects
    // it, so it counts only while its row is selected.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    // Otherwise the last entry in the selection model's own order is taken, which need not be the
    // lowest row on screen; -1 means nothing is selected.
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.last().row();
}

void RBTableView::selectRowsOnly(const std::vector<int>& rows)
{
    if (!model() || !selectionModel())
        return;
    // All rows are gathered first and applied in a single call, so the old selection is replaced
    // in one change. An empty list clears the selection and leaves the current index where it was.
    QItemSelection selection;
    const int lastColumn = model()->columnCount() - 1;
    for (int row : rows)
        selection.select(model()->index(row, 0), model()->index(row, lastColumn));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The last row given becomes current, so after {2, 5, 7} selectedRow returns 7. NoUpdate is
    // needed because moving the current index must not reduce the selection to one row.
    if (!rows.empty())
        selectionModel()->setCurrentIndex(model()->index(rows.back(), currentIndex().isValid() ? currentIndex().column() : 0),
                                          QItemSelectionModel::NoUpdate);
}

void RBTableView::keyPressEvent(QKeyEvent* event)
{
    // The key's characters without the modifiers: the space bar, with or without Shift and the like.
    const QString characters = event->key() == Qt::Key_Space ? QStringLiteral(" ") : event->text();
    if (isSpacebarKey(characters)) {
        // The key is accepted even without a channel, so QTableView never uses the space bar to
        // change the selection.
        if (channel_)
            channel_->post(msg::tableviewSpacebar);
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        emit playRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QMenu* RBTableView::menuForEvent(const QPoint& viewportPos, std::unique_ptr<QMenu>& copyHolder)
{
    setFocus(Qt::MouseFocusReason);
    // -1 stands for a point outside the viewport or below the last row.
    const int rowUnderPointer = (model() && viewport()->rect().contains(viewportPos)) ? rowAt(viewportPos.y()) : -1;
    const ContextMenuDecision decision = contextMenuDecision(rowUnderPointer, selectedRowIndexes());
    if (decision.selectionChanged) {
        selectRowsOnly(decision.selection);
        // selectRowsOnly made the last row of the selection current; this moves it to the row that
        // was clicked. Right of the last column columnAt gives -1, so column 0 is used.
        if (rowUnderPointer >= 0) {
            const int column = qMax(0, columnAt(viewportPos.x()));
            selectionModel()->setCurrentIndex(model()->index(rowUnderPointer, column), QItemSelectionModel::NoUpdate);
        }
    }
    // Comes after the selection step, so a right click still adjusts the selection when no menu is
    // set.
    if (!menu_)
        return nullptr;
    if (decision.menuEnabled)
        return menu_;
    // The disabled menu is a throwaway copy, so the actions of menu_ keep their own enabled state
    // wherever else they are used. The caller's holder owns it and has to outlive its display.
    copyHolder = std::make_unique<QMenu>(this);
    for (QAction* action : menu_->actions()) {
        if (action->isSeparator()) {
            copyHolder->addSeparator();
            continue;
        }
        QAction* copy = copyHolder->addAction(action->icon(), action->text());
        copy->setShortcut(action->shortcut());
        copy->setEnabled(false);
    }
    return copyHolder.get();
}

void RBTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint pos = event->pos(); // the viewport's coordinates: the event comes through the viewport
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: at the current row, as if the pointer were on it.
        const QModelIndex current = currentIndex();
        const QRect rect = current.isValid() ? visualRect(current) : QRect();
        pos = rect.isValid() ? rect.center() : QPoint(4, 4);
    }
    // Declared here so that a copied menu lives until exec returns, which is when the user has
    // closed it.
    std::unique_ptr<QMenu> copy;
    QMenu* menu = menuForEvent(pos, copy);
    if (!menu)
        return;
    // Points to the menu only while it is open; it is reset afterwards because a copy is destroyed
    // at the end of this method.
    lastShown_ = menu;
    menu->exec(viewport()->mapToGlobal(pos));
    lastShown_ = nullptr;
    event->accept();
}

void RBTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double click on a mark box is two clicks on the box, not a Play.
    if (index.isValid() && index.data(ResultsModel::IdentifierRole).toString() == QLatin1String("checkbox")) {
        // QTableView does not see this event, so it emits neither doubleClicked nor activated for
        // the mark column.
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

} // namespace songsieve::ui
