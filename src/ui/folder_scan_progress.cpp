// SPDX-License-Identifier: MIT
#include "ui/folder_scan_progress.h"

#include "app/app_controller.h"
#include "core/conversions.h"
#include "folder/folder_host.h"
#include "folder/folder_platform.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <thread>

namespace songsieve::ui {

namespace {

// Runs a blocking folder scan on a worker thread while the calling thread turns a nested event
// loop, so the window keeps painting and Cancel can be clicked. The worker touches no widget: it
// writes its phase and counts to atomics, and a 50 ms timer copies them into the dialog. Cancel
// travels the other way, as a flag whose address the scan receives. The hook set on the controller
// runs this scan, then logs its problems and summary.
QString scanText(const char* text) { return QCoreApplication::translate("FolderScanProgress", text); }

} // namespace

ScanResult scanWithProgress(FolderHost& host, QWidget* parent)
{
    QProgressDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("folderScanProgress"));
    dialog.setWindowTitle(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Scanning the Music Folder")));
    dialog.setLabelText(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Looking for music files in %1…"))
                            .arg(displayFileName(host.folder())));
    dialog.setCancelButtonText(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Cancel")));
    dialog.setWindowModality(Qt::WindowModal);
    // With auto reset on, reaching the maximum would reset the dialog while the scan may still
    // have work to do; here it stays until the worker reports its end.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(300);
    // An empty range shows a busy bar, as the number of files is unknown while listing.
    dialog.setRange(0, 0);

    std::atomic<bool> cancel{false};
    std::atomic<int> phase{int(ScanPhase::Listing)};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> finished{false};
    // Not atomic: the worker writes it, and this thread reads it only after the join.
    ScanResult result;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { cancel = true; });
    std::thread scanner([&] {
        result = host.scan(
            [&](ScanPhase p, int d, int t) {
                phase = int(p);
                done = d;
                total = t;
            },
            &cancel);
        finished = true;
    });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        // The loop goes on after Cancel until the worker is finished, because the worker still
        // uses this function's locals.
        if (cancel) {
            dialog.setLabelText(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Stopping…")));
            return;
        }
        if (phase == int(ScanPhase::Listing)) {
            dialog.setLabelText(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Looking for music files in %1… %2 found"))
                                    .arg(displayFileName(host.folder()))
                                    .arg(done.load()));
        } else {
            // With a total of 0 the range becomes 0 to 1; 0 to 0 would bring the busy bar back.
            dialog.setRange(0, std::max(1, total.load()));
            dialog.setValue(done);
            dialog.setLabelText(scanText(QT_TRANSLATE_NOOP("FolderScanProgress", "Reading the tags of %1 music files…"))
                                    .arg(total.load()));
        }
    });
    poll.start();
    loop.exec();
    scanner.join();
    dialog.hide();
    return result;
}

void rescanBeforeEachSearch(AppController& controller, std::function<FolderHost*()> currentHost, QWidget* parent)
{
    // The host is asked for at each call, so a change of library takes effect at the next search.
    // The QPointer turns null if the parent is destroyed first; the controller is held by
    // reference.
    controller.refreshLibrary = [&controller, currentHost = std::move(currentHost), parent = QPointer<QWidget>(parent)] {
        FolderHost* host = currentHost ? currentHost() : nullptr;
        if (!host)
            return;
        const ScanResult scanned = scanWithProgress(*host, parent);
        for (const QString& problem : scanned.problems)
            controller.log(QStringLiteral("Music folder: %1").arg(problem));
        const QString summary = scanSummaryText(scanned, host->folder());
        controller.log(summary);
        if (scanned.folderMissing && controller.alerts)
            controller.alerts->runModal(summary);
    };
}

} // namespace songsieve::ui
