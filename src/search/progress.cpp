// SPDX-License-Identifier: MIT
// Progress displays: the in-window bar of a search and the sheet of a deletion. The workers only
// move the counters; a half-second timer turns them into the bars' value.
#include "app/app_controller.h"

#include "deletion/delete_summary.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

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
    phaseUnits = 0;
    progressShown = bar;
    LabelOutlet* count = bar == ProgressBar::Sheet ? progressCountLabel.get() : formprogressCountLabel.get();
    if (count) {
        count->setText(progressCountText(0, total));
        count->setHidden(false);
    }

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

    if (progressShown == bar)
        progressShown.reset();
    if (LabelOutlet* count = bar == ProgressBar::Sheet ? progressCountLabel.get() : formprogressCountLabel.get())
        count->setHidden(true);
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
    const int units = phaseUnits > 0 ? phaseUnits : total;
    const double value = units == 0 ? double(progressBase) : progressBase + progressSpan * prc / double(units);
    progress->setValue(value);
    formprogress->setValue(value);
    if (progressShown == ProgressBar::Sheet) {
        if (progressCountLabel)
            progressCountLabel->setText(progressCountText(prc, total));
        // Rows leave the table as they are deleted: the status line follows at each refresh.
        setStatusLabel();
    } else if (progressShown == ProgressBar::InWindow && formprogressCountLabel) {
        formprogressCountLabel->setText(progressCountText(prc, units));
    }
}

QString AppController::progressCountText(double done, int total)
{
    if (total <= 0)
        return {};
    const qint64 shown = std::clamp<qint64>(qint64(std::floor(done)), 0, total);
    return QCoreApplication::translate("AppController", "%1 of %2 tracks").arg(countText(shown), countText(total));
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
