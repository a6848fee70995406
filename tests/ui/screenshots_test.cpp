// SPDX-License-Identifier: MIT
// Pictures of the windows in use, for people to look at: run by scripts/screenshots.sh under a
// virtual display with SONGSIEVE_SCREENSHOTS naming the folder; skipped otherwise.
#include "session_fixture.h"

#include "platform/settings.h"
#include "ui/window_layout.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// The screen where the window is, so that a sheet over it shows too; its own drawing where the
// platform has no screen to read.
QImage picture(QWidget* window)
{
    QApplication::processEvents();
    QTest::qWait(150);
    QScreen* screen = window->screen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QRect frame = window->frameGeometry();
        const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.isNull())
            return shot.toImage();
    }
    return window->grab().toImage();
}

void save(const QImage& image, const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path)) << qPrintable(path);
}

} // namespace

TEST(Screenshots, MainWindowParametersAutoMarkAndConfirmation)
{
    const QString folder = qEnvironmentVariable("SONGSIEVE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SONGSIEVE_SCREENSHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(folder));

    UiSession s;
    QMainWindow* main = s.mainWindow();
    // The first window of a first run: sized to the screen, the columns to their values.
    QTemporaryDir settingsFolder;
    Settings settings(settingsFolder.filePath(QStringLiteral("songsieve.conf")));
    ui::WindowMemory memory(s.windows(), settings);
    memory.restore();

    // The parameters window, over the main window as it first appears.
    click(s.mainChild<QPushButton>("searchButton"));
    ASSERT_TRUE(s.windows().paramWindow()->isVisible());
    save(picture(s.windows().paramWindow()), folder, "parameters-window.png");
    click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));
    auto* container = s.mainChild<QFrame>("tableviewContainer");
    ASSERT_TRUE(waitFor([&] { return !container->isHidden(); }));

    // Marked copies and a selected row.
    s.autoMark(0, 0, false);
    save(picture(s.windows().markWindow()), folder, "auto-mark-window.png");
    click(child<QPushButton>(s.windows().markWindow(), "markCancelButton"));
    main->activateWindow();
    QApplication::setActiveWindow(main);
    s.table()->selectRowsOnly({4});
    s.table()->setFocus();
    save(picture(main), folder, "main-window.png");
    {
        // The same in a dark theme.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkThemePalette());
        save(picture(main), folder, "main-window-dark.png");
        QApplication::setPalette(light);
    }

    // The confirmation sheet over the main window.
    click(s.mainChild<QPushButton>("deleteButton"));
    ASSERT_TRUE(s.windows().delConfWindow()->isVisible());
    save(picture(main), folder, "confirmation-sheet.png");
    save(picture(s.windows().delConfWindow()), folder, "confirmation-sheet-alone.png");
    click(child<QPushButton>(s.windows().delConfWindow(), "delConfCancelButton"));

    s.controller().aboutButtonClick();
    save(picture(s.windows().aboutWindow()), folder, "about-window.png");
}
