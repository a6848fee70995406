// SPDX-License-Identifier: MIT
#include "ui/rb_cells.h"

#include "ui/results_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtMath>

namespace songsieve::ui {

namespace {

// Draws the results table's cells and builds the palette they draw with. For each cell,
// ShadedCell::paint asks cellShading for a decision, stores the matching palette colour in
// backgroundColor_ and calls the virtual drawWithFrame, which fills the background before
// drawContent puts text, a check box, stars or an icon over it. That order matters: the colour is
// state shared by all cells of one delegate, so it has to be set before each fill.
// resultsTablePalette supplies the colours cellColour later looks up, so shading and selection
// follow the theme.
QColor blend(const QColor& a, const QColor& b, qreal towardsB)
{
    // Each channel moves linearly from a to b: 0 gives a, 1 gives b. For x = 0, y = 255 and a
    // weight of 0.12 the result is qRound(30.6) = 31. Alpha is not carried over, so the result is
    // opaque.
    const auto mix = [towardsB](int x, int y) { return qRound(x + (y - x) * towardsB); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

bool isLight(const QColor& colour) { return colour.lightness() >= 128; }

} // namespace

QColor cellColour(CellColour colour, const QPalette& palette)
{
    // Only the inactive selection reads the Inactive group. The plain and shaded rows stay with
    // Active, so they keep their colours when the window loses focus.
    switch (colour) {
    case CellColour::Shade: return palette.color(QPalette::Active, QPalette::AlternateBase);
    case CellColour::White: return palette.color(QPalette::Active, QPalette::Base);
    case CellColour::ActiveSelection: return palette.color(QPalette::Active, QPalette::Highlight);
    case CellColour::InactiveSelection: return palette.color(QPalette::Inactive, QPalette::Highlight);
    }
    // Reached only by a value outside the four enumerators; it is then treated as an unshaded row.
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor selectedTextColour(CellColour colour, const QPalette& palette)
{
    // Must pair with cellColour: text and highlight come from the same colour group, or the text
    // could lose its contrast with the selection behind it.
    return colour == CellColour::InactiveSelection ? palette.color(QPalette::Inactive, QPalette::HighlightedText)
                                                   : palette.color(QPalette::Active, QPalette::HighlightedText);
}

QPalette resultsTablePalette(const QPalette& theme)
{
    // Every colour set on its own: the table keeps these when the application's palette resolves.
    QPalette palette;
    for (int group = 0; group < int(QPalette::NColorGroups); ++group)
        for (int role = 0; role < int(QPalette::NColorRoles); ++role)
            palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                             theme.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    // The inputs are read from the theme, not from the palette being filled, so no later step
    // works from a colour an earlier one has changed.
    const QColor base = theme.color(QPalette::Active, QPalette::Base);
    const QColor text = theme.color(QPalette::Active, QPalette::Text);
    QColor shade = theme.color(QPalette::Active, QPalette::AlternateBase);
    // A Base of lightness 250 takes the fixed shade whatever the theme's AlternateBase is. With a
    // Base of 30, an AlternateBase of 35 differs by only 5 and is replaced by Base moved 22
    // percent towards Highlight, while one of 45 differs by 15 and is kept.
    if (base.lightness() > 235)
        shade = QColor(kShadeColour.red, kShadeColour.green, kShadeColour.blue);
    else if (qAbs(shade.lightness() - base.lightness()) < 8)
        shade = blend(base, theme.color(QPalette::Active, QPalette::Highlight), isLight(base) ? 0.12 : 0.22);
    // The Disabled group keeps the theme's own AlternateBase; cellColour does not read it.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::AlternateBase, shade);

    const QColor active = theme.color(QPalette::Active, QPalette::Highlight);
    // Without this a selection would look the same whether or not the main window is key. The
    // highlight moves 55 percent towards Base, so a channel of 0 against a Base of 255 becomes
    // 140. HighlightedText was chosen for the full highlight, so the paler one takes the ordinary
    // text colour instead.
    if (theme.color(QPalette::Inactive, QPalette::Highlight) == active) {
        palette.setColor(QPalette::Inactive, QPalette::Highlight, blend(active, base, 0.55));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    }
    return palette;
}

static bool isSelection(CellColour colour)
{
    return colour == CellColour::ActiveSelection || colour == CellColour::InactiveSelection;
}

// ---------------------------------------------------------------------------------------------

ShadedCell::ShadedCell(KeyWindowQuery mainWindowIsKey, QObject* parent)
    : QStyledItemDelegate(parent), mainWindowIsKey_(std::move(mainWindowIsKey))
{
}

CellShading ShadedCell::shadingFor(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString identifier = index.data(ResultsModel::IdentifierRole).toString();
    const QString showid = index.data(ResultsModel::ShowIdRole).toString();
    // The selection is taken from the view's option, so it has to be read before any state flags
    // are cleared for the style, as TextCell does on its own copy.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Asked again for every cell, so a repaint is enough to pick up a change of key window. With
    // no query set, the window counts as key.
    const bool key = mainWindowIsKey_ ? mainWindowIsKey_() : true;
    return cellShading(identifier, showid, selected, key);
}

void ShadedCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CellShading shading = shadingFor(option, index);
    // The member is overwritten here on every draw, so a colour given through setBackgroundColor
    // does not survive the next paint.
    backgroundColor_ = cellColour(shading.colour, option.palette);
    drawWithFrame(painter, option, index, shading);
}

void ShadedCell::fillBackground(QPainter* painter, const QRect& frame) const
{
    // An invalid colour means no fill: what is already painted under the cell stays visible.
    if (backgroundColor_.isValid())
        painter->fillRect(frame, backgroundColor_);
}

void ShadedCell::drawWithFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                               const CellShading& shading) const
{
    fillBackground(painter, option.rect);
    drawContent(painter, option, index, shading);
}

// ---------------------------------------------------------------------------------------------

void TextCell::drawWithFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                             const CellShading& shading) const
{
    // An unset drawsBackground counts as true, so only an explicit false leaves the cell without
    // its own fill.
    if (shading.drawsBackground.value_or(true)) {
        fillBackground(painter, option.rect);
    } else if (isSelection(shading.colour)) {
        // No background of its own: the table's selection highlight shows through, in the same colour.
        painter->fillRect(option.rect, cellColour(shading.colour, option.palette));
    }
    drawContent(painter, option, index, shading);
}

void TextCell::drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                           const CellShading& shading) const
{
    // Work on a copy: initStyleOption fills in the index's text, font and colours, and the changes
    // below must not reach the caller's option.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background is painted already; the style draws the text alone.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    // Has to follow initStyleOption, which sets this brush from the model's background role; the
    // style would then paint it over the row's colour.
    opt.backgroundBrush = Qt::NoBrush;
    opt.textElideMode = elideMode_;
    // Unselected text reads opt.palette, where initStyleOption has put any foreground colour the
    // model gives. Selected text reads the untouched option.palette, so the model's colour cannot
    // override the selection's.
    const QColor text = isSelection(shading.colour) ? selectedTextColour(shading.colour, option.palette)
                                                     : opt.palette.color(QPalette::Active, QPalette::Text);
    // Set for every colour group, so the style finds this colour whichever group it picks.
    opt.palette.setColor(QPalette::Text, text);
    // Insets the text alone by 3 pixels a side, so a 100 pixel cell leaves 94 for it; the
    // background was filled over the full option.rect.
    opt.rect.adjust(3, 0, -3, 0);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

// ---------------------------------------------------------------------------------------------

QRect CheckBoxCell::boxRect(const QStyleOptionViewItem& option) const
{
    const QWidget* widget = option.widget;
    // An option without a widget falls back to the application's style, so the cell can also be
    // measured and drawn outside a view.
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
    QRect box(0, 0, w, h);
    box.moveCenter(option.rect.center());
    return box;
}

void CheckBoxCell::drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                               const CellShading&) const
{
    QStyleOptionButton box;
    box.rect = boxRect(option);
    // The box is built from a fresh option, so the row's selected, focused or inactive state does
    // not alter how it looks.
    box.state = QStyle::State_Enabled | QStyle::State_Active;
    // Only Qt::Checked shows a tick; a missing or partially checked value draws as an empty box.
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    box.palette = option.palette;
    if (!isLight(option.palette.color(QPalette::Base))) {
        // A dark theme: styles draw the box's edge from the window colour, which a dark row swallows.
        box.palette.setColor(QPalette::Window, blend(option.palette.color(QPalette::Base),
                                                     option.palette.color(QPalette::Text), 0.6));
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

bool CheckBoxCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    // An item that is not checkable leaves the event to the view's own handling.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // The second click of a double click toggles on its release; the press itself does nothing.
        return option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The test is against the cell's rectangle, not boxRect, so a release anywhere in the cell
        // counts. Other buttons change nothing, which leaves the right button to the context menu.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The new value goes through the model and the cell keeps no state of its own; the next
        // paint reads it back from CheckStateRole. A partially checked item becomes checked.
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

static QPainterPath starPath(const QPointF& centre, qreal outer)
{
    // Ten points alternate between the outer radius and 0.45 of it: for an outer radius of 6.5 the
    // notches lie at 2.925.
    const qreal inner = outer * 0.45;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0) ? outer : inner;
        // Starts at -90 degrees, which is straight up since y grows downwards, so even steps are
        // tips and odd ones notches: tip at -90, notch at -54, tip at -18.
        const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
        const QPointF p(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

RBLevelIndicatorCell::RBLevelIndicatorCell(KeyWindowQuery mainWindowIsKey, QObject* parent)
    : ShadedCell(std::move(mainWindowIsKey), parent)
{
    // Replaced before every row is drawn.
    setBackgroundColor(QColor(Qt::red));
}

QSize RBLevelIndicatorCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = ShadedCell::sizeHint(option, index);
    // Asks for at least 82 pixels of width and leaves the height as it was. At full size the stars
    // are 13 wide and 14.5 apart, so the last one ends 6 + 4 * 14.5 + 13 = 77 pixels from the left
    // edge.
    return size.expandedTo(QSize(5 * 14 + 12, 0));
}

void RBLevelIndicatorCell::drawContent(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index, const CellShading& shading) const
{
    // A missing rating reads as 0, and values outside the range are clamped: 7 draws five stars,
    // -1 none.
    const int stars = qBound(0, index.data(ResultsModel::RatingRole).toInt(), 5);
    // Stars shrink with the row: a height of 20 gives the full 13, a height of 16 gives 11.
    const qreal size = qMin<qreal>(13.0, option.rect.height() - 5);
    const qreal step = size + 1.5;
    const QColor filled = isSelection(shading.colour) ? selectedTextColour(shading.colour, option.palette)
                                                      : option.palette.color(QPalette::Active, QPalette::Text);
    QColor dot = filled;
    dot.setAlphaF(0.35);

    // The painter is shared with the cells drawn next, so the hint, pen and brush set here have to
    // be undone by the restore below.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal y = option.rect.center().y() + 0.5;
    qreal x = option.rect.left() + 6 + size / 2;
    for (int i = 0; i < 5; ++i, x += step) {
        if (i < stars) {
            painter->setBrush(filled);
            painter->drawPath(starPath(QPointF(x, y), size / 2));
        } else {
            painter->setBrush(dot);
            painter->drawEllipse(QPointF(x, y), 1.3, 1.3);
        }
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

RBImageCell::RBImageCell(KeyWindowQuery mainWindowIsKey, QIcon image, QObject* parent)
    : ShadedCell(std::move(mainWindowIsKey), parent), image_(std::move(image))
{
}

void RBImageCell::drawContent(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                              const CellShading&) const
{
    // Returning here leaves just the row's colour, which drawWithFrame has already filled.
    if (!index.data(ResultsModel::DeadTrackRole).toBool() || image_.isNull())
        return;
    QRect target(0, 0, 16, 16);
    target.moveCenter(option.rect.center());
    image_.paint(painter, target, Qt::AlignCenter);
}

} // namespace songsieve::ui
