// SPDX-License-Identifier: MIT
// The colour of each cell: alternating group shades, the selection colours.
#include "support/controller_fixture.h"
#include "results/row_shading.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Checks the colour decision for a table cell, which depends on its column, its group flag, the
// row's selection and whether the window is key. The first test gives the flag by hand for each
// combination. The second takes the flags from the controller's realignment, so it covers the path
// from group numbers to alternating colours. Realignment has to run again after rows are removed,
// before the colours are read.
TEST(RowShading, ColourByCellKindShadeSelectionAndKeyWindow)
{
    using C = CellColour;
    // An empty optional is the expected answer for cells that are not text, here the check box,
    // the rating and the dead-track column.
    const std::optional<bool> notText;
    struct Case { const char* column; const char* showid; bool selected; bool key; std::optional<bool> draws; C colour; };
    // Selection overrides the group shade, and the key state then picks between the two selection
    // colours. The background flag still follows the group: a selected "name" cell with flag "0"
    // expects false beside ActiveSelection. An empty flag counts as white.
    const Case cases[] = {
        {"name", "1", false, true, true, C::Shade},
        {"name", "0", false, true, false, C::White},
        {"checkbox", "0", false, true, notText, C::White},
        {"rating", "0", false, false, notText, C::White},
        {"dtrack", "1", false, true, notText, C::Shade},
        {"name", "1", true, true, true, C::ActiveSelection},
        {"name", "0", true, true, false, C::ActiveSelection},
        {"rating", "1", true, true, notText, C::ActiveSelection},
        {"name", "1", true, false, true, C::InactiveSelection},
        {"checkbox", "0", true, false, notText, C::InactiveSelection},
        {"hasartwork", "3", false, true, true, C::Shade}, // odd counts as shaded
        {"sizestring", "", false, true, false, C::White},
    };
    for (const Case& c : cases) {
        const CellShading s = cellShading(QString::fromLatin1(c.column), QString::fromLatin1(c.showid), c.selected, c.key);
        EXPECT_EQ(s.drawsBackground, c.draws) << c.column << " " << c.showid << " " << c.selected << c.key;
        EXPECT_EQ(s.colour, c.colour) << c.column << " " << c.showid << " " << c.selected << c.key;
    }
    EXPECT_EQ(kShadeColour.red, 237);
    EXPECT_EQ(kShadeColour.green, 243);
    EXPECT_EQ(kShadeColour.blue, 254);
}

TEST(RowShading, GroupsAlternateAfterRealignment)
{
    ControllerFixture f;
    for (int gid : {1, 1, 2, 3, 3})
        f.rows().push_back(rowInGroup(gid));
    f.controller->realignShowID();
    std::vector<CellColour> colours;
    for (const TrackRef& r : f.rows())
        colours.push_back(cellShading(QStringLiteral("rating"), r->showid, false, true).colour);
    using C = CellColour;
    EXPECT_EQ(colours, (std::vector<C>{C::Shade, C::Shade, C::White, C::Shade, C::Shade}));

    // The whole middle group goes: the two left keep alternating.
    f.rows().erase(f.rows().begin() + 2);
    // Groups 1 and 3 are now neighbours and both still hold "1" from the first pass, so they would
    // run together in one shade. Realigning gives the flags 1, 1, 0, 0.
    f.controller->realignShowID();
    colours.clear();
    for (const TrackRef& r : f.rows())
        colours.push_back(cellShading(QStringLiteral("name"), r->showid, false, true).colour);
    EXPECT_EQ(colours, (std::vector<C>{C::Shade, C::Shade, C::White, C::White}));
}

} // namespace
} // namespace songsieve::testing
