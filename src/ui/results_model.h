// SPDX-License-Identifier: MIT
#pragma once
// The results table's model: a thin view of the controller's data source. It holds no rows of its
// own; every call reads the controller's list through numberOfRowsInTableView and
// tableViewObjectValue, so 100,000 rows cost nothing to load.

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <vector>

namespace songsieve {
class AppController;
}

namespace songsieve::ui {

// Which rows the table shows.
enum class RowFilter { All, Marked, Unmarked };

struct TableColumn {
    QString identifier; // the record key the column shows, or "checkbox", "dtrack"
    QString title;
    int width;
    Qt::Alignment alignment;
};

// The columns of the results table, in their initial order.
const std::vector<TableColumn>& tableColumns();

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1, // the column identifier (header and cells)
        ShowIdRole,                        // the row's "showid" text
        RatingRole,                        // the row's rating, 0 to 5
        DeadTrackRole,                     // true when the cell shows the dead-track image
    };

    explicit ResultsModel(AppController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString identifier(int column) const;
    int columnOf(const QString& identifier) const; // -1 when there is no such column

    // Shows the data source again. The same number of rows: the cells change, the selection stays;
    // another number: the view starts over.
    void reloadData();
    void willRemoveRow(int row);
    void didRemoveRow(int row);

    void setHighlightedColumn(const QString& identifier);
    QString highlightedColumn() const { return highlighted_; }

    // The rows shown: all, the marked or the unmarked ones. While only some are shown, the shading
    // alternates over the groups that are shown, so two shown groups side by side never share a colour.
    void setRowFilter(RowFilter filter);
    RowFilter rowFilter() const { return filter_; }
    bool rowPassesFilter(int row) const;
    bool rowIsMarked(int row) const;

    // The differences view: a cell whose value differs from its group's kept copy is drawn bold in
    // the highlight colour, and says so to assistive technology.
    void setShowsDifferences(bool shown);
    bool showsDifferences() const { return differences_; }
    bool cellDiffers(const QModelIndex& index) const;

private:
    AppController& controller_;
    int shownRows_ = 0;     // the number of rows the views know of
    bool removing_ = false; // between willRemoveRow and didRemoveRow
    QString highlighted_;
    RowFilter filter_ = RowFilter::All;
    bool differences_ = false;
    std::vector<char> shownShade_; // per row while filtered: '1' shaded, '0' not

    void updateShownShading();

    // While a deletion removes rows: a group that loses its last row leaves the groups after it
    // with the wrong shade until they are shaded again.
    bool groupGoes_ = false;
    QTimer shadeAgain_;
    void shadeAgain();
};

} // namespace songsieve::ui
