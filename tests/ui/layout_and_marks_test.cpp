// SPDX-License-Identifier: MIT
// The main window's layout and what a user reaches without the mouse: a first window sized to the
// screen, columns wide enough for their values, places and columns remembered in the settings,
// Next/Previous Marked, the row filter, colours that follow the theme, and accessible names.
#include "session_fixture.h"

#include "platform/settings.h"
#include "ui/rb_cells.h"
#include "results/ignored_groups.h"
#include "ui/ignored_groups_window.h"
#include "ui/qt_outlets.h"
#include "ui/window_layout.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// For tests that bring their own rows through setRows() and need no search.
SessionOptions noLibrary()
{
    SessionOptions options;
    options.demoLibrary = false;
    return options;
}

// gids 1 1 2 2 3 3; the locations end in the extensions given, row by row.
TrackList threeGroups(const std::vector<int>& markedRows = {})
{
    // Mixed case and one missing extension, for the Kind column. Row 4's location ends in the dot
    // alone.
    const char* extensions[] = {"mp3", "m4a", "MP3", "flac", "", "aiff"};
    TrackList rows;
    for (int i = 0; i < 6; ++i) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.name = QStringLiteral("Song %1").arg(i);
        // Integer division pairs the rows: rows 2 and 3 both give 2 / 2 + 1 = 3 / 2 + 1 = 2.
        r.gid = QString::number(i / 2 + 1);
        r.pid = QStringLiteral("PID%1").arg(i);
        r.location = QStringLiteral("/music/Some Artist/Some Album/%1 Song.%2").arg(i).arg(QLatin1String(extensions[i]));
        // With six rows the rating equals the row number, 0 to 5, so the two tracks of a group
        // differ in rating.
        r.rating = i % 6;
        r.isdead = i == 3;
        r.checkbox = std::find(markedRows.begin(), markedRows.end(), i) != markedRows.end();
        rows.push_back(makeTrack(r));
    }
    return rows;
}

// The model's own column number. It stays the same when the user drags the column elsewhere; the
// header's visualIndex() tells where it is shown.
int columnOf(UiSession& s, const char* id) { return s.windows().model()->columnOf(QString::fromLatin1(id)); }

QVariant cell(UiSession& s, int row, const char* id, int role)
{
    return s.windows().model()->index(row, columnOf(s, id)).data(role);
}

// Filtered rows are hidden in the view and stay in the model, so the numbers returned are those of
// the rows given to setRows().
std::vector<int> shownRows(UiSession& s)
{
    std::vector<int> rows;
    for (int row = 0; row < s.windows().model()->rowCount(); ++row)
        if (!s.table()->isRowHidden(row))
            rows.push_back(row);
    return rows;
}

// Sets the application's palette for the life of the object.
struct ThemeForTest {
    // The old palette is copied in the initialiser list, before the body replaces it. Swapping the
    // two would save the new palette and leave it in force for the tests that follow.
    explicit ThemeForTest(const QPalette& palette) : saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~ThemeForTest() { QApplication::setPalette(saved); }
    QPalette saved;
};

} // namespace

TEST(Layout, FirstWindowTakesMostOfTheScreenAndShortColumnsFitTheirValues)
{
    QTemporaryDir folder;
    // A new, empty folder: nothing is remembered yet, so restore() has to choose the first
    // window's size itself.
    Settings settings(folder.filePath(QStringLiteral("songsieve.conf")));
    UiSession s;
    ui::WindowMemory memory(s.windows(), settings);
    memory.restore();
    const QRect area = s.mainWindow()->screen()->availableGeometry();
    // The 2 pixels allow for rounding: with 1001 pixels available, 800.8 is asked for and 800 or
    // 801 passes.
    EXPECT_NEAR(s.mainWindow()->width(), area.width() * 0.8, 2);
    EXPECT_NEAR(s.mainWindow()->height(), area.height() * 0.8, 2);
    EXPECT_TRUE(area.contains(s.mainWindow()->geometry()));

    ASSERT_TRUE(s.runSearch());
    // Without rows the loop over the cells below would pass without checking anything.
    ASSERT_GT(s.windows().model()->rowCount(), 0);
    // The text a cell shows, in the space the cell leaves it: its own inset of 3 on each side and
    // the style's margin around an item's text.
    const QFontMetrics metrics(s.table()->font());
    // With a style margin of 2 this is 6 + 2 * 3 = 12, so a column 80 wide leaves 68 for its text.
    const int margin = 2 * 3 + 2 * (s.table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, s.table()) + 1);
    for (const char* id : {"dateadded", "time", "sizestring", "bitrate", "playcount", "kind"}) {
        const int room = s.table()->columnWidth(columnOf(s, id)) - margin;
        for (int row = 0; row < s.windows().model()->rowCount(); ++row) {
            const QString text = cell(s, row, id, Qt::DisplayRole).toString();
            // elidedText() returns the text unchanged only when it fits, so equality means that
            // nothing was cut.
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, room), text) << id << " row " << row;
        }
    }
    // The column titles do not run together either.
    QHeaderView* header = s.table()->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
}

