// SPDX-License-Identifier: MIT
#include "ui/results_model.h"

#include "app/app_controller.h"
#include "core/conversions.h"
#include "results/results_table.h"
#include "results/row_differences.h"
#include "core/track_value_number.h"
#include "marking/mark_rules.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace songsieve::ui {

namespace {
// The wait begins with the first removal that empties a group. Later ones do not prolong it, as
// didRemoveRow leaves a running timer alone.
constexpr int kShadeAgainMs = 40;
const QString kCheckbox = QStringLiteral("checkbox");
const QString kDtrack = QStringLiteral("dtrack");
const QString kLocation = QStringLiteral("location");
const QString kRating = QStringLiteral("rating");
const QString kShowid = QStringLiteral("showid");
const QString kKind = QStringLiteral("kind");

} // namespace

// The title in the user's language; the column keeps its English one.
QString columnTitle(const TableColumn& column)
{
    // The English title is the lookup key, so it must match the text marked with QT_TRANSLATE_NOOP
    // below, in the same "ResultsModel" context. The mark and missing-file columns have no title
    // and skip the lookup.
    return column.title.isEmpty() ? QString() : QCoreApplication::translate("ResultsModel", column.title.toUtf8().constData());
}

// A column's place in this list is its number in the model: data, headerData and sizeColumns index
// the list with it. Moving an entry therefore renumbers the columns after it, and a header state
// saved by number then applies to other columns.
const std::vector<TableColumn>& tableColumns()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold
    // references to its entries.
    static const std::vector<TableColumn> columns = {
        {kCheckbox, QString(), 30, Qt::AlignCenter},
        {kDtrack, QString(), 26, Qt::AlignCenter},
        {QStringLiteral("name"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Name")), 240, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("artist"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Artist")), 160, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("album"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Album")), 170, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("time"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Time")), 64, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("bitrate"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Bit Rate")), 68, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("sizestring"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Size")), 76, Qt::AlignRight | Qt::AlignVCenter},
        {kRating, QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Rating")), 88, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("playcount"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Plays")), 56, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("dateadded"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Date Added")), 136, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("hasartwork"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Artwork")), 64, Qt::AlignLeft | Qt::AlignVCenter},
        {kKind, QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Kind")), 56, Qt::AlignLeft | Qt::AlignVCenter},
        // Shown only while a row has a version (names matched loosely): see QtTableView.
        {QStringLiteral("version"), QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Version")), 72, Qt::AlignLeft | Qt::AlignVCenter},
        {kLocation, QStringLiteral(QT_TRANSLATE_NOOP("ResultsModel", "Location")), 320, Qt::AlignLeft | Qt::AlignVCenter},
    };
    return columns;
}

// The row count is taken from the controller at once, so the model answers correctly before the
// first reloadData. The controller is held by reference and must outlive the model.
ResultsModel::ResultsModel(AppController& controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller), shownRows_(controller.numberOfRowsInTableView())
{
    shadeAgain_.setSingleShot(true);
    shadeAgain_.setInterval(kShadeAgainMs);
    connect(&shadeAgain_, &QTimer::timeout, this, &ResultsModel::shadeAgain);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    // The number of rows the table was last told of: rows that arrive in between (a search hands its
    // rows over one by one) show at the next reload.
    return parent.isValid() ? 0 : shownRows_;
}

// A valid parent is a cell, and cells have no children in this flat table.
int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(tableColumns().size());
}

QString ResultsModel::identifier(int column) const
{
    const auto& columns = tableColumns();
    // A number outside the list gives an empty string, which equals none of the identifiers, so
    // callers can compare the result without checking the range first.
    return column >= 0 && size_t(column) < columns.size() ? columns[size_t(column)].identifier : QString();
}

