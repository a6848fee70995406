// SPDX-License-Identifier: MIT
#pragma once
// A desktop session for widget tests: the real windows over a controller whose platform is the
// iTunes stand-in answering from a library in a temporary folder (the demo library, or rows filled
// in by the test), with a clock that does not wait and a workspace that only records.

#include "app/app_controller.h"
#include "app/demo_library.h"
#include "platform/itunes_host.h"
#include "support/fake_platform.h"
#include "ui/desktop_windows.h"
#include "ui/qt_outlets.h"
#include "ui/rb_table_view.h"
#include "ui/results_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QImage>
#include <QLocale>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace songsieve::uitest {

// A widget of a window by its name (the outlet's name).
template <class T>
T* child(QWidget* window, const char* name)
{
    T* found = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_TRUE(found) << "no widget " << name;
    return found;
}

struct SessionOptions {
    bool demoLibrary = true;           // the host answers from the demo library
    QString itunesVersion = QStringLiteral("12.9.5.5");
    HostFault fault = HostFault::None;
    int slowDelayMs = 0;
    QString website; // the web sites' addresses: none by default
    QString maker;
};

class UiSession {
public:
    explicit UiSession(SessionOptions options = {});
    ~UiSession();

    AppController& controller() { return *controller_; }
    ui::DesktopWindows& windows() { return *windows_; }
    ui::RBTableView* table() { return windows_->tableview(); }
    ItunesHost* host() { return host_.get(); }
    testing::RecordingWorkspace& workspace() { return *fake_.workspace; }
    testing::RecordingLog& log() { return *fake_.log; }
    testing::FakeScriptRunner& scripts() { return *fake_.scripts; }
    QString rootPath() const { return root_.path(); }

    QMainWindow* mainWindow() { return windows_->mainWindow(); }
    template <class T>
    T* mainChild(const char* name) { return child<T>(windows_->mainWindow(), name); }

    // Rows put straight into the table (a small fixture), then a reload as after a search.
    void setRows(TrackList rows);

    // Drives the widgets: Search, then the parameters window's Search; waits for the table.
    bool runSearch();
    // Auto-mark with one rule (radio tag, combo index); the window stays open.
    void autoMark(int tag, int comboIndex, bool exceptOne);
    // Delete with the confirmation sheet's Delete; waits until the progress sheet has gone.
    bool deleteMarked();

    // The colour drawn in the middle of a cell of the table.
    QColor cellColourAt(int row, const QString& columnIdentifier);

private:
    SessionOptions options_;
    QTemporaryDir root_;
    testing::FakePlatform fake_;
    std::shared_ptr<ItunesHost> host_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<ui::DesktopWindows> windows_;
};

// The program's translation for a locale, installed for as long as the object lives; the locale is
// the default one meanwhile, as the system's is in the program.
class ScopedTranslation {
public:
    explicit ScopedTranslation(const QLocale& locale);
    ~ScopedTranslation();
    ScopedTranslation(const ScopedTranslation&) = delete;
    ScopedTranslation& operator=(const ScopedTranslation&) = delete;
    const QString language; // "de", or empty when there is no translation for the locale

private:
    const QLocale previous_ = QLocale();
};

// A dark theme's palette, as a desktop might give it.
QPalette darkThemePalette();

// Clicks a button through the mouse, as the user would.
void click(QAbstractButton* button);

// Runs the event loop until done() or a generous bound against hanging.
bool waitFor(const std::function<bool()>& done, int boundMs = 30000);

// Calls handle(widget) on the next application-modal or window-modal dialog that appears.
void whenModalAppears(std::function<void(QWidget*)> handle);

} // namespace songsieve::uitest
