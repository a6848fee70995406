// SPDX-License-Identifier: MIT
#pragma once
// The differences view: which cells of a row differ from its group's kept copy, so that a user sees
// at a glance why copies differ.

#include "core/track_record.h"

#include <QString>
#include <optional>

namespace songsieve {

// The kept copy of the group that holds the row: the group's first unmarked row, or its first row
// when every row is marked. A group is a run of adjacent rows with the same "gid".
size_t keptRowOfGroup(const TrackList& rows, size_t row);

// Whether the row's value in the column differs from the kept copy's; never for the kept copy
// itself, nor for the columns that are no value of the track ("checkbox", "dtrack", "gid",
// "showid", "pid").
bool differsFromKeptCopy(const TrackList& rows, size_t row, const QString& column);

} // namespace songsieve