TEST(Layout, LongTextsShareTheRestAndLocationLosesItsMiddle)
{
    UiSession s(noLibrary());
    s.setRows(threeGroups());
    // The width is passed in, so the result does not hang on the size of the test's screen or
    // window.
    ui::sizeColumns(s.table(), 1400);
    int total = 0;
    for (int column = 0; column < s.windows().model()->columnCount(); ++column)
        total += s.table()->columnWidth(column);
    EXPECT_LE(total, 1400);
    EXPECT_GE(total, 1300); // the rest is shared out, not left empty
    EXPECT_GT(s.table()->columnWidth(columnOf(s, "name")), s.table()->columnWidth(columnOf(s, "artist")));
    EXPECT_GT(s.table()->columnWidth(columnOf(s, "location")), s.table()->columnWidth(columnOf(s, "album")));

    auto* location = qobject_cast<ui::TextCell*>(s.table()->itemDelegateForColumn(columnOf(s, "location")));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->elideMode(), Qt::ElideMiddle);
    // The name column may have another kind of delegate, and then the cast gives null and the
    // check passes. Only cutting in the middle is ruled out.
    auto* name = qobject_cast<ui::TextCell*>(s.table()->itemDelegateForColumn(columnOf(s, "name")));
    EXPECT_FALSE(name && name->elideMode() == Qt::ElideMiddle);
}

TEST(Layout, KindColumnShowsTheExtensionInCapitals)
{
    UiSession s(noLibrary());
    s.setRows(threeGroups());
    // The column must exist before its number is used: with -1 the model index would be invalid
    // and each cell would read as empty.
    ASSERT_GE(columnOf(s, "kind"), 0);
    EXPECT_EQ(s.windows().model()->headerData(columnOf(s, "kind"), Qt::Horizontal).toString(), QStringLiteral("Kind"));
    // Extensions already in capitals stay as they are, and row 4, which has none, shows an empty
    // cell and not a stray dot.
    const char* expected[] = {"MP3", "M4A", "MP3", "FLAC", "", "AIFF"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(cell(s, row, "kind", Qt::DisplayRole).toString(), QLatin1String(expected[row])) << row;
}

TEST(Layout, GeometryColumnsAndDialogPlacesAreRememberedForTheNextWindow)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("songsieve.conf"));
    const QPoint markPlace(123, 77);
    QRect placed;
    {
        // The block ends the first session and closes its settings before the second one opens the
        // same file, so what is found there must have come through the file.
        Settings settings(file);
        UiSession s(noLibrary());
        ui::WindowMemory memory(s.windows(), settings);
        memory.restore();
        // Set after restore(), which would otherwise replace this geometry with the first window's
        // size.
        s.mainWindow()->setGeometry(60, 50, 900, 520);
        QApplication::processEvents();
        // The geometry the window really got is kept for the comparison, since the platform may
        // shift the place that was asked for.
        placed = s.mainWindow()->geometry();
        s.table()->setColumnWidth(columnOf(s, "name"), 333);
        QHeaderView* header = s.table()->horizontalHeader();
        // moveSection() takes places on the screen, not column numbers, so the column's present
        // place is looked up first.
        header->moveSection(header->visualIndex(columnOf(s, "kind")), 2);
        s.windows().markWindow()->show();
        // Moved once it is shown, because the first show chooses a place of its own, which would
        // override an earlier move.
        s.windows().markWindow()->move(markPlace);
        QApplication::processEvents();
        s.windows().markWindow()->hide();
        // The mark window is already hidden here, so its place has to be remembered for a closed
        // window too.
        memory.save();
    }
    Settings settings(file);
    UiSession s(noLibrary());
    ui::WindowMemory memory(s.windows(), settings);
    memory.restore();
    EXPECT_EQ(s.mainWindow()->geometry(), placed);
    EXPECT_EQ(s.mainWindow()->size(), QSize(900, 520));
    EXPECT_EQ(s.table()->columnWidth(columnOf(s, "name")), 333);
    // The header has to put the column back in its place as well as restore the widths: Kind was
    // dragged to the third place.
    EXPECT_EQ(s.table()->horizontalHeader()->visualIndex(columnOf(s, "kind")), 2);
    s.windows().markWindow()->show();
    // The place is checked after the show and its events, when the window has settled.
    QApplication::processEvents();
    EXPECT_EQ(s.windows().markWindow()->pos(), markPlace);
}