int ResultsModel::columnOf(const QString& id) const
{
    const auto& columns = tableColumns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].identifier == id)
            return int(i);
    return -1;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    // Both counts are checked because they can differ until the next reload. If the views know of
    // 10 rows and the controller now has 8, rows 8 and 9 answer with nothing instead of being
    // looked up.
    if (!index.isValid() || index.row() >= shownRows_ || index.row() >= controller_.numberOfRowsInTableView())
        return QVariant();
    const TableColumn& column = tableColumns()[size_t(index.column())];
    const QString& id = column.identifier;
    switch (role) {
    case IdentifierRole:
        return id;
    case ShowIdRole:
        // While a filter is on, the shade comes from shownShade_, which counts the shown groups;
        // otherwise it is the controller's own "showid" value.
        if (filter_ != RowFilter::All && size_t(index.row()) < shownShade_.size())
            return QString(QChar::fromLatin1(shownShade_[size_t(index.row())]));
        return cellText(controller_.tableViewObjectValue(kShowid, index.row()).value);
    case Qt::AccessibleTextRole:
        if (id == kCheckbox)
            return rowIsMarked(index.row()) ? QStringLiteral("marked") : QStringLiteral("not marked");
        // A missing rating counts as 0, and the value is held between 0 and 5 so that the spoken
        // text stays sensible.
        if (id == kRating)
            return QStringLiteral("%1 of 5 stars")
                .arg(qBound(0, int(integerValue(controller_.tableViewObjectValue(id, index.row()).value).value_or(0)), 5));
        if (id == kDtrack)
            return controller_.tableViewObjectValue(id, index.row()).deadTrackImage ? QStringLiteral("file missing")
                                                                                  : QString();
        // The spoken text is built on the displayed one, so both change together when the
        // DisplayRole case does.
        if (cellDiffers(index))
            return data(index, Qt::DisplayRole).toString() + QStringLiteral(", differs from the kept copy");
        return data(index, Qt::DisplayRole);
    case Qt::FontRole: {
        // A marked row's text is struck through: the copies that a deletion would remove stand out
        // in any theme, without taking the place of the group shading.
        const bool differs = cellDiffers(index);
        // An invalid value lets the view use its ordinary font. A row can be marked and also have
        // differing cells; such a cell is both struck through and bold.
        if (!rowIsMarked(index.row()) && !differs)
            return QVariant();
        QFont font;
        font.setStrikeOut(rowIsMarked(index.row()));
        font.setBold(differs);
        return font;
    }
    case Qt::ForegroundRole:
        if (!cellDiffers(index))
            return QVariant();
        // The palette is read at each call, so the colour follows a change of theme without
        // anything being stored here.
        return QGuiApplication::palette().brush(QPalette::Link);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    case Qt::CheckStateRole:
        // An invalid value here keeps the delegate from drawing a check box in the other columns.
        if (id != kCheckbox)
            return QVariant();
        return integerValue(controller_.tableViewObjectValue(id, index.row()).value).value_or(0) ? Qt::Checked
                                                                                                  : Qt::Unchecked;
    case RatingRole:
        return id == kRating ? int(integerValue(controller_.tableViewObjectValue(id, index.row()).value).value_or(0)) : QVariant();
    case DeadTrackRole:
        return id == kDtrack ? controller_.tableViewObjectValue(id, index.row()).deadTrackImage : false;
    case Qt::ToolTipRole:
        // A track that iTunes cannot tell from another by its persistent ID: its whole row says why
        // it is not deleted.
        if (const auto& rows = controller_.tableDataSource;
            rows && size_t(index.row()) < rows->size() && (*rows)[size_t(index.row())]->pidShared) {
            const QString shared =
                tr("This track's persistent ID is shared by another track: Songsieve will not delete it.");
            if (id == kDtrack && controller_.tableViewObjectValue(id, index.row()).deadTrackImage)
                return tr("The track's file is missing") + QLatin1Char('\n') + shared;
            return shared;
        }
        // A tooltip is otherwise the cell's displayed text. The role is still ToolTipRole in the
        // next case, which tests it where the two must differ.
        [[fallthrough]];
    case Qt::DisplayRole:
        // These three columns have no text of their own: their content is read through
        // CheckStateRole, DeadTrackRole and RatingRole.
        if (id == kCheckbox || id == kDtrack || id == kRating) {
            if (role == Qt::ToolTipRole && id == kDtrack && controller_.tableViewObjectValue(id, index.row()).deadTrackImage)
                return tr("The track's file is missing");
            return QVariant();
        }
        // The kind is worked out from the location rather than asked for under its own key. A
        // location that holds no string, or one without a known kind, leaves the cell empty.
        if (id == kKind) {
            const TrackValue location = controller_.tableViewObjectValue(kLocation, index.row()).value;
            const auto* path = std::get_if<QString>(&location);
            return path ? kindOfLocation(*path).value_or(QString()) : QString();
        }
        if (id == kLocation) {
            // The file here; a location mapped from the library's own computer shows the library's
            // own in its tooltip.
            if (role == Qt::ToolTipRole) {
                // Without a tooltip from the controller, the displayed file name below serves as
                // the tooltip too.
                if (const std::optional<QString> tip = controller_.locationToolTip(index.row()))
                    return *tip;
            }
            // a file name's bytes that are no UTF-8 show as U+FFFD, not as empty boxes
            return displayFileName(cellText(controller_.tableViewObjectValue(id, index.row()).value));
        }
        return cellText(controller_.tableViewObjectValue(id, index.row()).value);
    default:
        return QVariant();
    }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= shownRows_)
        return false;
    const QString id = identifier(index.column());
    if (role == Qt::CheckStateRole && id == kCheckbox) {
        // The value arrives as a Qt::CheckState number. Qt::Checked is 2, so a partial check (1)
        // counts as unmarked, like 0.
        const bool checked = value.toInt() == Qt::Checked;
        controller_.tableViewSetObjectValue(TrackValue(checked), id, index.row());
        return true;
    }
    if (role == Qt::EditRole) {
        // Only the mark is stored; any other edit shows the record's value again.
        controller_.tableViewSetObjectValue(TrackValue(value.toString()), id, index.row());
        return false;
    }
    return false;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows have no headers: a vertical section gets an invalid value for every role.
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= tableColumns().size())
        return QVariant();
    const TableColumn& column = tableColumns()[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        return columnTitle(column);
    case IdentifierRole:
        return column.identifier;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        // The two columns without a title get a description here, for the tooltip and for
        // assistive technology; their DisplayRole stays empty.
        if (column.identifier == kCheckbox)
            return tr("Marked for removal");
        if (column.identifier == kDtrack)
            return tr("File missing");
        return columnTitle(column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    case Qt::FontRole:
        // An empty highlighted_ means that no column is highlighted.
        if (!highlighted_.isEmpty() && column.identifier == highlighted_) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Qt::ItemIsEditable is left out, so the view opens no text editor on a cell. The check box
    // works through its own flag, which makes the delegate call setData with CheckStateRole.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (identifier(index.column()) == kCheckbox)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void ResultsModel::reloadData()
{
    // Between willRemoveRow and didRemoveRow the views are in the middle of a row removal. A reset
    // or a new count at that point would break Qt's begin/end pairing, and didRemoveRow adjusts
    // the count itself.
    if (removing_)
        return;
    const int rows = controller_.numberOfRowsInTableView();
    // The shades are renewed before either signal, because the views read them and the row filter
    // is applied again in response.
    updateShownShading();
    if (rows == shownRows_) {
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        return;
    }
    // The count changes between the two reset calls, so views do not see a new number of rows
    // unannounced.
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
}

// Call this while the row is still in the controller's list, and didRemoveRow once it is gone: the
// test for the group's last row compares the row with its neighbours.
void ResultsModel::willRemoveRow(int row)
{
    // For a row the views do not know of, removing_ stays false, so the matching didRemoveRow does
    // nothing either.
    if (row < 0 || row >= shownRows_)
        return;
    // Set before beginRemoveRows, whose signal can make views ask for data: cellDiffers answers
    // false from here until the removal is over.
    removing_ = true;
    // The last row of its group: the group goes, and the groups after it change their shade.
    const auto& rows = controller_.tableDataSource;
    if (rows && size_t(row) < rows->size()) {
        const QString& gid = (*rows)[size_t(row)]->gid;
        // Rows of a group are taken to lie next to each other. With groups A A B C, removing row 2
        // finds A and C beside it, so group B goes; removing row 0 finds another A, and the group
        // stays.
        const bool samePrevious = row > 0 && (*rows)[size_t(row) - 1]->gid == gid;
        const bool sameNext = size_t(row) + 1 < rows->size() && (*rows)[size_t(row) + 1]->gid == gid;
        groupGoes_ = !samePrevious && !sameNext;
    }
    beginRemoveRows(QModelIndex(), row, row);
}

void ResultsModel::didRemoveRow(int row)
{
    if (!removing_)
        return;
    (void)row;
    // The count and the flag must be right before endRemoveRows, since views ask for the row count
    // again in response.
    --shownRows_;
    removing_ = false;
    // The row's shade is taken out as well, so that the rows after it keep their own shades until
    // shadeAgain runs.
    if (filter_ != RowFilter::All && size_t(row) < shownShade_.size())
        shownShade_.erase(shownShade_.begin() + row);
    endRemoveRows();
    // Shaded again shortly, once for a burst of removals rather than once for each.
    if (groupGoes_ && !shadeAgain_.isActive())
        shadeAgain_.start();
    // Cleared for the next removal; a timer already started still runs.
    groupGoes_ = false;
}

void ResultsModel::shadeAgain()
{
    // Both sources of ShowIdRole are renewed before the views are told: the controller's values,
    // used without a filter, and shownShade_, used with one.
    controller_.realignShowID();
    updateShownShading();
    if (shownRows_ > 0)
        emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1), {Qt::BackgroundRole, ShowIdRole});
}

