// SPDX-License-Identifier: MIT
#pragma once
// The colour of a results-table cell: every other duplicate group is shaded light blue, the groups
// between them are white, and a selected row takes the selection colour of its window's state.

#include <QString>
#include <optional>

namespace songsieve {

enum class CellColour {
    Shade,             // kShadeColour
    White,
    ActiveSelection,   // a selected row while the main window is key
    InactiveSelection, // a selected row while another window is key
};

struct Rgb {
    int red, green, blue; // 0 to 255, fully opaque
};
inline constexpr Rgb kShadeColour{237, 243, 254};

struct CellShading {
    // For text cells: whether the cell draws its own background. None for the check-box, star and
    // dead-track cells, which always paint their background colour.
    std::optional<bool> drawsBackground;
    CellColour colour = CellColour::White; // every cell gets it as its background colour
};

// Decided again for every cell each time it is drawn; "showid" is the row's shading flag.
CellShading cellShading(const QString& columnIdentifier, const QString& showid, bool rowSelected,
                        bool mainWindowIsKey);

} // namespace songsieve
