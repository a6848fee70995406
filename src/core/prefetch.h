// SPDX-License-Identifier: MIT
#pragma once
// Asking for memory before it is read. A loop over records that lie all over the heap waits on
// memory far more than it computes; fetching a record a few steps ahead, and the texts reached
// through it a little later, lets the loop find both at hand.

#include "core/track_record.h"

#include <QString>

#include <cstddef>

namespace songsieve {

// How far ahead a loop over records asks for a record, and for the texts the record leads to
// (these are read through the record, so it has to have arrived first).
constexpr size_t kRecordsAhead = 8;
constexpr size_t kTextsAhead = 4;

inline void prefetchRecord(const TrackRecord& record)
{
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (size_t at = 0; at < sizeof(TrackRecord); at += 64)
        __builtin_prefetch(bytes + at);
}

inline void prefetchText(const QString& text) { __builtin_prefetch(text.constData()); }

} // namespace songsieve
