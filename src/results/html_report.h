// SPDX-License-Identifier: MIT
#pragma once
// The result rows as one self-contained HTML page (no script, no file or address outside it): the
// groups shaded as the table shades them, each group's kept copy named, the marked copies struck
// through, and the totals. The page is well-formed XML as well, so it can be read back.

#include "core/track_record.h"

#include <QByteArray>

namespace songsieve {

QByteArray htmlReport(const TrackList& rows, bool withVersion = false);

} // namespace songsieve