TEST(Layout, AutoMarkOpensBesideTheMainWindowWhereThereIsRoom)
{
    UiSession s(noLibrary());
    const QRect area = s.mainWindow()->screen()->availableGeometry();
    // Small windows on the test's small screen: room on the right, then on the left only.
    QWidget window;
    // Plain windows of known size test placeBeside() by itself. The session serves here only to
    // give the screen.
    QDialog dialog;
    dialog.resize(150, 100);
    window.setGeometry(area.left() + 20, area.top() + 20, 300, 200);
    window.show();
    dialog.show();
    // The frames are known only once the windows are up, and the checks compare frames, not
    // contents.
    QApplication::processEvents();
    ui::placeBeside(&dialog, &window);
    EXPECT_GT(dialog.frameGeometry().left(), window.frameGeometry().right());
    EXPECT_LE(dialog.frameGeometry().right(), area.right());
    // This leaves about 10 pixels on the right, too few for a dialog 150 wide, so the left side
    // must be taken.
    window.move(area.right() - window.frameGeometry().width() - 10, area.top() + 20);
    QApplication::processEvents();
    ui::placeBeside(&dialog, &window);
    EXPECT_LT(dialog.frameGeometry().right(), window.frameGeometry().left());
    EXPECT_GE(dialog.frameGeometry().left(), area.left());

    // No room on either side (the Auto-mark window beside a wide main window): along the screen's
    // right edge, wholly on the screen. Shown for the first time, it goes there by itself.
    QTemporaryDir folder;
    Settings settings(folder.filePath(QStringLiteral("songsieve.conf")));
    ui::WindowMemory memory(s.windows(), settings);
    QDialog* mark = s.windows().markWindow();
    // Neither restore() nor placeBeside() is called in this part: the first show alone must bring
    // the window to its place.
    mark->show();
    QApplication::processEvents();
    EXPECT_EQ(mark->frameGeometry().right(), area.right());
    EXPECT_GE(mark->frameGeometry().left(), area.left());
    mark->hide();
}

