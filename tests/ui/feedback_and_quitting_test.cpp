// SPDX-License-Identifier: MIT
// The desktop's feedback around a deletion (the counts, Show them, the summary, the shading while
// rows vanish), quitting and closing windows while the progress sheet is up, and muted texts that
// follow a change of theme.
#include "session_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

const QColor kShade(237, 243, 254);
const QColor kWhite(255, 255, 255);

SessionOptions noLibrary()
{
    SessionOptions options;
    options.demoLibrary = false;
    return options;
}

// One row per gid given; marked where asked.
TrackList rowsOfGroups(const std::vector<int>& gids, const std::vector<int>& marked = {})
{
    TrackList rows;
    for (size_t i = 0; i < gids.size(); ++i) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.name = QStringLiteral("Song %1").arg(i);
        r.gid = QString::number(gids[i]);
        r.pid = QStringLiteral("PID%1").arg(i);
        r.location = QStringLiteral("/music/%1 Song.mp3").arg(i);
        r.size = QStringLiteral("1048576");
        r.checkbox = std::find(marked.begin(), marked.end(), int(i)) != marked.end();
        rows.push_back(makeTrack(r));
    }
    return rows;
}

QAction* action(UiSession& s, const char* name)
{
    auto* found = s.mainWindow()->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

} // namespace

// The confirmation's counts and its Show them button, through the widgets: the button closes the
// sheet and selects the songs' rows, also when the table showed only the unmarked rows.
TEST(DeletionFeedback, ShowThemSelectsTheSongsThatWouldKeepNoCopy)
{
    UiSession s(noLibrary());
    s.setRows(rowsOfGroups({1, 1, 2, 2, 3, 3}, {0, 1, 3}));
    s.mainChild<QComboBox>("rowFilterCB")->setCurrentIndex(2);
    click(s.mainChild<QPushButton>("deleteButton"));
    QDialog* sheet = s.windows().delConfWindow();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "delConfCountLabel")->text(), QStringLiteral("3 marked tracks, 3.1 MB in all."));
    EXPECT_EQ(child<QLabel>(sheet, "delConfNoCopyLabel")->text(), QStringLiteral("1 song would keep no copy."));
    auto* merge = child<QCheckBox>(sheet, "delConfMergeCK");
    EXPECT_EQ(merge->text(), QStringLiteral("Carry play counts, ratings and playlists over to the kept copy"));
    EXPECT_TRUE(merge->isVisible());
    EXPECT_FALSE(merge->isChecked());
    auto* show = child<QPushButton>(sheet, "delConfShowNoCopyButton");
    ASSERT_TRUE(show->isVisible());
    click(show);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(s.mainChild<QComboBox>("rowFilterCB")->currentIndex(), 0);
    EXPECT_EQ(s.table()->selectedRowIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.controller().numberOfRowsInTableView(), 6); // nothing deleted
}

// A whole deletion over the demo library: the sheet shows its count while it runs, and afterwards
// a bar in the main window says what the deletion did until it is dismissed.
TEST(DeletionFeedback, ProgressCountAndSummaryBar)
{
    UiSession s;
    ASSERT_TRUE(s.runSearch());
    s.autoMark(0, 0, true);
    s.windows().markWindow()->reject();
    const int marked = s.controller().getCheckedCount();
    ASSERT_GT(marked, 1);
    auto* count = child<QLabel>(s.windows().progressWindow(), "progressCountLabel");
    QString countWhileUp;
    s.controller().messageObserver = [&](QStringView name) {
        if (name == u"deleteAddCount" && countWhileUp.isEmpty() && count->isVisible())
            countWhileUp = count->text();
    };
    ASSERT_TRUE(s.deleteMarked());
    EXPECT_EQ(countWhileUp, QStringLiteral("0 of %1 tracks").arg(marked));
    auto* bar = s.mainChild<QWidget>("deletionSummaryBar");
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(s.mainChild<QLabel>("deletionSummaryLabel")->text(),
              QStringLiteral("Deleted %1 tracks from iTunes; their files stay where they are. To undo: Edit ▸ Undo Last "
                             "Deletion.").arg(marked));
    click(s.mainChild<QPushButton>("deletionSummaryCloseButton"));
    EXPECT_FALSE(bar->isVisible());
}

// A group that loses its last row while a deletion runs: the groups after it take the other shade
// at once, not only when the deletion ends.
TEST(DeletionFeedback, ShadingStaysRightWhileRowsVanish)
{
    UiSession s(noLibrary());
    s.setRows(rowsOfGroups({1, 1, 2, 3, 3}));
    s.table()->clearSelection();
    EXPECT_EQ(s.cellColourAt(3, QStringLiteral("name")), kShade);
    TableViewOutlet& view = *s.controller().tableview;
    TrackList& rows = *s.controller().tableDataSource;
    view.willRemoveRow(2);
    rows.erase(rows.begin() + 2);
    view.didRemoveRow(2);
    // Groups 1 and 3 are neighbours now: group 3 is the second group shown, so not shaded.
    EXPECT_TRUE(waitFor([&] { return s.cellColourAt(2, QStringLiteral("name")) == kWhite; }, 2000));
    EXPECT_EQ(s.cellColourAt(3, QStringLiteral("name")), kWhite);
    EXPECT_EQ(s.cellColourAt(0, QStringLiteral("name")), kShade);
}

