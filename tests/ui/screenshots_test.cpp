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

// One set of pictures: the parameters, Auto-mark, the main window with results, the confirmation,
// the summary after a deletion, and the about window; `suffix` ends each file's name.
void takeSet(const QString& folder, const QString& suffix)
{
    const auto name = [&](const char* base) { return (QString::fromLatin1(base) + suffix + QStringLiteral(".png")).toStdString(); };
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
    save(picture(s.windows().paramWindow()), folder, name("parameters-window").c_str());
    click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));
    auto* container = s.mainChild<QFrame>("tableviewContainer");
    ASSERT_TRUE(waitFor([&] { return !container->isHidden(); }));

    // Marked copies and a selected row.
    s.autoMark(0, 0, false);
    save(picture(s.windows().markWindow()), folder, name("auto-mark-window").c_str());
    click(child<QPushButton>(s.windows().markWindow(), "markCancelButton"));
    main->activateWindow();
    QApplication::setActiveWindow(main);
    s.table()->selectRowsOnly({4});
    s.table()->setFocus();
    save(picture(main), folder, name("main-window").c_str());

    // The confirmation sheet over the main window.
    click(s.mainChild<QPushButton>("deleteButton"));
    ASSERT_TRUE(s.windows().delConfWindow()->isVisible());
    save(picture(main), folder, name("confirmation-sheet").c_str());
    save(picture(s.windows().delConfWindow()), folder, name("confirmation-sheet-alone").c_str());
    click(child<QPushButton>(s.windows().delConfWindow(), "delConfCancelButton"));

    // The deletion, and its summary under the table.
    ASSERT_TRUE(s.deleteMarked());
    main->activateWindow();
    QApplication::setActiveWindow(main);
    save(picture(main), folder, name("deletion-summary").c_str());

    s.controller().aboutButtonClick();
    save(picture(s.windows().aboutWindow()), folder, name("about-window").c_str());
}

} // namespace

TEST(Screenshots, MainWindowParametersAutoMarkConfirmationAndSummary)
{
    const QString folder = qEnvironmentVariable("SONGSIEVE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SONGSIEVE_SCREENSHOTS names no folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    takeSet(folder, QString());
    {
        // In a dark theme.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkThemePalette());
        takeSet(folder, QStringLiteral("-dark"));
        QApplication::setPalette(light);
    }
    {
        // In German.
        const ScopedTranslation german(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_EQ(german.language, QStringLiteral("de"));
        takeSet(folder, QStringLiteral("-de"));
    }
}
