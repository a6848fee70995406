// SPDX-License-Identifier: MIT
#pragma once
// Help > Songsieve Help: the manual that comes with the program (an HTML page in its resources),
// read in a window of its own. Nothing is fetched: the page and its links stay in the resources.

#include "app/outlets.h"

#include <QPointer>
#include <QUrl>

class QDialog;
class QTextBrowser;
class QWidget;

namespace songsieve::ui {

// The manual's page in the resources.
QUrl manualUrl();

class ManualWindow : public ManualOutlet {
public:
    // The window belongs to `parent` and is made when first shown.
    explicit ManualWindow(QWidget* parent);
    void showSection(const QString& anchor) override;
    QDialog* window() const { return window_; }

private:
    QPointer<QWidget> parent_;
    QPointer<QDialog> window_;
    QPointer<QTextBrowser> browser_;
};

} // namespace songsieve::ui
