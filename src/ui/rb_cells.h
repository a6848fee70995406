// SPDX-License-Identifier: MIT
#pragma once
// The cells of the results table, as item delegates. Before each cell is drawn its colour is decided
// for that row (the group shading, the selection and whether the main window is key); the cell then
// paints that colour as its background and draws its content over it.

#include "results/row_shading.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyledItemDelegate>
#include <functional>

namespace songsieve::ui {

// The colours behind the shading decision, all taken from the table's palette: the unshaded rows
// are its Base, the shaded rows its AlternateBase, a selection its Highlight of the active or
// inactive group.
QColor cellColour(CellColour colour, const QPalette& palette);
QColor selectedTextColour(CellColour colour, const QPalette& palette); // the text over a selection

// The results table's palette made from a theme's palette. A light theme's AlternateBase becomes the
// light blue of the group shading (over a white or nearly white Base); a darker theme keeps its own,
// made distinct from Base where the theme gives both the same; an inactive selection that the theme
// does not tell apart from the active one is a paler blend of it.
QPalette resultsTablePalette(const QPalette& theme);

// Answers whether the main window is the key window at the moment of drawing.
using KeyWindowQuery = std::function<bool()>;

// What every cell shares: the decision for the cell about to be drawn and its background colour.
class ShadedCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    ShadedCell(KeyWindowQuery mainWindowIsKey, QObject* parent);

    void setBackgroundColor(const QColor& colour) { backgroundColor_ = colour; }
    QColor backgroundColor() const { return backgroundColor_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The decision for one cell (the same as the painting uses).
    CellShading shadingFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    // Paints the background colour over the whole frame, then the content.
    virtual void drawWithFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                               const CellShading& shading) const;
    virtual void drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                             const CellShading& shading) const = 0;
    void fillBackground(QPainter* painter, const QRect& frame) const;

private:
    KeyWindowQuery mainWindowIsKey_;
    mutable QColor backgroundColor_; // set before every draw
};

// Text columns: a shaded row's cells draw the row's colour; an unshaded row's draw none of their own,
// so the table's background (its palette's Base) or its selection shows through.
class TextCell : public ShadedCell {
    Q_OBJECT
public:
    using ShadedCell::ShadedCell;
    // Where a text too long for its cell loses its characters (the end, by default).
    void setElideMode(Qt::TextElideMode mode) { elideMode_ = mode; }
    Qt::TextElideMode elideMode() const { return elideMode_; }
protected:
    void drawWithFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       const CellShading& shading) const override;
    void drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const CellShading& shading) const override;
private:
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

// The mark column: a check box alone, centred, on the row's colour. A click on the box toggles it.
class CheckBoxCell : public ShadedCell {
    Q_OBJECT
public:
    using ShadedCell::ShadedCell;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QRect boxRect(const QStyleOptionViewItem& option) const;
protected:
    void drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const CellShading& shading) const override;
};

// The rating column: 0 to 5 stars on the row's colour.
class RBLevelIndicatorCell : public ShadedCell {
    Q_OBJECT
public:
    RBLevelIndicatorCell(KeyWindowQuery mainWindowIsKey, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
protected:
    void drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const CellShading& shading) const override;
};

// The dead-track column: the dead-track image for a track whose file is missing, on the row's colour.
class RBImageCell : public ShadedCell {
    Q_OBJECT
public:
    RBImageCell(KeyWindowQuery mainWindowIsKey, QIcon image, QObject* parent);
protected:
    void drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const CellShading& shading) const override;
private:
    QIcon image_;
};

} // namespace songsieve::ui
