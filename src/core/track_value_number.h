// SPDX-License-Identifier: MIT
#pragma once
// A row value read as a whole number, the one reading the table, the sorting and the mark rules share.

#include "core/conversions.h"
#include "core/track_record.h"

#include <optional>

namespace songsieve {

// Numbers as they are, booleans as 1 and 0, texts by their leading integer within 64 bits (a size
// of 2 GiB and more is a text); none for dates and for values that are not set.
inline std::optional<qint64> integerValue(const TrackValue& value)
{
    if (const auto* number = std::get_if<int>(&value))
        return *number;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? 1 : 0;
    if (const auto* text = std::get_if<QString>(&value))
        return readInt64(*text);
    return std::nullopt;
}

} // namespace songsieve
