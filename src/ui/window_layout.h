// SPDX-License-Identifier: MIT
#pragma once
// Where the desktop program's windows open and how wide the results table's columns are: a first
// window sized to the screen, columns sized to what they show with the long texts sharing the rest,
// the Auto-mark window beside the main window, and all of it remembered in the settings.

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class QDialog;

namespace songsieve {
class Settings;
}

namespace songsieve::ui {

class DesktopWindows;
class RBTableView;

// The share of the screen's free area that a first main window takes, in each direction.
inline constexpr double kFirstWindowShare = 0.8;

// Sizes a window to that share of its screen's free area and centres it there.
void sizeToScreen(QWidget* window, double share = kFirstWindowShare);

// Columns that show short values (marks, times, sizes, ratings, dates, kinds) as wide as their
// widest value or title at the table's font; Name, Artist, Album and Location share what is left of
// width, the table's whole width.
void sizeColumns(RBTableView* table, int width);

// Places a dialog beside a window on its screen: to its right where there is room, else to its left,
// else along the screen's right edge, over as little of the window as can be.
void placeBeside(QWidget* dialog, const QWidget* window);

// Restores the windows' places and the table's columns from the settings, or lays them out for a
// first run; saves them again when a dialog closes and when the program quits.
class WindowMemory : public QObject {
    Q_OBJECT
public:
    WindowMemory(DesktopWindows& windows, Settings& settings);

    void restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopWindows& windows_;
    Settings& settings_;
};

} // namespace songsieve::ui
