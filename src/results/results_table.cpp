// SPDX-License-Identifier: MIT
// The results table's data source: rows, cell values, the check-box edit, shading flags, status line.
#include "results/results_table.h"

#include "app/app_controller.h"
#include "core/conversions.h"

namespace songsieve {

// Feeds the results table from the shared row list and keeps what depends on it in step. Cells are
// read straight from the track records, and a tick is written back to the record, after which the
// status line is counted again and the table reloads. Shading is stored per row as a flag that
// flips wherever the group number changes, so it has to be set again whenever groups are removed
// or moved. Row numbers from the view are checked against the list before use, and a list that is
// not there counts as empty.
void realignShowIDs(TrackList& rows)
{
    int flag = 0;
    int group = -1;
    bool first = true;
    // The row count is read on every step: nothing here may keep a stale length.
    for (size_t i = 0; i < rows.size(); ++i) {
        TrackRecord& row = *rows[i];
        const int gid = readInt(row.gid);
        // The separate first flag makes the opening row start a group even if its number equals
        // the initial -1. The flip happens before the row is written, so the gids 1, 1, 2 give
        // "1", "1", "0".
        if (first || gid != group) {
            group = gid;
            flag = 1 - flag;
            first = false;
        }
        row.showid = flag ? QStringLiteral("1") : QStringLiteral("0");
    }
}

int countCheckedRows(const TrackList& rows)
{
    int count = 0;
    for (size_t i = rows.size(); i > 0; --i) {
        if (rows[i - 1]->checkbox)
            ++count;
    }
    return count;
}

namespace {

bool rowExists(const std::shared_ptr<TrackList>& rows, int row)
{
    return rows && row >= 0 && size_t(row) < rows->size();
}

// A check-box cell's new state: a number (non-zero when ticked), a boolean, or a text holding one.
bool checkedState(const TrackValue& value)
{
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    if (const auto* number = std::get_if<int>(&value))
        return *number != 0;
    // The texts "1" and "0" give ticked and unticked. A kind of value not handled here, such as a
    // date, counts as unticked.
    if (const auto* text = std::get_if<QString>(&value))
        return readInt(*text) != 0;
    return false;
}

} // namespace

int AppController::numberOfRowsInTableView() const { return tableDataSource ? int(tableDataSource->size()) : 0; }

CellValue AppController::tableViewObjectValue(const QString& columnIdentifier, int row) const
{
    // A row outside the list gives this cell as it is, with nothing filled in.
    CellValue cell;
    if (!rowExists(tableDataSource, row))
        return cell;
    const TrackRecord& record = *(*tableDataSource)[size_t(row)];
    // The dead-track column sets only the image flag and leaves the cell's value unset. Artwork is
    // put into words here, while the remaining columns pass on the record's value in its own type.
    if (columnIdentifier == QLatin1String("dtrack"))
        cell.deadTrackImage = record.isdead;
    else if (columnIdentifier == QLatin1String("hasartwork"))
        cell.value = record.hasartwork ? QStringLiteral("Yes") : QStringLiteral("No");
    else
        cell.value = record.value(columnIdentifier); // "checkbox", "rating" and the text columns
    return cell;
}

std::optional<QString> AppController::locationToolTip(int row) const
{
    if (!rowExists(tableDataSource, row))
        return std::nullopt;
    const TrackRecord& record = *(*tableDataSource)[size_t(row)];
    // Without a recorded library location there is no tip at all, so the note on letter case
    // appears only as a second line below that location.
    if (record.libraryLocation.isEmpty())
        return std::nullopt;
    QString tip = ownText(QT_TRANSLATE_NOOP("AppController", "In the library: %1"))
                      .arg(displayFileName(record.libraryLocation));
    if (record.locationCaseDiffered)
        tip += QLatin1Char('\n') +
               ownText(QT_TRANSLATE_NOOP("AppController", "The file's name on this computer differs in letter case."));
    return tip;
}

void AppController::tableViewSetObjectValue(const TrackValue& value, const QString& columnIdentifier, int row)
{
    // The check box is the only column that takes an edit. The table reloads even when the edit is
    // ignored, so the view goes back to showing what the record holds.
    if (columnIdentifier == QLatin1String("checkbox") && rowExists(tableDataSource, row)) {
        (*tableDataSource)[size_t(row)]->checkbox = checkedState(value);
        setStatusLabel();
    }
    if (tableview)
        tableview->reloadData();
}

void AppController::realignShowID()
{
    if (!tableDataSource || tableDataSource->empty())
        return;
    realignShowIDs(*tableDataSource);
}

int AppController::getCheckedCount() const { return tableDataSource ? countCheckedRows(*tableDataSource) : 0; }

void AppController::setStatusLabel()
{
    // Both counts are taken afresh from the rows, so this must run after a change to the ticks or
    // the list, not before it.
    const int marked = getCheckedCount();
    const int rows = numberOfRowsInTableView();
    QString text;
    // With nothing marked, twelve rows read "12 songs" and deleting is disabled; with no rows the
    // label is hidden and auto-marking is disabled too.
    if (marked < 1) {
        if (deleteButton)
            deleteButton->setEnabled(false);
        if (rows > 0) {
            if (statusBottomLabel)
                statusBottomLabel->setHidden(false);
            if (autoMarkButton)
                autoMarkButton->setEnabled(true);
            text = QString::asprintf("%d songs", rows);
        } else {
            if (autoMarkButton)
                autoMarkButton->setEnabled(false);
            if (statusBottomLabel)
                statusBottomLabel->setHidden(true);
        }
    } else {
        // Marked rows imply a list that is not empty. Only the delete button changes here: the
        // label's visibility and the auto-mark button stay as an earlier call left them.
        if (deleteButton)
            deleteButton->setEnabled(true);
        text = QString::asprintf("%d of %d marked", marked, rows);
    }
    // For an empty list the label keeps its old text, which does not show because the label was
    // hidden above.
    if (rows > 0 && statusBottomLabel)
        statusBottomLabel->setText(text);
}

// Gives a value as plain text whatever type it holds: 3 becomes "3", true becomes "Yes", and a
// value of none of these kinds becomes an empty string, so callers need no check of their own.
QString cellText(const TrackValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<int>(&value))
        return QString::number(*number);
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("Yes") : QStringLiteral("No");
    if (const auto* date = std::get_if<QDateTime>(&value))
        return dateAddedText(*date);
    return QString();
}

} // namespace songsieve
