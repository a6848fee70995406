// SPDX-License-Identifier: MIT
#pragma once
// The results table's own rules, kept apart from the widget so that they can be checked alone.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace songsieve {

class AppController;

// A right-click on the table: the row under the pointer (-1 for none) and the selection before it.
struct ContextMenuDecision {
    std::vector<int> selection; // the selection afterwards, ascending
    bool selectionChanged = false;
    bool menuEnabled = false;   // false: show a copy of the menu with every item disabled
};

// A row under the pointer that is not selected becomes the only selected row; anywhere else the
// selection stays. The menu is enabled when a row is selected afterwards.
ContextMenuDecision contextMenuDecision(int rowUnderPointer, const std::vector<int>& selection);

// Whether a key, by its characters with the modifier keys ignored, is the space bar (which marks
// and unmarks the selected rows instead of reaching the table's own key handling).
inline bool isSpacebarKey(QStringView charactersIgnoringModifiers)
{
    return !charactersIgnoringModifiers.isEmpty() && charactersIgnoringModifiers.front() == u' ';
}

// The "location" of the table's current row (the one selected last); none when no row is current.
std::optional<QString> currentRowLocation(const AppController& controller);

} // namespace songsieve
