// SPDX-License-Identifier: MIT
// Edit > Undo Last Deletion in the desktop program: enabled once there is a deletion to undo, it puts
// the library back, says what came back, and offers the search again.
#include "session_fixture.h"

#include "deletion/plist_equal.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace songsieve::uitest {
namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers have to
// rule out empty before they compare.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The library file's content from before the search is the yardstick: it has to differ after the
// deletion and match again after the undo.
TEST(UndoMenu, UndoLastDeletionPutsTheLibraryBackAndOffersANewSearch)
{
    SessionOptions options;
    options.recordDeletions = true;
    UiSession s(options);
    AppController& c = s.controller();
    auto* editMenu = s.mainWindow()->findChild<QMenu*>(QStringLiteral("editMenu"));
    auto* undoItem = s.mainWindow()->findChild<QAction*>(QStringLiteral("undoDeletionMenuitem"));
    ASSERT_TRUE(editMenu && undoItem);
    EXPECT_EQ(undoItem->text(), QStringLiteral("&Undo Last Deletion"));
    // Undo has to be the first entry; value(0) gives null for an empty menu, which fails the
    // comparison without a crash.
    EXPECT_EQ(editMenu->actions().value(0), undoItem);

    const QString library = s.host()->libraryFilePath();
    const QByteArray before = readAll(library);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(s.runSearch());
    const int rows = c.numberOfRowsInTableView();
    // The menu is never opened here, so its signal is emitted by hand before each look at whether
    // the item is enabled.
    emit editMenu->aboutToShow();
    EXPECT_FALSE(undoItem->isEnabled()) << "nothing to undo yet";

    // The confirmation says what can be undone, and how.
    EXPECT_EQ(child<QLabel>(s.windows().delConfWindow(), "delConfInfoLabel")->text(),
              QStringLiteral("The marked tracks are removed from the library and from every playlist. You can undo "
                             "this with Edit \u25B8 Undo Last Deletion (songsieve-cli undo): the tracks come back to the "
                             "library and their files from the Trash."));
    s.autoMark(0, 0, false);
    // Counted before the deletion, as the undo message must name the same number; with nothing
    // marked there would be nothing to undo.
    const int marked = c.getCheckedCount();
    ASSERT_GT(marked, 0);
    // autoMark leaves its window open; Cancel closes it and the marks stay for the deletion.
    click(child<QPushButton>(s.windows().markWindow(), "markCancelButton"));
    ASSERT_TRUE(s.deleteMarked());
    ASSERT_NE(readAll(library), before);

    emit editMenu->aboutToShow();
    ASSERT_TRUE(undoItem->isEnabled());
    undoItem->trigger();
    // Looked up without waiting: the undo has to be done and its message shown by the time
    // trigger() returns.
    auto* sheet = s.mainWindow()->findChild<QMessageBox*>(QStringLiteral("warningSheet"));
    ASSERT_TRUE(sheet);
    // The path is filled in last, so a percent sign in it cannot be taken for a place marker.
    EXPECT_EQ(sheet->text(), QStringLiteral("%1 tracks put back into %2.\n\nThe results shown are from before the "
                                            "undo: search again to see the library as it is now.")
                                 .arg(marked)
                                 .arg(library));
    std::string where;
    EXPECT_TRUE(samePlistText(before, readAll(library), &where)) << "differs at " << where;

    // Search Again shows the library as it is now: every row back.
    QAbstractButton* again = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == QLatin1String("Search Again"))
            again = button;
    ASSERT_TRUE(again);
    click(again);
    // Waits until the sheet is destroyed, not merely hidden, since findChild also finds hidden
    // widgets.
    ASSERT_TRUE(waitFor([&] { return !s.mainWindow()->findChild<QMessageBox*>(QStringLiteral("warningSheet")); }));
    // It opens the search's parameters, as the Search button does.
    ASSERT_TRUE(s.windows().paramWindow()->isVisible());
    click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));
    auto* progress = s.mainChild<QProgressBar>("formprogress");
    // isHidden() asks about the widget's own state, whether or not its window is on screen.
    ASSERT_TRUE(waitFor([&] { return progress->isHidden() && !s.mainChild<QFrame>("tableviewContainer")->isHidden(); }));
    EXPECT_EQ(c.numberOfRowsInTableView(), rows);
    emit editMenu->aboutToShow();
    // The undo used up the recorded deletion, and the new search does not bring it back.
    EXPECT_FALSE(undoItem->isEnabled()) << "undone once only";
}

} // namespace
} // namespace songsieve::uitest
