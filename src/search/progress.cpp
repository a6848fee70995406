// SPDX-License-Identifier: MIT
// Progress displays: the in-window bar of a search and the sheet of a deletion. The workers only
// move the counters; a half-second timer turns them into the bars' value.
#include "app/app_controller.h"

#include <QTimer>

namespace songsieve {

namespace {

constexpr int kProgressRefreshMs = 500;

} // namespace

void AppController::showProgressWindow(ProgressBar bar)
{
    progressTimer = std::make_unique<QTimer>();
    progressTimer->setInterval(kProgressRefreshMs);
    QObject::connect(progressTimer.get(), &QTimer::timeout, [this] { updateProgress(); });
    progressTimer->start();

    progress->setValue(0);
    formprogress->setValue(0);

    if (bar == ProgressBar::Sheet) {
        progressWindow->beginSheet();
    } else {
        formprogress->setHidden(false);
        formprogressCancelButton->setHidden(false);
        searchButton->setEnabled(false);
        progressInfoLabel->setHidden(false);
        progressInfoLabel->setText(QStringLiteral("Searching..."));
    }
}

void AppController::closeProgressWindow(ProgressBar bar)
{
    if (progressTimer) {
        progressTimer->stop();
        progressTimer.reset();
    }

    if (bar == ProgressBar::Sheet) {
        progressWindow->endSheet();
        progressWindow->orderOut();
    } else {
        formprogress->setHidden(true);
        formprogressCancelButton->setHidden(true);
        searchButton->setEnabled(true);
        progressInfoLabel->setHidden(true);
    }
}

void AppController::updateProgress()
{
    // With no units to count the phase has no fraction: the bars stay where the phase begins.
    const double value = total == 0 ? double(progressBase) : progressBase + progressSpan * prc / double(total);
    progress->setValue(value);
    formprogress->setValue(value);
}

void AppController::cancelButtonClick()
{
    queue.cancelAllOperations();
    closeProgressWindow(ProgressBar::Sheet);
}

void AppController::cancelformButtonClick()
{
    queue.cancelAllOperations();
    closeProgressWindow(ProgressBar::InWindow);
}

} // namespace songsieve
