// SPDX-License-Identifier: MIT
#pragma once
// The results table. Two things set it apart from a plain table view: the space bar marks and
// unmarks the selected rows (through the controller's message channel), and a right-click first
// makes sure that the row under the pointer is selected.

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <memory>
#include <vector>

namespace songsieve {
class MessageChannel;
}

namespace songsieve::ui {

class RBTableView : public QTableView {
    Q_OBJECT
public:
    explicit RBTableView(QWidget* parent = nullptr);

    void setMessageChannel(std::shared_ptr<MessageChannel> channel) { channel_ = std::move(channel); }

    // The table's own menu (its items stay enabled).
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }

    std::vector<int> selectedRowIndexes() const;
    int selectedRow() const;
    void selectRowsOnly(const std::vector<int>& rows);

    // The menu to show for a right-click at a point of the viewport: the table's own menu, or a
    // disabled copy of it when no row is selected. The copy belongs to the caller. Nullptr without a menu.
    QMenu* menuForEvent(const QPoint& viewportPos, std::unique_ptr<QMenu>& copyHolder);

    // The last menu shown (tests look at it while it is open).
    QMenu* lastShownMenu() const { return lastShown_; }

    // Makes the next (forward) or the previous marked row that is shown the current and only
    // selected row, going round past the last or the first row. False, and nothing changes, when no
    // shown row is marked.
    bool goToMarked(bool forward);

    // Hides the rows the model's filter leaves out and shows the others.
    void applyRowFilter();

    // Takes the theme's palette again (the shading and selection colours come from it).
    void followThemePalette();

signals:
    void playRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<MessageChannel> channel_;
    QPointer<QMenu> menu_;
    QPointer<QMenu> lastShown_;
};

} // namespace songsieve::ui
