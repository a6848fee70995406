// SPDX-License-Identifier: MIT
#include "ui/manual_window.h"

#include <QDialog>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace songsieve::ui {

// Builds one non-modal dialog with a text browser on the first showSection() call, keeps both for
// later calls, makes sure the browser is at the manual page with the section as the URL's
// fragment, and brings the dialog forward.
QUrl manualUrl() { return QUrl(QStringLiteral("qrc:/manual/songsieve-help.html")); }

ManualWindow::ManualWindow(QWidget* parent) : parent_(parent) {}

void ManualWindow::showSection(const QString& anchor)
{
    if (!window_) {
        window_ = new QDialog(parent_);
        window_->setObjectName(QStringLiteral("manualWindow"));
        window_->setWindowTitle(QStringLiteral("Songsieve Help"));
        window_->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        window_->setModal(false);
        browser_ = new QTextBrowser(window_);
        browser_->setObjectName(QStringLiteral("manualBrowser"));
        // Links inside the manual move within it; nothing is opened outside.
        browser_->setOpenExternalLinks(false);
        browser_->setOpenLinks(true);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser_);
        window_->resize(720, 640);
    }
    QUrl url = manualUrl();
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    if (browser_->source() != url)
        browser_->setSource(url);
    // Needed even when setSource() was skipped: if the user has scrolled away from the section,
    // the URL still matches and only this call brings the section back.
    if (!anchor.isEmpty())
        browser_->scrollToAnchor(anchor);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace songsieve::ui
