// SPDX-License-Identifier: MIT
// Show in Finder, the space bar and the context-menu rule of the results table.
#include "results/table_interactions.h"

#include "app/app_controller.h"

#include <algorithm>

namespace songsieve {

// Applies the table's rules for right-clicks, revealing a file and the space bar. Each works from
// the current selection; those that reach into the row list first check row numbers against its
// size, since the selection is held by the widget and the rows by the data source.
ContextMenuDecision contextMenuDecision(int rowUnderPointer, const std::vector<int>& selection)
{
    ContextMenuDecision decision;
    decision.selection = selection;
    // The binary search below needs ascending order.
    std::sort(decision.selection.begin(), decision.selection.end());
    const bool onRow = rowUnderPointer >= 0;
    if (onRow && !std::binary_search(decision.selection.begin(), decision.selection.end(), rowUnderPointer)) {
        decision.selection = {rowUnderPointer};
        decision.selectionChanged = true;
    }
    decision.menuEnabled = !decision.selection.empty();
    return decision;
}

std::optional<QString> currentRowLocation(const AppController& c)
{
    if (!c.tableview || !c.tableDataSource)
        return std::nullopt;
    const int row = c.tableview->selectedRow();
    // A negative row means no current row.
    if (row < 0 || size_t(row) >= c.tableDataSource->size())
        return std::nullopt;
    return (*c.tableDataSource)[size_t(row)]->location;
}

void AppController::showinFinderMenuClick()
{
    const std::optional<QString> location = currentRowLocation(*this);
    if (!location || !platform.workspace)
        return;
    (void)platform.workspace->revealFile(*location);
}

void AppController::tableviewSpacebar()
{
    if (tableview && tableDataSource) {
        TrackList& rows = *tableDataSource;
        std::vector<int> selected = tableview->selectedRowIndexes();
        // Drops numbers outside the list before rows are indexed with them.
        selected.erase(std::remove_if(selected.begin(), selected.end(),
                                      [&](int row) { return row < 0 || size_t(row) >= rows.size(); }),
                       selected.end());
        std::sort(selected.begin(), selected.end());
        // One unmarked row is enough to mark the whole selection; only a fully marked one is
        // unmarked. Marks yes, no, yes become all yes, and the next press clears all three.
        const bool anyUnmarked =
            std::any_of(selected.begin(), selected.end(), [&](int row) { return !rows[size_t(row)]->checkbox; });
        for (int row : selected)
            rows[size_t(row)]->checkbox = anyUnmarked;
        tableview->reloadData();
    }
    // Runs even when there is no table or data source.
    setStatusLabel();
}

} // namespace songsieve
