// SPDX-License-Identifier: MIT
#include "ui/window_layout.h"

#include "core/conversions.h"
#include "platform/settings.h"
#include "ui/desktop_windows.h"
#include "ui/qt_outlets.h"
#include "ui/rb_table_view.h"
#include "ui/results_model.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace songsieve::ui {

namespace {

QRect freeAreaOf(const QWidget* window)
{
    // The window's own screen comes first, then the primary one; the fixed rectangle is for when
    // there is no screen at all. The available geometry leaves out space the desktop reserves,
    // such as a task bar.
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// The texts a column may show at most, to measure it by.
QStringList widestTexts(const QString& identifier)
{
    if (identifier == QLatin1String("time"))
        return {QStringLiteral("8:88:88")};
    if (identifier == QLatin1String("bitrate"))
        return {QStringLiteral("8888")};
    if (identifier == QLatin1String("sizestring"))
        return {QStringLiteral("888.8 MB")};
    if (identifier == QLatin1String("playcount"))
        return {QStringLiteral("8888")};
    if (identifier == QLatin1String("hasartwork"))
        return {QStringLiteral("Yes"), QStringLiteral("No")};
    if (identifier == QLatin1String("kind"))
        return {QStringLiteral("MPEG4"), QStringLiteral("AIFF"), QStringLiteral("FLAC")};
    if (identifier == QLatin1String("dateadded")) {
        // The widest month is not known beforehand, so all twelve are handed over and sizeColumns
        // keeps the largest width.
        QStringList dates; // every month, with the widest day and hour
        for (int month = 1; month <= 12; ++month)
            dates << dateAddedText(QDateTime(QDate(2028, month, 28), QTime(20, 58)));
        return dates;
    }
    // With no sample texts, the width comes from the header's title, or from the special minimums
    // in sizeColumns.
    return {};
}

// These columns hold texts of no foreseeable length, so sizeColumns gives them what the others
// leave over.
bool sharesTheRest(const QString& identifier)
{
    return identifier == QLatin1String("name") || identifier == QLatin1String("artist") ||
           identifier == QLatin1String("album") || identifier == QLatin1String("location");
}

} // namespace

// The share is a fraction of the free area: 0.5 of 1600 by 900 gives 800 by 450, placed 400 and
// 225 pixels from the area's corner. The window's minimum size wins over a smaller share.
void sizeToScreen(QWidget* window, double share)
{
    const QRect area = freeAreaOf(window);
    const QSize size(qMax(window->minimumWidth(), int(area.width() * share)),
                     qMax(window->minimumHeight(), int(area.height() * share)));
    window->resize(size);
    // The frame is not known before the window is shown: the client area is centred.
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// Works in two passes: columns of foreseeable width are measured and set first, then the long-text
// columns divide what is left of the given width.
void sizeColumns(RBTableView* table, int width)
{
    // The table must show a ResultsModel directly; with any other model the widths stay as they
    // are.
    auto* model = qobject_cast<ResultsModel*>(table->model());
    if (!model)
        return;
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(table->font());
    const QStyle* style = table->style();
    // A text cell's own inset on each side, and the style's margin around an item's text.
    const int textMargin = 2 * (3 + style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 4;

    int used = 0;
    std::vector<int> sharing;
    const auto& columns = tableColumns();
    for (int column = 0; column < int(columns.size()); ++column) {
        const QString& id = columns[size_t(column)].identifier;
        if (sharesTheRest(id)) {
            sharing.push_back(column);
            continue;
        }
        // The header's hint is the lower limit, so that the title fits even where the cells need
        // less.
        int w = header->sectionSizeHint(column);
        for (const QString& text : widestTexts(id))
            w = qMax(w, metrics.horizontalAdvance(text) + textMargin);
        // The rating delegate has to be set on the table before this call for its width to count.
        if (id == QLatin1String("rating") && table->itemDelegateForColumn(column))
            w = qMax(w, table->itemDelegateForColumn(column)->sizeHint(QStyleOptionViewItem(), QModelIndex()).width());
        if (id == QLatin1String("checkbox"))
            w = qMax(w, style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table) + 14);
        if (id == QLatin1String("dtrack"))
            w = qMax(w, 26);
        table->setColumnWidth(column, w);
        used += w;
    }

    // Name and Location get more of the rest than Artist and Album.
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // The frames around the table take a few pixels of the window's width.
    const int rest = qMax(0, width - used - scrollBar - 2 * table->frameWidth() - 8);
    // Name and Location weigh 3, Artist and Album 2, which makes 10. A rest of 1000 pixels is
    // divided into 300, 200, 200 and 300.
    int weights = 0;
    for (int column : sharing)
        weights += (model->identifier(column) == QLatin1String("name") ||
                    model->identifier(column) == QLatin1String("location")) ? 3 : 2;
    for (int column : sharing) {
        const int weight = (model->identifier(column) == QLatin1String("name") ||
                            model->identifier(column) == QLatin1String("location")) ? 3 : 2;
        const int title = header->sectionSizeHint(column);
        // The title's width and 70 pixels are lower limits. With a rest of 100 the shares would be
        // 30 and 20, so the limits apply and the columns together become wider than the given
        // width.
        table->setColumnWidth(column, std::max({title, 70, weights ? rest * weight / weights : 0}));
    }
}

void placeBeside(QWidget* dialog, const QWidget* window)
{
    const QRect area = freeAreaOf(window);
    const QRect beside = window->frameGeometry();
    // A dialog not yet laid out may report too small a size, so its size hint is taken where that
    // is larger.
    const QSize size = dialog->frameGeometry().size().expandedTo(dialog->sizeHint());
    const int gap = 8;
    const int areaEnd = area.x() + area.width(); // one past the last column
    int x;
    // Right of the window first, then left, then against the area's right edge. In an area from 0
    // to 1920, a 400 wide dialog beside a 1200 wide window at 100 ends at 1708 and goes right, to
    // 1308. With the window at 500 it would end at 2108, so it goes left, to 92.
    if (beside.x() + beside.width() + gap + size.width() <= areaEnd)
        x = beside.x() + beside.width() + gap;
    else if (beside.x() - gap - size.width() >= area.x())
        x = beside.x() - gap - size.width();
    else
        x = areaEnd - size.width();
    // std::clamp needs an upper limit no lower than the lower one. The inner qMax ensures this for
    // a dialog taller than the area, which then starts at the top.
    const int y = std::clamp(beside.top() + 40, area.top(), qMax(area.top(), area.y() + area.height() - size.height()));
    // A dialog wider than the area keeps its left edge visible.
    dialog->move(qMax(area.left(), x), y);
}

// ---------------------------------------------------------------------------------------------

WindowMemory::WindowMemory(DesktopWindows& windows, Settings& settings)
    : windows_(windows), settings_(settings)
{
    // The filter sees these dialogs being shown and hidden, which is when eventFilter restores and
    // stores their positions.
    for (QDialog* dialog : {windows_.paramWindow(), windows_.markWindow(), windows_.aboutWindow()})
        if (dialog)
            dialog->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowMemory::save);
}

void WindowMemory::restore()
{
    QMainWindow* main = windows_.mainWindow();
    const QByteArray geometry = settings_.mainWindowGeometry();
    // The window comes before the columns, because sizeColumns needs its final width. A state that
    // is missing or refused by Qt falls back to the computed size.
    if (geometry.isEmpty() || !main->restoreGeometry(geometry))
        sizeToScreen(main);
    const QByteArray columns = settings_.tableColumnsState();
    RBTableView* table = windows_.tableview();
    if (columns.isEmpty() || !table->horizontalHeader()->restoreState(columns))
        sizeColumns(table, main->width());
    const QStringList priorities = settings_.markPriorities();
    // With nothing stored, the list keeps the order it already has.
    if (!priorities.isEmpty())
        windows_.priorityList().restoreState(priorities);
}

void WindowMemory::save()
{
    if (QMainWindow* main = windows_.mainWindow())
        settings_.setMainWindowGeometry(main->saveGeometry());
    settings_.setTableColumnsState(windows_.tableview()->horizontalHeader()->saveState());
    settings_.setMarkPriorities(windows_.priorityList().state());
    settings_.sync();
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show) {
        // Positions are stored under the dialog's object name, so the dialogs need distinct names.
        const std::optional<QPoint> saved = settings_.dialogPosition(dialog->objectName());
        QScreen* screen = saved ? QGuiApplication::screenAt(*saved) : nullptr;
        // A stored position counts only if a screen now covers that point, which fails after a
        // monitor is unplugged. The mark window then goes beside the main window; the others are
        // not moved here.
        if (saved && screen)
            dialog->move(*saved);
        else if (dialog == windows_.markWindow())
            placeBeside(dialog, windows_.mainWindow());
    } else if (event->type() == QEvent::Hide) {
        settings_.setDialogPosition(dialog->objectName(), dialog->pos());
        // The priorities are stored when the mark window closes too, not just at quitting.
        if (dialog == windows_.markWindow())
            settings_.setMarkPriorities(windows_.priorityList().state());
        settings_.sync();
    }
    // The event is passed on, so the dialog still handles its own showing and hiding.
    return QObject::eventFilter(watched, event);
}

} // namespace songsieve::ui