// While the progress sheet is up the main window's controls rest, but Quit and Close Window stay
// usable from every window, and the close box of the main window works; the sheet does not block it.
TEST(Quitting, TheProgressSheetLeavesQuitAndTheCloseBoxWorking)
{
    UiSession s(noLibrary());
    s.setRows(rowsOfGroups({1, 1, 2, 2}, {1}));
    s.controller().showProgressWindow(ProgressBar::Sheet);
    QDialog* sheet = s.windows().progressWindow();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::NonModal);
    EXPECT_FALSE(s.mainChild<QPushButton>("searchButton")->isEnabled());
    EXPECT_FALSE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    EXPECT_FALSE(s.table()->isEnabled());
    EXPECT_FALSE(action(s, "searchMenuitem")->isEnabled());
    for (const char* name : {"quitMenuitem", "closeMenuitem"}) {
        QAction* item = action(s, name);
        EXPECT_TRUE(item->isEnabled()) << name;
        EXPECT_EQ(item->shortcutContext(), Qt::ApplicationShortcut) << name;
    }
    EXPECT_EQ(action(s, "quitMenuitem")->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(action(s, "closeMenuitem")->shortcut(), QKeySequence(QKeySequence::Close));

    s.controller().closeProgressWindow(ProgressBar::Sheet);
    EXPECT_TRUE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    EXPECT_TRUE(s.table()->isEnabled());
    EXPECT_TRUE(action(s, "searchMenuitem")->isEnabled());

    // The close box of the main window, with the sheet and the auto-mark window up: every window goes.
    s.controller().markButtonClick();
    s.controller().showProgressWindow(ProgressBar::Sheet);
    EXPECT_TRUE(s.mainWindow()->close());
    EXPECT_FALSE(s.mainWindow()->isVisible());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(s.windows().markWindow()->isVisible());
    s.controller().closeProgressWindow(ProgressBar::Sheet);
}

// Close Window closes the front window; from the main window it quits, and its menu item says so.
TEST(Quitting, CloseWindowSaysWhenItQuits)
{
    UiSession s(noLibrary());
    s.mainWindow()->show();
    s.mainWindow()->activateWindow();
    QApplication::setActiveWindow(s.mainWindow());
    QApplication::processEvents();
    QAction* close = action(s, "closeMenuitem");
    EXPECT_EQ(close->text(), QStringLiteral("&Close Window and Quit"));
    s.controller().aboutButtonClick();
    QApplication::setActiveWindow(s.windows().aboutWindow());
    EXPECT_TRUE(waitFor([&] { return close->text() == QStringLiteral("&Close Window"); }, 2000));
    close->trigger();
    EXPECT_FALSE(s.windows().aboutWindow()->isVisible());
    EXPECT_TRUE(s.mainWindow()->isVisible());
}

// Muted texts take the placeholder colour of the theme in use, also after the theme changes.
TEST(Themes, MutedTextsFollowAPaletteChange)
{
    const QPalette before = QApplication::palette();
    UiSession s(noLibrary());
    auto* status = s.mainChild<QLabel>("statusBottomLabel");
    auto* placeholder = s.mainChild<QLabel>("performLabel");
    EXPECT_EQ(status->palette().color(QPalette::WindowText), before.color(QPalette::PlaceholderText));

    const QPalette dark = darkThemePalette();
    QApplication::setPalette(dark);
    QApplication::processEvents();
    for (QLabel* label : {status, placeholder}) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), dark.color(QPalette::PlaceholderText))
            << qPrintable(label->objectName());
        EXPECT_EQ(label->palette().color(QPalette::Window), dark.color(QPalette::Window)) << qPrintable(label->objectName());
    }
    auto* note = child<QLabel>(s.windows().delConfWindow(), "delConfFileNoteLabel");
    EXPECT_EQ(note->palette().color(QPalette::WindowText), dark.color(QPalette::PlaceholderText));
    QApplication::setPalette(before);
    QApplication::processEvents();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), before.color(QPalette::PlaceholderText));
}

// A high-contrast theme (black and white, no colour of its own for alternate rows): the groups are
// still told apart, the text keeps the theme's colour, the muted texts take its placeholder colour.
TEST(Themes, HighContrastKeepsTheGroupsApart)
{
    const QPalette before = QApplication::palette();
    QPalette contrast;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        contrast.setColor(role, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        contrast.setColor(role, Qt::white);
    contrast.setColor(QPalette::Highlight, QColor(0, 255, 255));
    contrast.setColor(QPalette::HighlightedText, Qt::black);
    contrast.setColor(QPalette::PlaceholderText, QColor(200, 200, 200));
    QApplication::setPalette(contrast);
    {
        UiSession s(noLibrary());
        s.setRows(rowsOfGroups({1, 1, 2, 2}));
        s.table()->clearSelection();
        const QColor first = s.cellColourAt(0, QStringLiteral("name"));
        const QColor second = s.cellColourAt(2, QStringLiteral("name"));
        EXPECT_NE(first, second);
        EXPECT_TRUE(first == Qt::black || second == Qt::black);
        EXPECT_EQ(s.mainChild<QLabel>("statusBottomLabel")->palette().color(QPalette::WindowText), QColor(200, 200, 200));
    }
    QApplication::setPalette(before);
    QApplication::processEvents();
}
