// SPDX-License-Identifier: MIT
#pragma once
// Asking for memory before it is read. A loop over records that lie all over the heap waits on
// memory far more than it computes; fetching a record a few steps ahead, and the texts reached
// through it a little later, lets the loop find both at hand.
//
// A prefetch instruction is dropped when its page's address translation is not at hand, which for
// records all over the heap it nearly never is (and in a virtual machine finding one is a long walk).
// So the first byte of each record and text is read, a plain load that makes the walk and brings the
// line, and the loads of several records' texts wait together instead of one after the other; the
// record's other lines, on the same page or the next, are then prefetched.

#include "core/track_record.h"

#include <QString>

#include <cstddef>

namespace songsieve {

// How far ahead a loop over records asks for a record, and for the texts the record leads to
// (these are read through the record, so it has to have arrived first).
constexpr size_t kRecordsAhead = 8;
constexpr size_t kTextsAhead = 4;

// Reads a byte at `at`, for the memory to arrive, and nothing else.
inline void touchMemory(const void* at)
{
    asm volatile("" : : "r"(*static_cast<const volatile char*>(at)));
}

inline void prefetchRecord(const TrackRecord& record)
{
    const char* bytes = reinterpret_cast<const char*>(&record);
    touchMemory(bytes);
    for (size_t at = 64; at < sizeof(TrackRecord); at += 64)
        __builtin_prefetch(bytes + at);
}

inline void prefetchText(const QString& text) { touchMemory(text.constData()); }

} // namespace songsieve
