// SPDX-License-Identifier: MIT
#include "session_fixture.h"

#include "ui/translations.h"

#include <QTranslator>

#include "platform/system_services.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace songsieve::uitest {

// A failed assertion returns from this function only, not from the test that called it. Callers
// therefore check for themselves that the window they expected has opened.
void click(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible()) << qPrintable(button->objectName()) << " is not shown";
    ASSERT_TRUE(button->isEnabled()) << qPrintable(button->objectName()) << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

ScopedTranslation::ScopedTranslation(const QLocale& locale) : language(ui::installTranslations(*qApp, locale))
{
    QLocale::setDefault(locale);
}

// Removes every QTranslator found under the application, not just those of this object, so two of
// these scopes must not be nested: the inner one would end the outer one's language too.
ScopedTranslation::~ScopedTranslation()
{
    QLocale::setDefault(previous_);
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

QPalette darkThemePalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(48, 52, 62));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(50, 50, 52));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 110, 200));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::ToolTipBase, QColor(50, 50, 52));
    dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    dark.setColor(QPalette::Light, QColor(75, 75, 78));
    dark.setColor(QPalette::Midlight, QColor(62, 62, 65));
    dark.setColor(QPalette::Mid, QColor(45, 45, 47));
    dark.setColor(QPalette::Dark, QColor(20, 20, 21));
    dark.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Has to follow the calls above: setColor() without a group sets the role for all groups, the
    // disabled one included, and would overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return dark;
}

bool waitFor(const std::function<bool()>& done, int boundMs)
{
    return testing::runEventLoopUntil(done, boundMs);
}

// Call it before the action that opens the dialog, since a dialog run with exec() does not return
// until it is closed. The timer looks every 10 ms from within that loop and hands over the first
// visible modal widget, once.
void whenModalAppears(std::function<void(QWidget*)> handle)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // handle is captured by value because this function has returned long before the timer fires.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before handle runs: an event loop inside handle could otherwise fire the timer
        // again for the same dialog. It is deleted later because this code runs in its own signal.
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
}

UiSession::UiSession(SessionOptions options) : options_(std::move(options))
{
    EXPECT_TRUE(root_.isValid());
    Platform platform = fake_.platform();
    // The script host and the real file system replace the fake ones in platform here, before the
    // controller is built from it. If the demo library can't be made, the failure is recorded and
    // the fakes stay.
    if (options_.demoLibrary) {
        QString error;
        const std::optional<DemoLibrary> demo = ensureDemoLibrary(root_.filePath(QStringLiteral("data")), &error);
        EXPECT_TRUE(demo.has_value()) << qPrintable(error);
        if (demo) {
            HostOptions host;
            host.libraryFile = demo->libraryFile;
            host.version = options_.itunesVersion;
            host.rewriteDelayMs = 0;
            host.fault = options_.fault;
            host.slowDelayMs = options_.slowDelayMs;
            // Inside the session's own folder, so that deleted demo files don't land in the user's
            // Trash.
            host.trashFolder = root_.filePath(QStringLiteral("Trash"));
            host.workspace = fake_.workspace;
            host.log = fake_.log;
            host_ = std::make_shared<ItunesHost>(host);
            fake_.preferences->setLibraryFile(demo->libraryFile);
            platform.scripts = host_;
            platform.files = std::make_shared<SystemFileSystem>();
        }
    }
    AppEnvironment environment; // no documents folder: no log file
    environment.websiteBase = options_.website;
    environment.makerWebsiteBase = options_.maker;
    // The order matters: the windows are built on the controller, and the controller is woken only
    // once they exist.
    controller_ = std::make_unique<AppController>(platform, environment);
    windows_ = std::make_unique<ui::DesktopWindows>(*controller_);
    controller_->awakeFromNib(false);
    QMainWindow* window = windows_->mainWindow();
    window->resize(1100, 640);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
}

UiSession::~UiSession()
{
    // Running work is cancelled and waited for first, while the controller and windows it may
    // report to still exist. The windows refer to the controller and so go before it.
    controller_->queue.cancelAllOperations();
    controller_->queue.waitUntilAllOperationsAreFinished();
    windows_.reset();
    controller_.reset();
    if (host_)
        host_->flush();
}