void ResultsModel::setShowsDifferences(bool shown)
{
    if (differences_ == shown)
        return;
    differences_ = shown;
    // Font, colour and spoken text may change in any cell, so the whole table is announced. The
    // number of rows is unchanged and the selection stays.
    if (shownRows_ > 0)
        emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
}

bool ResultsModel::cellDiffers(const QModelIndex& index) const
{
    const auto& rows = controller_.tableDataSource;
    // During a removal the list and the views' row numbers may be out of step, so no comparison is
    // made. A row beyond the list's end does not differ either.
    if (!differences_ || removing_ || !rows || size_t(index.row()) >= rows->size())
        return false;
    return differsFromKeptCopy(*rows, size_t(index.row()), identifier(index.column()));
}

bool ResultsModel::rowIsMarked(int row) const
{
    const auto& rows = controller_.tableDataSource;
    // A row outside the list, or a missing list, counts as unmarked. Such a row therefore passes
    // the Unmarked filter and fails the Marked one.
    return rows && row >= 0 && size_t(row) < rows->size() && (*rows)[size_t(row)]->checkbox;
}

bool ResultsModel::rowPassesFilter(int row) const
{
    switch (filter_) {
    case RowFilter::All: return true;
    case RowFilter::Marked: return rowIsMarked(row);
    case RowFilter::Unmarked: return !rowIsMarked(row);
    }
    // Each enumerator returns above; a value outside them would show the row.
    return true;
}

