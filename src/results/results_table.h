// SPDX-License-Identifier: MIT
#pragma once
// The row operations behind the results table, over a plain row list.

#include "core/track_record.h"

namespace songsieve {

// Rewrites "showid" of every row: "1" for the rows of the first group, "0" for the second, "1" for
// the third and so on; a change of the "gid" number from one row to the next starts a new group.
void realignShowIDs(TrackList& rows);

// The number of rows whose "checkbox" is set.
int countCheckedRows(const TrackList& rows);

// A value as a cell of the table shows it: texts as they are, numbers in decimal, booleans as
// "Yes" and "No", dates as the Date Added column writes them; nothing for no value.
QString cellText(const TrackValue& value);

} // namespace songsieve
