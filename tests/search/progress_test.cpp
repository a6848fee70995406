// SPDX-License-Identifier: MIT
// The progress displays and their timer.
#include "support/controller_harness.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace songsieve;
using namespace songsieve::testing;

// Calls the controller's show, refresh and close methods directly and reads the outcome from the
// harness's outlets. Showing a display starts progressTimer and zeroes both bars. Each timeout
// recomputes the bars from prc, total, progressBase and progressSpan, and closing drops the timer
// and hides the display again. The last test puts a scripted worker on the queue, so a cancel is
// checked from both sides: the display closes at once, and the worker sees its cancelled state.
TEST(ProgressDisplay, ShowAndCloseEachBar)
{
    ControllerHarness h;
    auto& o = h.outlets;

    // Both bars start away from 0, so the zero checks below prove that showing resets them, even
    // the bar that is not on display.
    h.c().progress->setValue(40);
    h.c().formprogress->setValue(40);
    h.c().showProgressWindow(ProgressBar::Sheet);
    ASSERT_TRUE(h.c().progressTimer);
    EXPECT_TRUE(h.c().progressTimer->isActive());
    EXPECT_EQ(h.c().progressTimer->interval(), 500);
    EXPECT_FALSE(h.c().progressTimer->isSingleShot());
    EXPECT_EQ(o.progress->value(), 0);
    EXPECT_EQ(o.formprogress->value(), 0);
    EXPECT_EQ(o.progressWindow->sheetCount, 1);
    EXPECT_TRUE(o.formprogress->isHidden()); // the sheet leaves the in-window display alone
    EXPECT_TRUE(o.searchButton->isEnabled());

    h.c().closeProgressWindow(ProgressBar::Sheet);
    EXPECT_FALSE(h.c().progressTimer);
    EXPECT_EQ(o.progressWindow->sheetEndCount, 1);
    EXPECT_FALSE(o.progressWindow->isVisible());

    h.c().showProgressWindow(ProgressBar::InWindow);
    // Still 1 from the first half: the in-window display must not open a second sheet.
    EXPECT_EQ(o.progressWindow->sheetCount, 1);
    EXPECT_FALSE(o.formprogress->isHidden());
    EXPECT_FALSE(o.formprogressCancelButton->isHidden());
    EXPECT_FALSE(o.searchButton->isEnabled());
    EXPECT_FALSE(o.progressInfoLabel->isHidden());
    EXPECT_EQ(o.progressInfoLabel->text(), QStringLiteral("Searching..."));

    h.c().closeProgressWindow(ProgressBar::InWindow);
    EXPECT_FALSE(h.c().progressTimer);
    EXPECT_TRUE(o.formprogress->isHidden());
    EXPECT_TRUE(o.formprogressCancelButton->isHidden());
    EXPECT_TRUE(o.searchButton->isEnabled());
    EXPECT_TRUE(o.progressInfoLabel->isHidden());

    // Closing again (a finish message after a cancel) changes nothing.
    h.c().closeProgressWindow(ProgressBar::InWindow);
    EXPECT_TRUE(o.searchButton->isEnabled());
    EXPECT_TRUE(o.formprogress->isHidden());
}

TEST(ProgressDisplay, BarValue)
{
    struct Case {
        double prc;
        int total, base, span;
        double value;
    };
    // Each value is base + span * prc / total, for example 70 + 30 * 99 / 1000 = 72.97. A total of
    // 0 must not be divided by, so base alone is expected.
    const Case cases[] = {
        {0, 100, 0, 50, 0},
        {50, 100, 0, 50, 25},
        {1, 3, 0, 100, 100.0 / 3}, // floating point, not whole percents
        {99, 1000, 70, 30, 72.97},
        {300, 100, 50, 20, 110},   // not clamped
        {5, 0, 70, 30, 70},        // no units: the phase's start
        {0, 0, 0, 100, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(::testing::Message() << tc.prc << "/" << tc.total << " base " << tc.base);
        ControllerHarness h;
        h.c().prc = tc.prc;
        h.c().total = tc.total;
        h.c().progressBase = tc.base;
        h.c().progressSpan = tc.span;
        h.c().updateProgress();
        EXPECT_DOUBLE_EQ(h.outlets.progress->value(), tc.value);
        EXPECT_DOUBLE_EQ(h.outlets.formprogress->value(), tc.value);
    }
}

TEST(ProgressDisplay, TimerRefreshesTheBars)
{
    ControllerHarness h;
    h.c().total = 10;
    h.c().showProgressWindow(ProgressBar::InWindow);
    h.c().prc = 5;
    // Taken after showing, so the increase checked below can come from the timeout signal alone.
    const auto before = h.outlets.formprogress->values.size();
    // The timer's own signal, without waiting for it.
    ASSERT_TRUE(QMetaObject::invokeMethod(h.c().progressTimer.get(), "timeout", Qt::DirectConnection));
    ASSERT_GT(h.outlets.formprogress->values.size(), before);
    // 5 of 10 units gives 50 with a base of 0 and a span of 100; no search has changed the shares
    // here.
    EXPECT_DOUBLE_EQ(h.outlets.formprogress->value(), 50);
}

TEST(ProgressDisplay, CancelButtonsCancelTheQueueAndCloseTheirDisplay)
{
    for (bool sheet : {true, false}) {
        SCOPED_TRACE(sheet);
        ControllerHarness h;
        std::atomic<bool> cancelled{false};
        h.workers.bodyFor = [&](const StartedWorker&) {
            return [&](ScriptedWorker& self) {
                // The wait is bounded to 20000 sleeps of at least 1 ms, so a lost cancel fails the
                // test instead of hanging it.
                for (int i = 0; i < 20000 && !self.isCancelled(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                cancelled = self.isCancelled();
            };
        };
        h.c().xmlStartClick();
        h.c().showProgressWindow(sheet ? ProgressBar::Sheet : ProgressBar::InWindow);
        if (sheet)
            h.c().cancelButtonClick();
        else
            h.c().cancelformButtonClick();
        EXPECT_FALSE(h.c().progressTimer);
        EXPECT_EQ(h.outlets.progressWindow->sheetEndCount, sheet ? 1 : 0);
        EXPECT_TRUE(h.outlets.formprogress->isHidden());
        // The worker writes the captured flag from its own thread, so the queue must drain before
        // the flag is read and goes out of scope.
        h.c().queue.waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(cancelled);
    }
}
