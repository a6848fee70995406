// SPDX-License-Identifier: MIT
// The result rows when the controller goes: freed with it, or kept to the end of the process by a
// program that ends with its search.
#include "support/controller_fixture.h"

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

TEST(RecordsAtExit, TheRowsGoWithTheControllerUnlessKeptToTheProcessEnd)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        ControllerFixture fixture;
        fixture.controller->recordsKeptToProcessEnd = kept;
        const TrackRef row = rowInGroup(1);
        const std::weak_ptr<TrackRecord> watched = row;
        fixture.rows().push_back(row);
        const std::weak_ptr<TrackList> table = fixture.controller->tableDataSource;
        fixture.controller.reset();
        // The controller's table is emptied as it goes, unless it is kept whole.
        EXPECT_EQ(table.expired(), !kept);
        EXPECT_EQ(watched.use_count(), kept ? 2 : 1); // this test's reference, and the kept table's
    }
}

} // namespace
} // namespace songsieve::testing