// This changes the filter and the shading but hides nothing: the table's applyRowFilter has to
// follow. The filter is stored before the signal because the listeners read rowFilter().
void ResultsModel::setRowFilter(RowFilter filter)
{
    if (filter == filter_)
        return;
    filter_ = filter;
    updateShownShading();
    if (shownRows_ > 0)
        emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
}

void ResultsModel::updateShownShading()
{
    // An empty list stands for "no filter".
    shownShade_.clear();
    if (filter_ == RowFilter::All)
        return;
    // The first shown group is shaded, the next shown one not, and so on; a group of which no row
    // is shown does not count.
    const auto& rows = controller_.tableDataSource;
    // Sized by the controller's list, which may differ from shownRows_ until the next reload; data
    // checks the size before it reads a shade.
    const size_t count = rows ? rows->size() : 0;
    shownShade_.assign(count, '0');
    // Starting from '0' makes the first shown group flip to '1'.
    char flag = '0';
    // Points at a gid inside the list, which does not change during the loop; null until a shown
    // row is met.
    const QString* lastGroup = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!rowPassesFilter(int(i)))
            continue;
        const QString& gid = (*rows)[i]->gid;
        // Compared with the last shown group, not with the row above. For groups A A B C with B
        // hidden, A flips to '1' and C to '0', giving 1 1 0 0, where B's '0' is just the initial
        // value.
        if (!lastGroup || gid != *lastGroup) {
            flag = flag == '0' ? '1' : '0';
            lastGroup = &gid;
        }
        shownShade_[i] = flag;
    }
}

void ResultsModel::setHighlightedColumn(const QString& id)
{
    if (id == highlighted_)
        return;
    highlighted_ = id;
    // All sections are announced, since the column that loses the bold title must be redrawn as
    // well as the one that gains it.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace songsieve::ui
