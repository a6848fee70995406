// SPDX-License-Identifier: MIT
#include "results/row_shading.h"

#include "core/conversions.h"

namespace songsieve {

// Picks a cell's colours from its column, the parity of showid and the selection. Selection
// replaces only the colour: a text cell's drawsBackground still follows the shading, and for the
// three excluded columns it stays unset.
CellShading cellShading(const QString& columnIdentifier, const QString& showid, bool rowSelected,
                        bool mainWindowIsKey)
{
    const bool textCell = columnIdentifier != QLatin1String("checkbox") && columnIdentifier != QLatin1String("rating")
        && columnIdentifier != QLatin1String("dtrack");
    const bool shaded = readInt(showid) % 2 != 0;

    CellShading shading;
    if (textCell)
        shading.drawsBackground = shaded;
    if (rowSelected)
        shading.colour = mainWindowIsKey ? CellColour::ActiveSelection : CellColour::InactiveSelection;
    else
        shading.colour = shaded ? CellColour::Shade : CellColour::White;
    return shading;
}

} // namespace songsieve
