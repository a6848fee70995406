// SPDX-License-Identifier: MIT
#include "ui/table_navigation.h"

#include "ui/rb_table_view.h"
#include "ui/results_model.h"

#include "ui_main_window.h"

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>

namespace songsieve::ui {

void setUpTableNavigation(Ui::MainWindow& m, ResultsModel* model)
{
    RBTableView* table = m.tableview;
    // The items act on the table wherever the focus is in the main window.
    for (QAction* item : {m.nextMarkedMenuitem, m.previousMarkedMenuitem})
        item->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(m.nextMarkedMenuitem, &QAction::triggered, table, [table] {
        if (!table->goToMarked(true))
            QApplication::beep();
    });
    QObject::connect(m.previousMarkedMenuitem, &QAction::triggered, table, [table] {
        if (!table->goToMarked(false))
            QApplication::beep();
    });

    QComboBox* filter = m.rowFilterCB;
    QObject::connect(filter, &QComboBox::currentIndexChanged, table, [table, model](int index) {
        model->setRowFilter(index == 1 ? RowFilter::Marked : index == 2 ? RowFilter::Unmarked : RowFilter::All);
        table->applyRowFilter();
    });
    // A new search shows all its rows: its results have no marks yet, and a table filtered to the
    // marked ones would look empty.
    QObject::connect(m.searchButton, &QAbstractButton::clicked, filter, [filter] { filter->setCurrentIndex(0); });
    // Marks change and rows come and go: the filter is applied again to what the table shows.
    const auto again = [table, model] {
        if (model->rowFilter() != RowFilter::All)
            table->applyRowFilter();
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, table, again);
    QObject::connect(model, &QAbstractItemModel::dataChanged, table, again);
}

} // namespace songsieve::ui
