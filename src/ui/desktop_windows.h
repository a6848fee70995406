// SPDX-License-Identifier: MIT
#pragma once
// The desktop program's windows: built from their window definitions, bound to the controller's
// outlets, their controls wired to its actions, and the results table set up with its cells.

#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QObject>
#include "ui/results_model.h"
#include <QPointer>
#include <optional>
#include <memory>
#include <vector>

class QAction;

namespace Ui {
class MainWindow;
class ParamWindow;
class MarkWindow;
class DelConfWindow;
class ProgressWindow;
class AboutWindow;
}

namespace songsieve {
class AppController;
enum class MenuItemRole;
}

namespace songsieve::ui {

class ManualWindow;

class RBTableView;
class ResultsModel;
class QtWindow;
class QtOrderedList;
class IgnoredGroupsWindow;

class DesktopWindows : public QObject {
    Q_OBJECT
public:
    // Builds the windows and connects every outlet of the controller; the caller then runs the
    // controller's awakeFromNib and shows the main window.
    explicit DesktopWindows(AppController& controller);
    ~DesktopWindows() override;

    QMainWindow* mainWindow() const { return mainWindow_; }
    QDialog* paramWindow() const { return paramWindow_; }
    QDialog* markWindow() const { return markWindow_; }
    QDialog* delConfWindow() const { return delConfWindow_; }
    QDialog* progressWindow() const { return progressWindow_; }
    QDialog* aboutWindow() const { return aboutWindow_; }
    // The manual's window once Help has shown it, else none.
    QDialog* manualWindow() const;
    RBTableView* tableview() const;
    ResultsModel* model() const { return model_; }

    Ui::MainWindow& mainUi() { return *main_; }
    Ui::ParamWindow& paramUi() { return *param_; }
    Ui::MarkWindow& markUi() { return *mark_; }
    QtOrderedList& priorityList() { return *priorityList_; }
    Ui::DelConfWindow& delConfUi() { return *delConf_; }
    Ui::ProgressWindow& progressUi() { return *progress_; }
    Ui::AboutWindow& aboutUi() { return *about_; }

    // File > Export Results...: the rows with their marks as CSV, JSON or an HTML report, by the
    // file's suffix (else the chosen filter). The reason when the file cannot be written.
    std::optional<QString> exportResultsTo(const QString& file, const QString& chosenFilter = QString());
    void exportResults();

    // Brings the Search and Auto-mark menu items in step with their buttons, and the items that act
    // on the table's rows with the table (off while it is empty).
    void validateMenuItems();
    // Only the items that act on rows: as rows come and go (one at a time while a deletion runs).
    void validateRowMenuItems();
    std::vector<QAction*> rowMenuItems() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Set while the windows are being torn down: their events then concern nobody.
    bool tearingDown_ = false;
    void buildWindows();
    void setUpTable();
    void connectOutlets();
    void connectActions();
    void setUpMenus();
    void updateProgressPanel();
    void nameCloseMenuitem();
    void runIfValid(MenuItemRole role, void (AppController::*action)());

    AppController& controller_;
    std::unique_ptr<Ui::MainWindow> main_;
    std::unique_ptr<Ui::ParamWindow> param_;
    std::unique_ptr<Ui::MarkWindow> mark_;
    std::shared_ptr<QtOrderedList> priorityList_;
    QPointer<IgnoredGroupsWindow> ignoredWindow_;
    std::unique_ptr<Ui::DelConfWindow> delConf_;
    std::unique_ptr<Ui::ProgressWindow> progress_;
    std::unique_ptr<Ui::AboutWindow> about_;
    QPointer<QMainWindow> mainWindow_;
    QPointer<QDialog> paramWindow_;
    QPointer<QDialog> markWindow_;
    QPointer<QDialog> delConfWindow_;
    QPointer<QDialog> progressWindow_;
    QPointer<QDialog> aboutWindow_;
    std::shared_ptr<ManualWindow> manual_;
    QPointer<ResultsModel> model_;
    QPointer<QMenu> tableMenu_;
    std::shared_ptr<QtWindow> aboutOutlet_;
};

} // namespace songsieve::ui
