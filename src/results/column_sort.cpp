// SPDX-License-Identifier: MIT
#include "results/column_sort.h"

#include "app/app_controller.h"
#include "core/conversions.h"
#include "core/track_value_number.h"
#include "marking/mark_rules.h"

#include <algorithm>

namespace songsieve {

// Turns a click on a column header into a new row order that keeps every row inside its run of
// equal group numbers. The click handler settles the direction, derives the key and the numeric
// flag from the column, and stores them in the controller. sortWithinGroups then sorts the shared
// row list in place, one run at a time, with compareRows deciding each pair, and the table reloads
// from that list. A column and its key can differ, since some columns show one field and sort by
// another.
QString sortKeyForColumn(const QString& columnIdentifier)
{
    if (columnIdentifier == QLatin1String("dateadded"))
        return QStringLiteral("dateaddedv");
    if (columnIdentifier == QLatin1String("time"))
        return QStringLiteral("timev");
    if (columnIdentifier == QLatin1String("sizestring"))
        return QStringLiteral("size");
    return columnIdentifier;
}

bool sortsNumerically(const QString& columnIdentifier)
{
    // As texts "10" comes before "9"; compared as numbers, 9 comes first. The test is on the
    // column's identifier, not its sort key, so the size column has to appear here as
    // "sizestring".
    return columnIdentifier == QLatin1String("rating") || columnIdentifier == QLatin1String("bitrate")
        || columnIdentifier == QLatin1String("playcount") || columnIdentifier == QLatin1String("sizestring");
}

namespace {

template <typename T>
int order(const T& a, const T& b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

// The kind of a's value decides how both are compared.
int compareValues(const TrackValue& a, const TrackValue& b, bool numeric)
{
    if (const auto* text = std::get_if<QString>(&a)) {
        if (numeric)
            return order(readInt64(*text), integerValue(b).value_or(0));
        const auto* other = std::get_if<QString>(&b);
        const int c = QString::compare(*text, other ? *other : QString(), Qt::CaseInsensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (std::holds_alternative<int>(a) || std::holds_alternative<bool>(a)) {
        const std::optional<qint64> other = integerValue(b);
        return other ? order(*integerValue(a), *other) : 0;
    }
    if (const auto* date = std::get_if<QDateTime>(&a)) {
        const auto* other = std::get_if<QDateTime>(&b);
        return other ? order(*date, *other) : 0;
    }
    return 0;
}

} // namespace

int compareRows(const TrackRecord& a, const TrackRecord& b, const RowSortState& state)
{
    if (a.gid != b.gid || !state.sortKey)
        return 0;
    int result;
    if (*state.sortKey == QLatin1String("kind")) {
        // The Kind column shows no field of its own but the location's extension, as the kind rule reads it.
        const int c = QString::compare(kindOfLocation(a.location).value_or(QString()),
                                       kindOfLocation(b.location).value_or(QString()), Qt::CaseInsensitive);
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        result = compareValues(a.value(*state.sortKey), b.value(*state.sortKey), state.sortNumeric);
    }
    // Only the sign turns for a descending sort. Ties stay 0, so the stable sort leaves tied rows
    // in their current order in both directions.
    return state.sortAscending ? result : -result;
}

void sortWithinGroups(TrackList& rows, const RowSortState& state)
{
    auto runStart = rows.begin();
    while (runStart != rows.end()) {
        const QString& gid = (*runStart)->gid;
        // A run ends at the first row with another gid text, so the gids 1, 1, 2, 1 make three
        // runs and the last row is not joined to the first two.
        auto runEnd = std::find_if(runStart, rows.end(), [&](const TrackRef& row) { return row->gid != gid; });
        std::stable_sort(runStart, runEnd,
                         [&](const TrackRef& a, const TrackRef& b) { return compareRows(*a, *b, state) < 0; });
        runStart = runEnd;
    }
}

void AppController::tableViewDidClickTableColumn(const QString& columnIdentifier)
{
    // The first click on a column sorts ascending and a repeated click flips the direction. The
    // old column's indicator must be cleared before sortColumn is overwritten below, because its
    // identifier is lost then.
    if (sortColumn != columnIdentifier) {
        sortAscending = true;
        if (sortColumn && tableview)
            tableview->setSortIndicator(*sortColumn, SortIndicator::None);
    } else {
        sortAscending = !sortAscending;
    }
    sortColumn = columnIdentifier;
    if (tableview) {
        tableview->setSortIndicator(columnIdentifier, sortAscending ? SortIndicator::Ascending : SortIndicator::Descending);
        tableview->setHighlightedColumn(columnIdentifier);
    }
    sortNumeric = sortsNumerically(columnIdentifier);
    sortKey = sortKeyForColumn(columnIdentifier);
    if (tableDataSource)
        sortWithinGroups(*tableDataSource, RowSortState{sortKey, sortNumeric, sortAscending});
    if (tableview)
        tableview->reloadData();
}

} // namespace songsieve
