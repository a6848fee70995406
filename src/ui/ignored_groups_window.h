// SPDX-License-Identifier: MIT
#pragma once
// The window that lists the groups the user said are not duplicates, with "Remove" to take a group
// off the list (it is shown again from the next search on).

#include <QDialog>
#include <memory>

class QListWidget;
class QPushButton;

namespace songsieve {
class IgnoreList;
}

namespace songsieve::ui {

class IgnoredGroupsWindow : public QDialog {
    Q_OBJECT
public:
    IgnoredGroupsWindow(std::shared_ptr<IgnoreList> list, QWidget* parent);

    // Fills the list anew from the ignore list.
    void refresh();
    QListWidget* groupList() const { return groups_; }
    QPushButton* removeButton() const { return remove_; }

private:
    void removeSelected();

    std::shared_ptr<IgnoreList> list_;
    QListWidget* groups_;
    QPushButton* remove_;
};

} // namespace songsieve::ui
