// SPDX-License-Identifier: MIT
#include "results/row_differences.h"

#include "core/conversions.h"
#include "marking/mark_rules.h"

namespace songsieve {

namespace {

// Finds the copy a group keeps and compares another row's cell with it. Neighbouring rows form a
// group while their gid values read as the same number, so rows must already be ordered by group.
bool sameGroup(const TrackRecord& a, const TrackRecord& b) { return readInt(a.gid) == readInt(b.gid); }

// The value a column shows, for the comparison: "kind" is the location's kind.
TrackValue shownValue(const TrackRecord& r, const QString& column)
{
    if (column == QLatin1String("kind"))
        return kindOfLocation(r.location).value_or(QString());
    return r.value(column);
}

} // namespace

size_t keptRowOfGroup(const TrackList& rows, size_t row)
{
    size_t first = row;
    while (first > 0 && sameGroup(*rows[first - 1], *rows[row]))
        --first;
    // Searches forward from the group's start, so an unmarked row before the given one wins too:
    // with marks yes, no, no the second row is kept.
    for (size_t i = first; i < rows.size() && sameGroup(*rows[i], *rows[row]); ++i)
        if (!rows[i]->checkbox)
            return i;
    return first;
}

bool differsFromKeptCopy(const TrackList& rows, size_t row, const QString& column)
{
    // Must precede keptRowOfGroup, which indexes the row unchecked.
    if (row >= rows.size())
        return false;
    static const QStringList notValues = {"checkbox", "dtrack", "gid", "showid", "pid"};
    if (notValues.contains(column))
        return false;
    const size_t kept = keptRowOfGroup(rows, row);
    return kept != row && shownValue(*rows[row], column) != shownValue(*rows[kept], column);
}

} // namespace songsieve
