// SPDX-License-Identifier: MIT
#pragma once
// Reaching the marked rows: Next Marked and Previous Marked, and the filter that shows all rows, the
// marked or the unmarked ones.

namespace Ui {
class MainWindow;
}

namespace songsieve::ui {

class ResultsModel;

// Connects the main window's Next/Previous Marked items and its row filter to its table.
void setUpTableNavigation(Ui::MainWindow& window, ResultsModel* model);

} // namespace songsieve::ui