TEST(Marks, NextAndPreviousMarkedGoRoundPastTheEnds)
{
    UiSession s(noLibrary());
    // Rows 1 and 4 are marked, so from row 0 the steps below go 1, 4, round to 1, back round to 4,
    // and back to 1.
    s.setRows(threeGroups({1, 4}));
    auto* next = s.mainWindow()->findChild<QAction*>(QStringLiteral("nextMarkedMenuitem"));
    ASSERT_TRUE(next);
    s.table()->selectRowsOnly({0});
    // The keys are sent to the table, so it takes the focus before the shortcut is tried.
    s.table()->setFocus();
    const auto current = [&] { return s.table()->currentIndex().row(); };

    QTest::keyClick(s.table(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(current(), 1);
    // The selection moves along with the current row, and row 0, selected before, is let go.
    EXPECT_EQ(s.table()->selectedRowIndexes(), std::vector<int>({1}));
    QTest::keyClick(s.table(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(current(), 4);
    QTest::keyClick(s.table(), Qt::Key_G, Qt::ControlModifier); // past the last marked row: the first
    EXPECT_EQ(current(), 1);
    QTest::keyClick(s.table(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier); // before the first: the last
    EXPECT_EQ(current(), 4);
    QTest::keyClick(s.table(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(next->text(), QStringLiteral("&Next Marked"));

    // Nothing marked: the current row stays.
    s.setRows(threeGroups());
    // New rows were set, so the current row is chosen again. Row 2 is neither the first nor the
    // last, so a jump to either end would be noticed.
    s.table()->selectRowsOnly({2});
    next->trigger();
    EXPECT_EQ(current(), 2);
}

TEST(Marks, FilterShowsMarkedOrUnmarkedRowsAndShadesTheGroupsShown)
{
    UiSession s(noLibrary());
    // Group 2 (rows 2, 3) has no marked row: with the marked rows alone, groups 1 and 3 meet.
    s.setRows(threeGroups({1, 4, 5}));
    auto* filter = s.mainChild<QComboBox>("rowFilterCB");
    ASSERT_TRUE(filter);
    const QPalette palette = s.table()->palette();
    const QColor shade = ui::cellColour(CellColour::Shade, palette);
    const QColor plain = ui::cellColour(CellColour::White, palette);
    // If the palette gave both the same colour, the checks of the shading below would prove
    // nothing.
    ASSERT_NE(shade, plain);
    // A selected row is painted in the selection's colour, which would hide the shading.
    s.table()->clearSelection();

    // The filter's entries are 0 for every row, 1 for the marked and 2 for the unmarked. Here
    // group 1 is the first group shown and is shaded, and group 3 comes second and is plain,
    // though it is shaded when group 2 stands between them.
    filter->setCurrentIndex(1);
    EXPECT_EQ(shownRows(s), std::vector<int>({1, 4, 5}));
    EXPECT_EQ(s.cellColourAt(1, QStringLiteral("name")), shade);
    EXPECT_EQ(s.cellColourAt(4, QStringLiteral("name")), plain);
    EXPECT_EQ(s.cellColourAt(5, QStringLiteral("rating")), plain);

    // Now rows 0, 2 and 3 are left: group 1 is shaded, and group 2 comes second and is plain.
    filter->setCurrentIndex(2);
    EXPECT_EQ(shownRows(s), std::vector<int>({0, 2, 3}));
    EXPECT_EQ(s.cellColourAt(0, QStringLiteral("name")), shade);
    EXPECT_EQ(s.cellColourAt(2, QStringLiteral("name")), plain);
    // A row marked while only the unmarked are shown leaves the view; its group still counts.
    s.table()->selectRowsOnly({0});
    QTest::keyClick(s.table(), Qt::Key_Space);
    // The mark is waited for and not read straight after the key, and the rows shown are checked
    // only once it is set.
    ASSERT_TRUE(waitFor([&] { return (*s.controller().tableDataSource)[0]->checkbox; }, 5000));
    EXPECT_EQ(shownRows(s), std::vector<int>({2, 3}));
    // With row 0 gone, group 2 is the first group shown, so row 2 turns from plain to shaded.
    EXPECT_EQ(s.cellColourAt(2, QStringLiteral("name")), shade);

    filter->setCurrentIndex(0);
    EXPECT_EQ(shownRows(s), std::vector<int>({0, 1, 2, 3, 4, 5}));
    // Row 0 is still selected from the step with the space bar and would show the selection's
    // colour.
    s.table()->clearSelection();
    EXPECT_EQ(s.cellColourAt(0, QStringLiteral("name")), shade);
    EXPECT_EQ(s.cellColourAt(2, QStringLiteral("name")), plain);
    EXPECT_EQ(s.cellColourAt(4, QStringLiteral("name")), shade);
}

TEST(Marks, MarkedRowsAreStruckThrough)
{
    UiSession s(noLibrary());
    s.setRows(threeGroups({1}));
    EXPECT_TRUE(cell(s, 1, "name", Qt::FontRole).value<QFont>().strikeOut());
    // The line goes through the row's other text columns too, not just the name.
    EXPECT_TRUE(cell(s, 1, "location", Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_FALSE(cell(s, 0, "name", Qt::FontRole).value<QFont>().strikeOut());
}

TEST(Theme, TableColoursComeFromTheDarkPalette)
{
    // Set before the session is built, so the widgets start out dark, and declared before it, so
    // the light palette returns only after the session is gone.
    ThemeForTest theme(darkThemePalette());
    UiSession s(noLibrary());
    s.setRows(threeGroups());
    s.table()->clearSelection();
    EXPECT_EQ(s.table()->palette().color(QPalette::Text), QColor(235, 235, 235));
    // A text column and the columns drawn as pictures must share one background, or the band
    // across a group would be broken.
    for (const char* column : {"name", "rating", "dtrack", "checkbox"}) {
        EXPECT_EQ(s.cellColourAt(0, QString::fromLatin1(column)), QColor(48, 52, 62)) << column;
        EXPECT_EQ(s.cellColourAt(2, QString::fromLatin1(column)), QColor(30, 30, 32)) << column;
        EXPECT_EQ(s.cellColourAt(4, QString::fromLatin1(column)), QColor(48, 52, 62)) << column;
    }
    s.table()->selectRowsOnly({2});
    // Row 2 was plain a moment ago: the selection's colour wins over the group's.
    EXPECT_EQ(s.cellColourAt(2, QStringLiteral("name")), QColor(42, 110, 200));
}

TEST(Theme, TableFollowsAThemeChangeAndAThemeWithoutAnAlternateColour)
{
    UiSession s(noLibrary());
    s.setRows(threeGroups());
    s.table()->clearSelection();
    // The starting point: this same session, built under the light theme, must follow the changes
    // below without new rows being set.
    EXPECT_EQ(s.cellColourAt(0, QStringLiteral("name")), QColor(237, 243, 254)); // the light theme's shade
    {
        // A cream light theme: the unshaded rows are its Base, not white.
        QPalette cream = QApplication::palette();
        cream.setColor(QPalette::Base, QColor(250, 246, 232));
        // Lives to the end of the block, so the next block starts from the light palette again.
        ThemeForTest theme(cream);
        EXPECT_EQ(s.cellColourAt(2, QStringLiteral("name")), QColor(250, 246, 232));
        EXPECT_EQ(s.cellColourAt(2, QStringLiteral("checkbox")), QColor(250, 246, 232));
    }
    {
        // A dark theme whose AlternateBase is its Base: the shaded groups still stand apart.
        QPalette flat = darkThemePalette();
        // With both colours equal, using AlternateBase as it stands would make shaded and plain
        // rows look alike.
        flat.setColor(QPalette::AlternateBase, flat.color(QPalette::Base));
        ThemeForTest theme(flat);
        const QColor shaded = s.cellColourAt(0, QStringLiteral("name"));
        const QColor plain = s.cellColourAt(2, QStringLiteral("name"));
        EXPECT_EQ(plain, QColor(30, 30, 32));
        EXPECT_NE(shaded, plain);
        EXPECT_LT(shaded.lightness(), 128); // still a dark colour
    }
}

TEST(Accessibility, EveryVisibleControlHasAName)
{
    UiSession s;
    ASSERT_TRUE(s.runSearch());
    // A failed ASSERT leaves only this lambda, so the windows after it are still checked. The
    // lambda must return nothing for ASSERT to compile in it.
    const auto check = [](QWidget* window, const char* which) {
        ASSERT_TRUE(window->isVisible()) << which;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren() leaves out the window itself, whose own name is wanted too.
        widgets.prepend(window);
        for (QWidget* w : widgets) {
            // Hidden widgets are passed over, so each window has to be open, and in the state of
            // interest, when it is checked.
            if (!w->isVisible())
                continue;
            // Counted as a control: what can take the focus, and also progress bars, labels and
            // windows, which are read out though they often take no focus.
            const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QProgressBar*>(w) ||
                                 qobject_cast<QLabel*>(w) || w->isWindow();
            // The viewport and headers inside a table or list are its parts. The table or list
            // itself carries the name, and it is checked on its own.
            if (!control || qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_TRUE(a) << which << " " << qPrintable(w->objectName());
            // A name made of spaces alone counts as none.
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << which << ": " << w->metaObject()->className() << " " << qPrintable(w->objectName());
        }
    };
    check(s.mainWindow(), "main window");
    s.controller().startButtonClick();
    check(s.windows().paramWindow(), "parameters");
    s.windows().paramWindow()->reject();
    s.controller().markButtonClick();
    check(s.windows().markWindow(), "auto-mark");
    s.windows().markWindow()->reject();
    s.controller().aboutButtonClick();
    check(s.windows().aboutWindow(), "about");
    s.windows().aboutWindow()->reject();
    // The confirmation is reached by way of an auto-mark, whose window is closed again before
    // Delete is clicked.
    s.autoMark(0, 0, false);
    s.windows().markWindow()->reject();
    click(s.mainChild<QPushButton>("deleteButton"));
    check(s.windows().delConfWindow(), "confirmation");
    // Cancelled, so nothing is deleted. The progress window and the summary are therefore brought
    // up by hand below.
    click(child<QPushButton>(s.windows().delConfWindow(), "delConfCancelButton"));
    s.controller().showProgressWindow(ProgressBar::Sheet);
    check(s.windows().progressWindow(), "progress");
    s.controller().closeProgressWindow(ProgressBar::Sheet);
    s.controller().deletionSummaryLabel->setText(QStringLiteral("Deleted 1 track from iTunes."));
    s.controller().deletionSummaryLabel->setHidden(false);
    // The main window is checked a second time because a summary label still hidden the first time
    // would have been passed over.
    check(s.mainWindow(), "main window with the deletion's summary");
}

TEST(Accessibility, PictureCellsAndHeadersSayWhatTheyShow)
{
    UiSession s(noLibrary());
    s.setRows(threeGroups({1}));
    // The rating equals the row number in these rows, so row 3 has 3 stars, and row 0 must say 0
    // and not fall silent.
    EXPECT_EQ(cell(s, 3, "rating", Qt::AccessibleTextRole).toString(), QStringLiteral("3 of 5 stars"));
    EXPECT_EQ(cell(s, 0, "rating", Qt::AccessibleTextRole).toString(), QStringLiteral("0 of 5 stars"));
    EXPECT_EQ(cell(s, 1, "checkbox", Qt::AccessibleTextRole).toString(), QStringLiteral("marked"));
    EXPECT_EQ(cell(s, 0, "checkbox", Qt::AccessibleTextRole).toString(), QStringLiteral("not marked"));
    // Row 3 is the only dead track of the six. Row 2, whose file is not missing, says nothing in
    // this column.
    EXPECT_EQ(cell(s, 3, "dtrack", Qt::AccessibleTextRole).toString(), QStringLiteral("file missing"));
    EXPECT_TRUE(cell(s, 2, "dtrack", Qt::AccessibleTextRole).toString().isEmpty());
    EXPECT_EQ(cell(s, 2, "name", Qt::AccessibleTextRole).toString(), QStringLiteral("Song 2"));
    ui::ResultsModel* model = s.windows().model();
    // Columns whose header shows no text need a spoken title as well, so the role for accessible
    // text is asked for and not the displayed one.
    for (int column = 0; column < model->columnCount(); ++column)
        EXPECT_FALSE(model->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString().isEmpty()) << column;
}

// The auto-mark window's priorities: reordered, reversed and ticked with its buttons, and
// remembered for the next window.
TEST(MarkPriorities, ListIsReorderedAndRemembered)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("songsieve.conf"));
    {
        Settings settings(file);
        UiSession s(noLibrary());
        ui::WindowMemory memory(s.windows(), settings);
        // Nothing is saved yet, so the list keeps its built-in order and ticks, which the checks
        // below fix.
        memory.restore();
        QDialog* window = s.windows().markWindow();
        auto* list = window->findChild<QListWidget*>(QStringLiteral("markPriorityList"));
        auto* radio = window->findChild<QRadioButton*>(QStringLiteral("markPriorityRadio"));
        auto button = [&](const char* name) { return window->findChild<QPushButton*>(QString::fromLatin1(name)); };
        ASSERT_TRUE(list && radio && button("markPriorityReverseButton") && button("markPriorityDownButton"));
        ASSERT_EQ(list->count(), 9);
        // Only the ticked priorities are given, in the order of the list: four of the nine.
        EXPECT_EQ(s.windows().priorityList().enabledItems(),
                  (QStringList{"bitrate-highest", "artwork-with", "playcount-most", "added-earliest"}));
        EXPECT_FALSE(radio->isChecked());

        // Both buttons act on the current row. Bit rate turns from highest to lowest in row 0,
        // then goes down to row 1, which brings artwork-with to the top.
        list->setCurrentRow(0);
        button("markPriorityReverseButton")->click(); // bit rate: the lowest
        button("markPriorityDownButton")->click();
        // Changing the list chooses the priorities as the way to mark, and that switches off the
        // box for marking all but one.
        EXPECT_TRUE(radio->isChecked());
        EXPECT_FALSE(window->findChild<QCheckBox*>(QStringLiteral("markExceptOneCK"))->isEnabled());
        // Play count has stayed in row 2, since the move down only swapped rows 0 and 1.
        list->item(2)->setCheckState(Qt::Unchecked); // play count
        EXPECT_EQ(list->item(1)->text(), "Bit rate: the lowest");
        EXPECT_EQ(s.windows().priorityList().enabledItems(),
                  (QStringList{"artwork-with", "bitrate-lowest", "added-earliest"}));
        memory.save();
    }
    Settings settings(file);
    UiSession s(noLibrary());
    ui::WindowMemory memory(s.windows(), settings);
    memory.restore();
    EXPECT_EQ(s.windows().priorityList().enabledItems(),
              (QStringList{"artwork-with", "bitrate-lowest", "added-earliest"}));
    // The saved state keeps an unticked priority in its place with a ! before it, where
    // enabledItems() leaves it out. So its position is not lost when it is switched off.
    EXPECT_EQ(s.windows().priorityList().state().mid(0, 3),
              (QStringList{"artwork-with", "bitrate-lowest", "!playcount-most"}));
    EXPECT_FALSE(s.windows().markWindow()->findChild<QRadioButton*>(QStringLiteral("markPriorityRadio"))->isChecked())
        << "restoring chooses nothing";
}

// View > Show Differences: the cells that differ from the group's kept copy are bold, and say so;
// the Version column shows only while a copy has a version.
TEST(Differences, TheViewMenuItemHighlightsWhatDiffersFromTheKeptCopy)
{
    UiSession s(noLibrary());
    TrackList rows = threeGroups({0});
    // The list holds pointers, so the track is changed in place before the rows go to the table.
    rows[1]->name = QStringLiteral("Song 0"); // group 1: the same name, another kind and rating
    s.setRows(rows);
    auto* item = s.mainWindow()->findChild<QAction*>(QStringLiteral("differencesMenuitem"));
    ASSERT_TRUE(item && item->isCheckable());
    const auto bold = [&](int row, const char* id) { return cell(s, row, id, Qt::FontRole).value<QFont>().bold(); };
    // Row 0 differs from row 1 already, but nothing is bold until the item is switched on.
    EXPECT_FALSE(bold(0, "kind"));

    item->trigger();
    // Row 1 is the kept copy of group 1 (row 0 is marked): row 0 differs in kind and rating only.
    EXPECT_TRUE(bold(0, "kind"));
    // The ratings are 0 and 1 and the kinds MP3 and M4A, while both names are now Song 0.
    EXPECT_TRUE(bold(0, "rating"));
    EXPECT_FALSE(bold(0, "name"));
    // The kept copy is what the others are measured against, so its own cells stay plain.
    EXPECT_FALSE(bold(1, "kind"));
    // The remark comes after the cell's own text, which is therefore still read out.
    EXPECT_TRUE(cell(s, 0, "kind", Qt::AccessibleTextRole).toString().endsWith(QStringLiteral("differs from the kept copy")));
    EXPECT_TRUE(cell(s, 0, "kind", Qt::FontRole).value<QFont>().strikeOut()); // still marked

    item->trigger();
    EXPECT_FALSE(bold(0, "kind"));

    EXPECT_TRUE(s.table()->isColumnHidden(columnOf(s, "version")));
    rows[2]->version = QStringLiteral("live");
    // The rows are set again after the change, and the Version column is expected to appear with
    // them.
    s.setRows(rows);
    EXPECT_FALSE(s.table()->isColumnHidden(columnOf(s, "version")));
    EXPECT_EQ(cell(s, 2, "version", Qt::DisplayRole).toString(), QStringLiteral("live"));
}

// Track > Not Duplicates takes the selected rows' groups out of the table; Track > Ignored Groups
// lists them, and Remove takes one off the list.
TEST(NotDuplicates, TheMenuItemsAndTheWindowKeepTheList)
{
    QTemporaryDir dir;
    UiSession s(noLibrary());
    const QString file = dir.filePath(QStringLiteral("list.txt"));
    // The session gets a list kept in the temporary folder, so the test can read the same file
    // back at the end.
    s.controller().ignoredGroups = std::make_shared<IgnoreList>(file);
    TrackList rows = threeGroups();
    for (int i = 0; i < 6; ++i)
        rows[size_t(i)]->pid = QStringLiteral("ABC%1").arg(i);
    s.setRows(rows);
    s.table()->selectRow(2); // group 2
    s.mainWindow()->findChild<QAction*>(QStringLiteral("notDuplicatesMenuitem"))->trigger();
    // One selected row is enough to take out its whole group: rows 2 and 3 go, and 6 - 2 = 4 stay.
    EXPECT_EQ(s.windows().model()->rowCount(), 4);

    s.mainWindow()->findChild<QAction*>(QStringLiteral("ignoredGroupsMenuitem"))->trigger();
    auto* window = s.mainWindow()->findChild<ui::IgnoredGroupsWindow*>(QStringLiteral("ignoredGroupsWindow"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->groupList()->count(), 1);
    // A group is listed under a track's name with its number of tracks, here those of rows 2 and
    // 3.
    EXPECT_EQ(window->groupList()->item(0)->text(), QStringLiteral("Song 2 (2 tracks)"));
    // Opening the window selects nothing, so Remove has nothing to act on until a row is chosen.
    EXPECT_FALSE(window->removeButton()->isEnabled());
    window->groupList()->setCurrentRow(0);
    window->removeButton()->click();
    EXPECT_EQ(window->groupList()->count(), 0);
    // A second list reads the file afresh, which shows that the removal was written and not just
    // taken off the window. The file must still load with no groups left.
    IgnoreList saved(file);
    ASSERT_TRUE(saved.load());
    EXPECT_TRUE(saved.groups().empty());
}

// File > Export Results...: the format follows the file's suffix, else the chosen filter.
TEST(ExportResults, WritesTheRowsInTheFormatTheFileAsksFor)
{
    QTemporaryDir dir;
    UiSession s(noLibrary());
    s.setRows(threeGroups({0, 3}));
    ASSERT_TRUE(s.mainWindow()->findChild<QAction*>(QStringLiteral("exportMenuitem")));
    struct Case { const char* file; const char* filter; const char* starts; };
    // In the first three the suffix decides and the filter is empty. For d.txt, whose suffix names
    // no format, and for e and f, which have none, the filter decides.
    const Case cases[] = {
        {"a.csv", "", "checkbox,name,"},
        {"b.json", "", "["},
        {"c.html", "", "<!DOCTYPE html>"},
        {"d.txt", "CSV (*.csv)", "checkbox,name,"},
        {"e", "JSON (*.json)", "["},
        {"f", "HTML report (*.html)", "<!DOCTYPE html>"},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        // The value returned is a failure, so an empty one means that the file was written.
        EXPECT_FALSE(s.windows().exportResultsTo(file, QString::fromLatin1(c.filter)).has_value()) << c.file;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.startsWith(c.starts)) << c.file << ": " << text.left(40).toStdString();
        // Song 5 is the last row and is not marked, so the export covers the whole table and not
        // just the marked rows 0 and 3.
        EXPECT_TRUE(text.contains("Song 5")) << c.file;
    }
    // A folder that does not exist is reported as a failure, not created on the way.
    EXPECT_TRUE(s.windows().exportResultsTo(dir.filePath(QStringLiteral("no/such/folder/x.csv"))).has_value());
}
