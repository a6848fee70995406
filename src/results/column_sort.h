// SPDX-License-Identifier: MIT
#pragma once
// Sorting the results table by a column: the rows are reordered inside each duplicate group only.

#include "core/track_record.h"

#include <QString>
#include <optional>

namespace songsieve {

// What the row comparison reads: the key it compares, whether texts compare by their leading
// integer, and the direction.
struct RowSortState {
    std::optional<QString> sortKey;
    bool sortNumeric = false;
    bool sortAscending = false;
};

// The key a column sorts by, and whether its texts compare as numbers.
QString sortKeyForColumn(const QString& columnIdentifier);
bool sortsNumerically(const QString& columnIdentifier);

// -1 when a comes first, 1 when b does, 0 when they are equal or lie in different groups ("gid"
// texts that differ).
int compareRows(const TrackRecord& a, const TrackRecord& b, const RowSortState& state);

// Sorts each run of rows with the same "gid" text on its own, stably; the runs keep their places.
void sortWithinGroups(TrackList& rows, const RowSortState& state);

} // namespace songsieve