// Leaves the table as after a search, without running one. The list's contents are replaced and
// not the list object, so whoever holds it sees the new rows; the reload comes after the IDs are
// realigned, and the status line last.
void UiSession::setRows(TrackList rows)
{
    *controller_->tableDataSource = std::move(rows);
    controller_->realignShowID();
    controller_->tableviewContainer->setHidden(false);
    controller_->performLabel->setHidden(true);
    controller_->tableview->reloadData();
    controller_->setStatusLabel();
}

// Returns false if the parameters window does not open or the wait runs out. A hidden progress bar
// alone would not prove that there are results, so the table's container has to be shown as well.
bool UiSession::runSearch()
{
    click(mainChild<QPushButton>("searchButton"));
    if (!windows_->paramWindow()->isVisible())
        return false;
    click(child<QPushButton>(windows_->paramWindow(), "paramSearchButton"));
    auto* progress = mainChild<QProgressBar>("formprogress");
    auto* container = mainChild<QFrame>("tableviewContainer");
    return waitFor([&] { return progress->isHidden() && !container->isHidden(); });
}

// tag is both the radio button's id in its group and the index into combos: tag 0 goes with
// markBitrateCMB, tag 6 with markArtworkCMB. For any other tag comboIndex is not used.
void UiSession::autoMark(int tag, int comboIndex, bool exceptOne)
{
    click(mainChild<QPushButton>("autoMarkButton"));
    QDialog* window = windows_->markWindow();
    ASSERT_TRUE(window->isVisible());
    auto* group = window->findChild<QButtonGroup*>(QStringLiteral("markRadioGroup"));
    ASSERT_TRUE(group);
    QAbstractButton* radio = group->button(tag);
    ASSERT_TRUE(radio);
    // Clicks near the left edge, on the indicator. A radio button stretched by its layout doesn't
    // react to clicks beyond its text, and its centre may lie there.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    ASSERT_TRUE(radio->isChecked());
    const char* combos[] = {"markBitrateCMB", "markTimeCMB", "markSizeCMB", "markRatingCMB",
                            "markPlayCountCMB", "markDateAddedCMB", "markArtworkCMB"};
    if (tag >= 0 && tag < 7)
        child<QComboBox>(window, combos[tag])->setCurrentIndex(comboIndex);
    auto* exceptOneBox = child<QCheckBox>(window, "markExceptOneCK");
    // A click toggles the box, so it is sent only when the state differs from the one wanted.
    if (exceptOneBox->isChecked() != exceptOne)
        QTest::mouseClick(exceptOneBox, Qt::LeftButton, {}, QPoint(6, exceptOneBox->height() / 2));
    ASSERT_EQ(exceptOneBox->isChecked(), exceptOne);
    click(child<QPushButton>(window, "markMarkButton"));
}

bool UiSession::deleteMarked()
{
    click(mainChild<QPushButton>("deleteButton"));
    QDialog* sheet = windows_->delConfWindow();
    // The confirmation must be modal to its window; anything else counts as a failure before a
    // file is touched.
    if (!sheet->isVisible() || sheet->windowModality() != Qt::WindowModal)
        return false;
    click(child<QPushButton>(sheet, "delConfOkButton"));
    // Remembers that the progress window has been seen. Without it the wait could end at its first
    // look, before the deletion has begun, when no window, timer or operation is there yet.
    bool sawProgress = false;
    return waitFor([&] {
        sawProgress = sawProgress || windows_->progressWindow()->isVisible();
        return sawProgress && !windows_->progressWindow()->isVisible() && !controller_->myTimer &&
               controller_->queue.operationCount() == 0;
    });
}

QColor UiSession::cellColourAt(int row, const QString& columnIdentifier)
{
    ui::RBTableView* view = table();
    const QModelIndex index = windows_->model()->index(row, windows_->model()->columnOf(columnIdentifier));
    // A row outside the viewport would not be in the grabbed picture, so it is scrolled into view
    // and the pending events are handled before its rectangle is read.
    view->scrollTo(index);
    QApplication::processEvents();
    const QRect rect = view->visualRect(index);
    const QImage image = view->viewport()->grab().toImage();
    // visualRect() is in logical pixels, the image in device pixels: at a ratio of 2 a cell whose
    // left edge is 10 is read at x = (10 + 2) * 2 = 24.
    const qreal ratio = image.devicePixelRatio();
    // A point near the cell's left edge, clear of its text and drawing.
    return image.pixelColor(QPoint(int((rect.left() + 2) * ratio), int((rect.top() + 2) * ratio)));
}

} // namespace songsieve::uitest
