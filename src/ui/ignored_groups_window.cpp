// SPDX-License-Identifier: MIT
#include "ui/ignored_groups_window.h"

#include "results/ignored_groups.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace songsieve::ui {

// Shows the shared ignore list one row per group and lets the user remove groups from it. Row
// numbers double as indexes into the list, so the rows must keep its order and are rebuilt after
// each removal. A removal changes the list in memory first, then saves it. Without a list the
// window stays empty and removing does nothing.
IgnoredGroupsWindow::IgnoredGroupsWindow(std::shared_ptr<IgnoreList> list, QWidget* parent)
    : QDialog(parent), list_(std::move(list))
{
    setObjectName(QStringLiteral("ignoredGroupsWindow"));
    setWindowTitle(QStringLiteral("Not Duplicates"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("These groups are left out of every search. Remove a group to see it again "
                                            "from the next search on."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    groups_ = new QListWidget(this);
    groups_->setObjectName(QStringLiteral("ignoredGroupsList"));
    groups_->setAccessibleName(QStringLiteral("Groups that are not duplicates"));
    groups_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    groups_->setMinimumSize(420, 220);
    layout->addWidget(groups_);
    auto* buttons = new QDialogButtonBox(this);
    remove_ = buttons->addButton(QStringLiteral("&Remove"), QDialogButtonBox::ActionRole);
    remove_->setObjectName(QStringLiteral("ignoredGroupsRemoveButton"));
    // Keeps Enter in the dialog from pressing Remove by default.
    remove_->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(remove_, &QPushButton::clicked, this, &IgnoredGroupsWindow::removeSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(groups_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!groups_->selectedItems().isEmpty()); });
    refresh();
}

void IgnoredGroupsWindow::refresh()
{
    groups_->clear();
    if (list_) {
        for (const IgnoredGroup& g : list_->groups()) {
            // A group without a caption is named by its ids: two ids A and B give "A, B (2
            // tracks)".
            const QString caption = g.caption.isEmpty() ? g.pids.join(QStringLiteral(", ")) : g.caption;
            auto* item = new QListWidgetItem(QStringLiteral("%1 (%2 tracks)").arg(caption).arg(g.pids.size()), groups_);
            item->setToolTip(g.pids.join(u' '));
        }
    }
    // Fresh rows start unselected, and the selection signal can't be relied on to say so after a
    // rebuild.
    remove_->setEnabled(false);
}

void IgnoredGroupsWindow::removeSelected()
{
    if (!list_)
        return;
    std::vector<int> rows;
    for (const QListWidgetItem* item : groups_->selectedItems())
        rows.push_back(groups_->row(item));
    // Highest row first, so that a removal doesn't shift the rows still to go. For rows 1 and 3
    // the order is 3, 1; removing 1 first would move the other group to 2.
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows)
        list_->remove(size_t(row));
    QString error;
    // A failed save only warns: the groups stay removed from the list in memory, and the refresh
    // below shows it that way.
    if (!list_->save(&error))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("The list could not be saved: %1").arg(error));
    refresh();
}

} // namespace songsieve::ui
