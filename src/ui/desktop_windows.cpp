// SPDX-License-Identifier: MIT
#include "ui/desktop_windows.h"

#include "app/app_controller.h"
#include "ui/manual_window.h"
#include "results/rows_text.h"
#include "ui/ignored_groups_window.h"
#include "ui/qt_outlets.h"
#include "ui/rb_cells.h"
#include "ui/rb_table_view.h"
#include "ui/results_model.h"
#include "ui/table_navigation.h"

#include "ui_about_window.h"
#include "ui_del_conf_window.h"
#include "ui_main_window.h"
#include "ui_mark_window.h"
#include "ui_param_window.h"
#include "ui_progress_window.h"

#include <QApplication>
#include <QRadioButton>
#include <QSaveFile>
#include <QMessageBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QWindow>

// Builds the program's Qt windows from their forms and joins them to an AppController. Control
// runs both ways: signals of the widgets call the controller's methods, and the controller reaches
// the widgets through the outlet objects that connectOutlets gives it. The forms must be set up
// before the table's model, the model before the menus that listen to it, and the outlets before
// the menu items can be validated. An event filter keeps menu items and the progress panel in step
// with the widgets. initResources stands outside the namespaces because Q_INIT_RESOURCE does not
// work inside one.
static void initResources() { Q_INIT_RESOURCE(songsieve); }

namespace songsieve::ui {

namespace {

// Offers one drawing per size, so that Qt can pick the nearest instead of scaling a single one;
// size 48 reads ":/songsieve-48.png". The resources must be initialised before this is called.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/songsieve-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon deadTrackImage()
{
    QIcon image;
    image.addFile(QStringLiteral(":/dtrack.png"), QSize(16, 16));
    image.addFile(QStringLiteral(":/dtrack@2x.png"), QSize(32, 32));
    return image;
}

// Takes points off the widget's present font, so a second call shrinks it again: 10 points become
// 9, then 8. A font sized in pixels reports a point size of -1 and keeps its size.
void setSmaller(QWidget* widget, qreal by = 1.0)
{
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() - by);
    widget->setFont(font);
}

// With larger at 0 only the weight changes. The About title passes 3, which makes 13 points of 10;
// a font sized in pixels keeps its size here too.
void setBold(QWidget* widget, qreal larger = 0)
{
    QFont font = widget->font();
    font.setBold(true);
    if (larger > 0 && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + larger);
    widget->setFont(font);
}

// Muted text: the placeholder colour of the palette the widget would have; applied again whenever
// the application's palette changes (a light or dark theme, high contrast).
const char* const kMutedProperty = "songsieveMuted";

void applyMuted(QWidget* widget)
{
    // Only the text's colour is the widget's own; every other role goes on following the theme.
    QPalette palette;
    palette.setColor(QPalette::WindowText, QApplication::palette(widget).color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

// The property is the mark by which eventFilter finds the widget again when the theme changes. A
// widget coloured through applyMuted alone would keep the colour of the old theme.
void setMuted(QWidget* widget)
{
    widget->setProperty(kMutedProperty, true);
    applyMuted(widget);
}

} // namespace

DesktopWindows::DesktopWindows(AppController& controller)
    : controller_(controller),
      main_(std::make_unique<Ui::MainWindow>()),
      param_(std::make_unique<Ui::ParamWindow>()),
      mark_(std::make_unique<Ui::MarkWindow>()),
      delConf_(std::make_unique<Ui::DelConfWindow>()),
      progress_(std::make_unique<Ui::ProgressWindow>()),
      about_(std::make_unique<Ui::AboutWindow>())
{
    // Has to come first: the icons that buildWindows and setUpTable use are read from the
    // resources.
    initResources();
    buildWindows();
    setUpTable();
    setUpMenus();
    connectOutlets();
    connectActions();
    // Sets the starting state of the items. It works only from here on, because validateMenuItems
    // returns at once until connectOutlets has supplied the buttons.
    validateMenuItems();
}

DesktopWindows::~DesktopWindows()
{
    // The windows go with the main window, their parent. Their last events (hiding, closing) come
    // while the main window is half destroyed: the filter leaves them alone.
    tearingDown_ = true;
    // The pointer is null if the window has gone already, and deleting null does nothing. The
    // dialogs, the table, its model and its cells are children below this window and are deleted
    // with it.
    delete mainWindow_.data();
}

RBTableView* DesktopWindows::tableview() const { return main_->tableview; }

// Null until connectOutlets has made the manual.
QDialog* DesktopWindows::manualWindow() const { return manual_ ? manual_->window() : nullptr; }

// Writes the rows to file and returns the error text, or nothing on success. A suffix of csv, json
// or html decides the format; the chosen filter counts only for another suffix or none. So "a.csv"
// under the JSON filter is CSV, "list" under the JSON filter is JSON, and "a.txt" under the HTML
// filter is HTML. The name is used as given, without adding a suffix.
std::optional<QString> DesktopWindows::exportResultsTo(const QString& file, const QString& chosenFilter)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    RowsFormat format = RowsFormat::Html;
    if (suffix == QLatin1String("csv") || (suffix != QLatin1String("json") && suffix != QLatin1String("html")
                                           && chosenFilter.startsWith(QLatin1String("CSV"))))
        format = RowsFormat::Csv;
    else if (suffix == QLatin1String("json") || (suffix != QLatin1String("html") && chosenFilter.startsWith(QLatin1String("JSON"))))
        format = RowsFormat::Json;
    // One row with a version is enough to ask for versions in the whole export.
    bool withVersion = false;
    for (const TrackRef& r : *controller_.tableDataSource)
        withVersion = withVersion || !r->version.isEmpty();
    const QByteArray text = formatRows(*controller_.tableDataSource, format, withVersion);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed open or
    // write leaves an existing file as it was. The tests run in this order and stop at the first
    // failure, whose text is returned.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return out.errorString();
    return std::nullopt;
}

void DesktopWindows::exportResults()
{
    QString filter;
    // The filters stay as they are: exportResultsTo reads the format from their names.
    const QString file = QFileDialog::getSaveFileName(
        mainWindow_, tr("Export Results"), tr("Duplicates.html"),
        QStringLiteral("HTML report (*.html);;CSV (*.csv);;JSON (*.json)"), &filter);
    // An empty name means that the dialog was cancelled.
    if (file.isEmpty())
        return;
    if (const std::optional<QString> error = exportResultsTo(file, filter))
        QMessageBox::warning(mainWindow_, tr("Export Results"), tr("The results could not be saved: %1").arg(*error));
}

// Creates the windows and gives them their starting state; parts that report progress, a deletion
// or missing files start hidden. No signal reaches the controller from here, since connectActions
// comes later.
void DesktopWindows::buildWindows()
{
    // An icon that the application has set already is kept; the main window gets its own in either
    // case.
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(applicationIcon());

    // Has no parent, so the destructor must delete it.
    mainWindow_ = new QMainWindow;
    main_->setupUi(mainWindow_);
    mainWindow_->setWindowTitle(QStringLiteral("Songsieve"));
    mainWindow_->setWindowIcon(applicationIcon());

    // The other windows belong to the main window: they stay over it, and go when it goes.
    paramWindow_ = new QDialog(mainWindow_);
    param_->setupUi(paramWindow_);
    markWindow_ = new QDialog(mainWindow_);
    mark_->setupUi(markWindow_);
    delConfWindow_ = new QDialog(mainWindow_);
    delConf_->setupUi(delConfWindow_);
    progressWindow_ = new QDialog(mainWindow_);
    progress_->setupUi(progressWindow_);
    aboutWindow_ = new QDialog(mainWindow_);
    about_->setupUi(aboutWindow_);

    // Window flags are changed here, before anything is shown, because changing them hides a
    // window that is already visible.
    for (QDialog* dialog : {paramWindow_.data(), markWindow_.data(), delConfWindow_.data(), progressWindow_.data(),
                            aboutWindow_.data()})
        dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Sheets: over the main window, without a close box of their own. The confirmation is
    // window-modal. The progress sheet is not: the main window's controls are disabled while it is
    // up, but its menus (Quit, Close Window) and its close box still work, so that the program can
    // be quit in the middle of a deletion.
    for (QDialog* sheet : {delConfWindow_.data(), progressWindow_.data()})
        sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
    delConfWindow_->setWindowModality(Qt::WindowModal);
    // The filter sees this sheet's Show and Hide, and on the main window the Close event. It is
    // installed after the forms are set up, since it compares the watched object with their
    // widgets.
    progressWindow_->installEventFilter(this);
    mainWindow_->installEventFilter(this);
    progressWindow_->setWindowTitle(QStringLiteral("Songsieve"));

    // Main window: the placeholder, the status line and the in-window progress.
    setMuted(main_->performLabel);
    QFont placeholder = main_->performLabel->font();
    if (placeholder.pointSizeF() > 0)
        placeholder.setPointSizeF(placeholder.pointSizeF() + 1);
    main_->performLabel->setFont(placeholder);
    setSmaller(main_->statusBottomLabel);
    setMuted(main_->statusBottomLabel);
    main_->bottomBorder->setFixedHeight(24);
    main_->bottomBorder->setAutoFillBackground(true);
    main_->tableviewContainer->setHidden(true);
    main_->progressInfoLabel->setHidden(true);
    main_->formprogress->setHidden(true);
    main_->formprogressCancelButton->setHidden(true);
    // The filter reports later changes to these three parts. They were hidden before it was
    // installed, so the panel around them is brought up to date by hand just below.
    for (QWidget* part : {static_cast<QWidget*>(main_->progressInfoLabel), static_cast<QWidget*>(main_->formprogress),
                          static_cast<QWidget*>(main_->formprogressCancelButton)})
        part->installEventFilter(this);
    updateProgressPanel();

    // A line between the button bar, the table and the status line.
    main_->tableviewContainer->setFrameShape(QFrame::StyledPanel);
    main_->tableviewContainer->setFrameShadow(QFrame::Plain);

    // Parameters window: Return presses Search. Versions are grouped only when names are matched
    // loosely, and the tolerance counts only with the loose time.
    param_->paramSearchButton->setDefault(true);
    // toggled is sent only on a change, so the connections below do not set the first state.
    // Disabled fits boxes that start unchecked.
    param_->paramMatchVersionsCK->setEnabled(false);
    param_->paramMatchToleranceTF->setEnabled(false);
    // The number field holds a line edit of its own, which takes the typing; assistive tools that
    // land on it then hear the same name.
    if (auto* field = param_->paramMatchToleranceTF->findChild<QLineEdit*>())
        field->setAccessibleName(param_->paramMatchToleranceTF->accessibleName());
    connect(param_->paramMatchNamesCK, &QCheckBox::toggled, param_->paramMatchVersionsCK, &QWidget::setEnabled);
    connect(param_->paramMatchTimeCK, &QCheckBox::toggled, param_->paramMatchToleranceTF, &QWidget::setEnabled);
    // An empty playlist list shows a line in the box itself, and the note under it says why.
    param_->paramLocationCB->setPlaceholderText(tr("No playlists"));
    param_->paramLocationNoteLabel->setHidden(true);

    // Auto-mark window: each radio button's tag is its id in the group.
    for (QAbstractButton* button : mark_->markRadioGroup->buttons())
        mark_->markRadioGroup->setId(button, button->property("tag").toInt());
    mark_->markRadioGroup->setExclusive(true);
    setSmaller(mark_->markDeadNoteLabel);
    setMuted(mark_->markDeadNoteLabel);
    mark_->markFolderTF->setMinimumWidth(260);

    // Confirmation sheet.
    const int iconSize = delConfWindow_->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, delConfWindow_);
    // The pixmap is asked for at the window's pixel ratio, so that it stays sharp on a dense
    // screen: a size of 32 at a ratio of 2 is drawn with 64 pixels a side.
    delConf_->delConfIcon->setPixmap(
        delConfWindow_->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, delConfWindow_)
            .pixmap(QSize(iconSize, iconSize), delConfWindow_->devicePixelRatioF()));
    setBold(delConf_->delConfTitleLabel);
    delConf_->delConfNoCopyLabel->setHidden(true);
    delConf_->delConfShowNoCopyButton->setHidden(true);
    delConf_->delConfFileNoteLabel->setHidden(true);
    setSmaller(delConf_->delConfFileNoteLabel);
    setMuted(delConf_->delConfFileNoteLabel);
    main_->deletionSummaryBar->setHidden(true);
    main_->formprogressCountLabel->setHidden(true);
    setSmaller(main_->formprogressCountLabel);
    setMuted(main_->formprogressCountLabel);
    progress_->progressCountLabel->setHidden(true);
    setSmaller(progress_->progressCountLabel);
    setMuted(progress_->progressCountLabel);
    delConf_->delConfMissingLabel->setHidden(true);
    mark_->markMissingLabel->setHidden(true);
    // The bar that says the library's files are elsewhere shows after such a search only.
    main_->filesBar->setHidden(true);

    // Progress sheet.
    setBold(progress_->progressLabel);

    // About window.
    about_->aboutIcon->setPixmap(applicationIcon().pixmap(QSize(96, 96), aboutWindow_->devicePixelRatioF()));
    // Both changes start from the font the form gave the label, so they belong after setupUi.
    setBold(about_->aboutLabel, 3);
    setSmaller(about_->aboutInfoLabel);
}

// Gives the table its model, its cells and its signals. The model and the cells have the table as
// parent, which matters for the cells: a view does not take ownership of its delegates.
void DesktopWindows::setUpTable()
{
    RBTableView* table = main_->tableview;
    model_ = new ResultsModel(controller_, table);
    table->setModel(model_);
    table->setColumnHidden(model_->columnOf(QStringLiteral("version")), true); // until a row has a version
    table->setMessageChannel(controller_.channel);

    // The cells keep a copy of this query and may ask it while the windows are going away, hence
    // the guarded pointer. Until connectOutlets has set the controller's window, Qt itself is
    // asked whether the window is active.
    QPointer<QMainWindow> window = mainWindow_;
    AppController* controller = &controller_;
    KeyWindowQuery mainWindowIsKey = [controller, window]() {
        if (controller->mainWindow)
            return controller->mainWindow->isKeyWindow();
        return window && window->isActiveWindow();
    };

    auto* text = new TextCell(mainWindowIsKey, table);
    // The cell for columns without one of their own; the loop below replaces it for the columns it
    // names.
    table->setItemDelegate(text);
    const auto& columns = tableColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // The place in tableColumns() is used as the model's column number, so the two must keep
        // the same order.
        const int column = int(i);
        const QString& id = columns[i].identifier;
        if (id == QLatin1String("checkbox"))
            table->setItemDelegateForColumn(column, new CheckBoxCell(mainWindowIsKey, table));
        else if (id == QLatin1String("rating"))
            table->setItemDelegateForColumn(column, new RBLevelIndicatorCell(mainWindowIsKey, table));
        else if (id == QLatin1String("dtrack"))
            table->setItemDelegateForColumn(column, new RBImageCell(mainWindowIsKey, deadTrackImage(), table));
        else if (id == QLatin1String("location")) {
            // A long path loses its middle: the file's name and extension stay in sight.
            auto* location = new TextCell(mainWindowIsKey, table);
            location->setElideMode(Qt::ElideMiddle);
            table->setItemDelegateForColumn(column, location);
        }
        table->setColumnWidth(column, columns[i].width);
    }
    QHeaderView* header = table->horizontalHeader();
    // These two columns keep the width set above: the user cannot drag them.
    for (const char* fixed : {"checkbox", "dtrack"}) {
        const int column = model_->columnOf(QString::fromLatin1(fixed));
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }

    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        controller_.tableviewDoubleClick();
    });
    connect(table, &RBTableView::playRequested, this, [this] { controller_.playMenuClick(); });
    // The signal carries the logical section, not the place on the screen, so the identifier stays
    // right if the columns are ever moved.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        controller_.tableViewDidClickTableColumn(model_->identifier(section));
    });
    setUpTableNavigation(*main_, model_);
}

void DesktopWindows::setUpMenus()
{
    Ui::MainWindow& m = *main_;
    // Search answers to two shortcuts, the platform's own for Find and Ctrl+R. Showing the file
    // below uses Ctrl+Shift+R, so the two do not clash.
    m.searchMenuitem->setShortcuts({QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_R)});
    m.closeMenuitem->setShortcut(QKeySequence::Close);
    m.quitMenuitem->setShortcut(QKeySequence::Quit);
    m.selectAllMenuitem->setShortcut(QKeySequence::SelectAll);
    m.helpMenuitem->setShortcut(QKeySequence::HelpContents);
    // A site that is not set has nothing to open.
    m.websiteMenuitem->setVisible(!controller_.environment.websiteBase.isEmpty());
    m.contactMenuitem->setVisible(!controller_.environment.makerWebsiteBase.isEmpty());
    about_->aboutWebsiteButton->setVisible(!controller_.environment.websiteBase.isEmpty());
    m.playMenuitem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m.showinFinderMenuitem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    // The context menu shares its actions with the menu bar. Enabling, shortcuts and handlers are
    // therefore set up once and hold in both places.
    tableMenu_ = new QMenu(main_->tableview);
    tableMenu_->setObjectName(QStringLiteral("tableMenu"));
    tableMenu_->addAction(m.playMenuitem);
    tableMenu_->addAction(m.showinFinderMenuitem);
    tableMenu_->addSeparator();
    tableMenu_->addAction(m.markSelectedMenuitem);
    tableMenu_->addAction(m.unmarkSelectedMenuitem);
    tableMenu_->addAction(m.markAllMenuitem);
    tableMenu_->addAction(m.unmarkAllMenuitem);
    main_->tableview->setMenu(tableMenu_);

    // The menus keep the state the program gives them; Search and Auto-mark follow their buttons,
    // the items that act on rows follow the table (so that their shortcuts rest too while it is empty).
    for (QMenu* menu : {m.fileMenu, m.editMenu, m.trackMenu})
        connect(menu, &QMenu::aboutToShow, this, &DesktopWindows::validateMenuItems);
    // A shortcut works without its menu being opened, so aboutToShow is not enough: these signals
    // set the row items whenever rows come or go.
    connect(model_, &QAbstractItemModel::modelReset, this, &DesktopWindows::validateRowMenuItems);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &DesktopWindows::validateRowMenuItems);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &DesktopWindows::validateRowMenuItems);
    // The filter waits for EnabledChange on these two buttons, from which the Search and Auto-mark
    // items are validated again.
    m.searchButton->installEventFilter(this);
    m.autoMarkButton->installEventFilter(this);
}

// Asks the controller afresh instead of remembering a state, so it can be called at any time and
// as often as wanted. Menus about to open, the event filter and runIfValid all come through here.
void DesktopWindows::validateMenuItems()
{
    if (!controller_.searchButton || !controller_.autoMarkButton)
        return; // not connected yet
    main_->searchMenuitem->setEnabled(controller_.validateMenuItem(MenuItemRole::Search));
    main_->autoMarkMenuitem->setEnabled(controller_.validateMenuItem(MenuItemRole::AutoMark));
    main_->undoDeletionMenuitem->setEnabled(controller_.canUndoLastDeletion());
    validateRowMenuItems();
}

// One answer serves the whole list. It is separate from validateMenuItems because the model's
// signals need just this part.
void DesktopWindows::validateRowMenuItems()
{
    const bool rows = controller_.validateMenuItem(MenuItemRole::Rows);
    for (QAction* item : rowMenuItems())
        item->setEnabled(rows);
}

// The actions that rest while the table has nothing to act on. A new action on rows has to be
// added here, or it stays enabled with an empty table; export and the differences switch are not
// in the list.
std::vector<QAction*> DesktopWindows::rowMenuItems() const
{
    const Ui::MainWindow& m = *main_;
    return {m.selectAllMenuitem,    m.markSelectedMenuitem, m.unmarkSelectedMenuitem, m.markAllMenuitem,
            m.unmarkAllMenuitem,    m.markNoneMenuitem,     m.nextMarkedMenuitem,     m.previousMarkedMenuitem,
            m.playMenuitem,         m.showinFinderMenuitem, m.notDuplicatesMenuitem};
}

// A shortcut can fire before the items have caught up with the controller. So the items are
// brought up to date and the role is asked once more before the action runs; when it is not valid,
// nothing happens.
void DesktopWindows::runIfValid(MenuItemRole role, void (AppController::*action)())
{
    validateMenuItems();
    if (controller_.validateMenuItem(role))
        (controller_.*action)();
}

// Wraps the widgets in outlets and hands them to the controller, which knows the windows through
// these alone as far as this class sets it up. The forms and model_ must exist by now. An outlet
// has to be tied to the widget of the same name, because the compiler cannot tell two check boxes
// apart.
void DesktopWindows::connectOutlets()
{
    AppController& c = controller_;
    Ui::MainWindow& m = *main_;
    c.mainWindow = std::make_shared<QtWindow>(mainWindow_);
    c.tableview = std::make_shared<QtTableView>(m.tableview, model_);
    c.tableviewContainer = std::make_shared<QtScrollView>(m.tableviewContainer, m.tableview);
    c.statusBottomLabel = std::make_shared<QtLabel>(m.statusBottomLabel);
    c.performLabel = std::make_shared<QtLabel>(m.performLabel);
    c.searchButton = std::make_shared<QtButton>(m.searchButton);
    c.autoMarkButton = std::make_shared<QtButton>(m.autoMarkButton);
    c.deleteButton = std::make_shared<QtButton>(m.deleteButton);
    c.formprogress = std::make_shared<QtProgress>(m.formprogress);
    c.formprogressCancelButton = std::make_shared<QtButton>(m.formprogressCancelButton);
    c.progressInfoLabel = std::make_shared<QtLabel>(m.progressInfoLabel);

    c.progressWindow = std::make_shared<QtWindow>(progressWindow_, false);
    c.progress = std::make_shared<QtProgress>(progress_->progress);
    c.progressLabel = std::make_shared<QtLabel>(progress_->progressLabel);

    Ui::ParamWindow& p = *param_;
    c.paramWindow = std::make_shared<QtWindow>(paramWindow_);
    c.paramSameNameCK = std::make_shared<QtCheckBox>(p.paramSameNameCK);
    c.paramSameArtistCK = std::make_shared<QtCheckBox>(p.paramSameArtistCK);
    c.paramSameAlbumCK = std::make_shared<QtCheckBox>(p.paramSameAlbumCK);
    c.paramSameTimeCK = std::make_shared<QtCheckBox>(p.paramSameTimeCK);
    c.paramSameSoundCK = std::make_shared<QtCheckBox>(p.paramSameSoundCK);
    c.paramIgnoreDeadCK = std::make_shared<QtCheckBox>(p.paramIgnoreDeadCK);
    c.paramLocationCB = std::make_shared<QtComboBox>(p.paramLocationCB);
    c.paramSearchButton = std::make_shared<QtButton>(p.paramSearchButton);
    c.paramLocationNoteLabel = std::make_shared<QtLabel>(p.paramLocationNoteLabel);
    c.paramMatchTimeCK = std::make_shared<QtCheckBox>(p.paramMatchTimeCK);
    c.paramMatchToleranceTF = std::make_shared<QtNumberField>(p.paramMatchToleranceTF);
    c.paramMatchNamesCK = std::make_shared<QtCheckBox>(p.paramMatchNamesCK);
    c.paramMatchArtistsCK = std::make_shared<QtCheckBox>(p.paramMatchArtistsCK);
    c.paramMatchVersionsCK = std::make_shared<QtCheckBox>(p.paramMatchVersionsCK);

    Ui::MarkWindow& k = *mark_;
    c.markWindow = std::make_shared<QtWindow>(markWindow_);
    c.markRadioGroup = std::make_shared<QtRadioGroup>(k.markRadioGroup);
    c.markBitrateCMB = std::make_shared<QtComboBox>(k.markBitrateCMB);
    c.markTimeCMB = std::make_shared<QtComboBox>(k.markTimeCMB);
    c.markSizeCMB = std::make_shared<QtComboBox>(k.markSizeCMB);
    c.markRatingCMB = std::make_shared<QtComboBox>(k.markRatingCMB);
    c.markPlayCountCMB = std::make_shared<QtComboBox>(k.markPlayCountCMB);
    c.markDateAddedCMB = std::make_shared<QtComboBox>(k.markDateAddedCMB);
    c.markArtworkCMB = std::make_shared<QtComboBox>(k.markArtworkCMB);
    c.markKindCMB = std::make_shared<QtComboBox>(k.markKindCMB);
    c.markFolderTF = std::make_shared<QtTextField>(k.markFolderTF);
    c.markExceptOneCK = std::make_shared<QtCheckBox>(k.markExceptOneCK);
    // Kept here as well as in the controller, because the priority buttons call moveSelected and
    // reverseSelected on it.
    priorityList_ = std::make_shared<QtOrderedList>(k.markPriorityList);
    c.markPriorityList = priorityList_;

    c.delConfWindow = std::make_shared<QtWindow>(delConfWindow_);
    c.delConfFileCK = std::make_shared<QtCheckBox>(delConf_->delConfFileCK);
    c.delConfMergeCK = std::make_shared<QtCheckBox>(delConf_->delConfMergeCK);
    c.delConfNoCopyLabel = std::make_shared<QtLabel>(delConf_->delConfNoCopyLabel);
    c.delConfCountLabel = std::make_shared<QtLabel>(delConf_->delConfCountLabel);
    c.delConfTitleLabel = std::make_shared<QtLabel>(delConf_->delConfTitleLabel);
    c.delConfInfoLabel = std::make_shared<QtLabel>(delConf_->delConfInfoLabel);
    c.delConfShowNoCopyButton = std::make_shared<QtButton>(delConf_->delConfShowNoCopyButton);
    c.delConfFileNoteLabel = std::make_shared<QtLabel>(delConf_->delConfFileNoteLabel);
    c.formprogressCountLabel = std::make_shared<QtLabel>(m.formprogressCountLabel);
    c.progressCountLabel = std::make_shared<QtLabel>(progress_->progressCountLabel);
    c.deletionSummaryLabel = std::make_shared<QtMessageBar>(m.deletionSummaryBar, m.deletionSummaryLabel);
    c.delConfMissingLabel = std::make_shared<QtLabel>(delConf_->delConfMissingLabel);
    c.markMissingLabel = std::make_shared<QtLabel>(k.markMissingLabel);
    c.filesBarLabel = std::make_shared<QtMessageBar>(m.filesBar, m.filesBarLabel);

    // Kept here too: the About window's rejected handler passes this very object to
    // windowWillClose.
    aboutOutlet_ = std::make_shared<QtWindow>(aboutWindow_);
    c.aboutWindow = aboutOutlet_;
    manual_ = std::make_shared<ManualWindow>(mainWindow_);
    c.manualWindow = manual_;
    c.aboutLabel = std::make_shared<QtLabel>(about_->aboutLabel);

    c.alerts = std::make_shared<QtAlerts>(mainWindow_);
    c.openPanel = std::make_shared<QtOpenPanel>(markWindow_);
}

// Ties signals to the controller. The handlers hold a plain pointer to it, so the controller must
// outlive these windows; with this as the context object, a connection ends when this object does.
void DesktopWindows::connectActions()
{
    AppController* c = &controller_;
    Ui::MainWindow& m = *main_;

    // Main window.
    connect(m.searchButton, &QPushButton::clicked, this, [c] { c->startButtonClick(); });
    connect(m.autoMarkButton, &QPushButton::clicked, this, [c] { c->markButtonClick(); });
    connect(m.filesBarChooseButton, &QPushButton::clicked, this, [c] { c->filesBarChooseClick(); });
    connect(m.filesBarIgnoreButton, &QPushButton::clicked, this, [c] { c->filesBarIgnoreClick(); });
    connect(m.deleteButton, &QPushButton::clicked, this, [c] { c->deleteButtonClick(); });
    connect(m.formprogressCancelButton, &QPushButton::clicked, this, [c] { c->cancelformButtonClick(); });

    // Parameters window; Escape and the close box are its Cancel.
    connect(param_->paramSearchButton, &QPushButton::clicked, this, [c] { c->paramOkButtonClick(); });
    connect(param_->paramCancelButton, &QPushButton::clicked, this, [c] { c->paramCancelButtonClick(); });
    connect(paramWindow_, &QDialog::rejected, this, [c] { c->paramCancelButtonClick(); });

    // Auto-mark window; Escape and the close box are its Close.
    connect(mark_->markMarkButton, &QPushButton::clicked, this, [c] { c->markOkButtonClick(); });
    connect(mark_->markCancelButton, &QPushButton::clicked, this, [c] { c->markCancelButtonClick(); });
    connect(mark_->markFolderButton, &QPushButton::clicked, this, [c] { c->markFolderButtonClick(); });
    connect(markWindow_, &QDialog::rejected, this, [c] { c->markCancelButtonClick(); });
    // By priority always keeps one copy: the except-one box has no say then.
    connect(mark_->markPriorityRadio, &QRadioButton::toggled, mark_->markExceptOneCK,
            [box = mark_->markExceptOneCK](bool on) { box->setEnabled(!on); });
    // Touching the priorities chooses them.
    const auto choosePriorities = [this] { mark_->markPriorityRadio->setChecked(true); };
    // These buttons change the list first and then choose the priorities. Choosing goes through
    // the radio button, whose toggled signal also rests the except-one box; if the button is on
    // already, no signal follows.
    connect(mark_->markPriorityUpButton, &QPushButton::clicked, this, [this, choosePriorities] {
        priorityList_->moveSelected(-1);
        choosePriorities();
    });
    connect(mark_->markPriorityDownButton, &QPushButton::clicked, this, [this, choosePriorities] {
        priorityList_->moveSelected(1);
        choosePriorities();
    });
    connect(mark_->markPriorityReverseButton, &QPushButton::clicked, this, [this, choosePriorities] {
        priorityList_->reverseSelected();
        choosePriorities();
    });
    // A change to an entry itself counts as touching the priorities too.
    connect(mark_->markPriorityList, &QListWidget::itemChanged, this, choosePriorities);

    // Confirmation sheet; Escape cancels.
    connect(delConf_->delConfOkButton, &QPushButton::clicked, this, [c] { c->delConfOkButtonClick(); });
    connect(delConf_->delConfCancelButton, &QPushButton::clicked, this, [c] { c->delConfCancelButtonClick(); });
    connect(delConfWindow_, &QDialog::rejected, this, [c] { c->delConfCancelButtonClick(); });
    // Show them: the rows must be in sight, so a table showing only the unmarked rows shows all.
    connect(delConf_->delConfShowNoCopyButton, &QPushButton::clicked, this, [this, c] {
        // The numbers are places in the filter box: 2 shows the unmarked rows, 0 shows all. The
        // filter is reset before the controller is called, so that the rows are there when it
        // turns to them. Reordering the box means changing these numbers.
        if (main_->rowFilterCB->currentIndex() == 2)
            main_->rowFilterCB->setCurrentIndex(0);
        c->delConfShowNoCopyButtonClick();
    });
    // The bar is hidden directly; the controller is not told.
    connect(m.deletionSummaryCloseButton, &QPushButton::clicked, m.deletionSummaryBar, &QWidget::hide);

    // Progress sheet; Escape cancels the deletion.
    connect(progress_->progressCancelButton, &QPushButton::clicked, this, [c] { c->cancelButtonClick(); });
    // Escape does not press the Cancel button but rejects the dialog, so both signals need a
    // connection.
    connect(progressWindow_, &QDialog::rejected, this, [c] { c->cancelButtonClick(); });

    // About window.
    connect(about_->aboutCloseButton, &QPushButton::clicked, aboutWindow_, &QDialog::reject);
    connect(about_->aboutWebsiteButton, &QPushButton::clicked, this, [c] { c->websiteButtonClick(); });
    connect(aboutWindow_, &QDialog::rejected, this, [this, c] { c->windowWillClose(*aboutOutlet_); });

    // Menus.
    connect(m.searchMenuitem, &QAction::triggered, this,
            [this] { runIfValid(MenuItemRole::Search, &AppController::startButtonClick); });
    connect(m.autoMarkMenuitem, &QAction::triggered, this,
            [this] { runIfValid(MenuItemRole::AutoMark, &AppController::markButtonClick); });
    // Close Window and Quit act from every window of the program, the progress sheet included.
    m.closeMenuitem->setShortcutContext(Qt::ApplicationShortcut);
    m.quitMenuitem->setShortcutContext(Qt::ApplicationShortcut);
    // Closes whichever window is in front and does nothing when there is none. Closing a dialog
    // rejects it, so its Cancel handler runs as it does for Escape; on the progress sheet that
    // cancels the deletion.
    connect(m.closeMenuitem, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });
    // Closing the main window quits (there is no other way back to it here): the item says so
    // while the main window is the front one.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &DesktopWindows::nameCloseMenuitem);
    // The signal tells of later changes only, so the first text is set by hand.
    nameCloseMenuitem();
    // The controller can refuse, and the program then keeps running.
    connect(m.quitMenuitem, &QAction::triggered, this, [c] {
        if (c->applicationShouldTerminate())
            QCoreApplication::quit();
    });
    connect(m.selectAllMenuitem, &QAction::triggered, m.tableview, &QAbstractItemView::selectAll);
    // Four items share one handler. The tag is read once, while connecting, and tells the
    // controller which item was chosen; an item without a tag would pass 0.
    for (QAction* item : {m.markSelectedMenuitem, m.unmarkSelectedMenuitem, m.markAllMenuitem, m.unmarkAllMenuitem}) {
        const int tag = item->property("tag").toInt();
        connect(item, &QAction::triggered, this, [c, tag] { c->markMenuClick(tag); });
    }
    connect(m.markNoneMenuitem, &QAction::triggered, this, [c] { c->markNone(); });
    // runIfValid does not fit here: undoing has its own question, canUndoLastDeletion, and no menu
    // role. The pattern is the same, with the state asked again just before acting.
    connect(m.undoDeletionMenuitem, &QAction::triggered, this, [this, c] {
        validateMenuItems();
        if (c->canUndoLastDeletion())
            c->undoLastDeletionMenuClick();
    });
    connect(m.playMenuitem, &QAction::triggered, this, [c] { c->playMenuClick(); });
    connect(m.exportMenuitem, &QAction::triggered, this, [this] { exportResults(); });
    connect(m.notDuplicatesMenuitem, &QAction::triggered, this, [c] { c->notDuplicatesMenuClick(); });
    connect(m.ignoredGroupsMenuitem, &QAction::triggered, this, [this] {
        // Made on first use and kept; as a child of the main window it goes with it. The list is
        // refreshed on each opening because groups may have been added since, and raise brings
        // forward a window that is already open.
        if (!ignoredWindow_)
            ignoredWindow_ = new IgnoredGroupsWindow(controller_.ignoredGroups, mainWindow_);
        ignoredWindow_->refresh();
        ignoredWindow_->show();
        ignoredWindow_->raise();
    });
    connect(m.differencesMenuitem, &QAction::toggled, this, [this](bool on) {
        model_->setShowsDifferences(on);
        // A table draws its cells on the viewport, so that is the widget to repaint; updating the
        // table itself would not redraw them.
        main_->tableview->viewport()->update();
    });
    connect(m.showinFinderMenuitem, &QAction::triggered, this, [c] { c->showinFinderMenuClick(); });
    connect(m.mainWindowMenuitem, &QAction::triggered, this, [c] { c->mainWindowMenuClick(); });
    connect(m.helpMenuitem, &QAction::triggered, this, [c] { c->helpButtonClick(); });
    connect(m.websiteMenuitem, &QAction::triggered, this, [c] { c->websiteButtonClick(); });
    connect(m.contactMenuitem, &QAction::triggered, this, [c] { c->contactButtonClick(); });
    connect(m.aboutMenuitem, &QAction::triggered, this, [c] { c->aboutButtonClick(); });

    // Activating the program again with no window shown brings the main window back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this, c](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // An open menu is a top-level widget as well, but no window to come back to, so menus are
        // left out. The controller gets the finding and decides; its answer is not needed here.
        bool anyVisible = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            anyVisible = anyVisible || (window->isVisible() && window->isWindow() && !window->inherits("QMenu"));
        (void)c->applicationShouldHandleReopen(anyVisible);
    });
}

void DesktopWindows::nameCloseMenuitem()
{
    // No active window counts as the main one, so the item then has the text that speaks of
    // quitting.
    QWidget* front = QApplication::activeWindow();
    const bool quits = !front || front == mainWindow_;
    main_->closeMenuitem->setText(quits ? tr("&Close Window and Quit") : tr("&Close Window"));
}

void DesktopWindows::updateProgressPanel()
{
    // isHidden is a part's own setting, while isVisible is also false inside a hidden parent. With
    // isVisible a hidden panel could not come back. If just the progress bar is not hidden, the
    // panel shows.
    const bool any = !main_->progressInfoLabel->isHidden() || !main_->formprogress->isHidden() ||
                     !main_->formprogressCancelButton->isHidden();
    main_->progressPanel->setHidden(!any);
}

// Watches without swallowing: the event goes on to its receiver in every case. A filter runs
// before the receiver's own handler, so on Close the dialogs are gone by the time the main window
// handles it. They are hidden and not closed, because closing would reject them and run their
// Cancel handlers.
bool DesktopWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (tearingDown_)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Only a change of the application's palette leads to applyMuted. The PaletteChange caused by
    // its own setPalette does not, so the filter cannot set itself off.
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) {
        // The muted texts follow the theme: watched through the application, which sees every widget.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && type == QEvent::ApplicationPaletteChange) {
            // The search goes to any depth. For the main window it includes the dialogs' labels,
            // since the dialogs are its children.
            for (QWidget* muted : widget->findChildren<QWidget*>())
                if (muted->property(kMutedProperty).toBool())
                    applyMuted(muted);
        }
    }
    if (watched == progressWindow_ && (type == QEvent::Show || type == QEvent::Hide)) {
        // While the progress sheet is up the main window's controls rest; its menus stay.
        main_->centralWidget->setEnabled(type == QEvent::Hide);
        // Undo, Search and Auto-mark may have a different state once a deletion begins or ends, so
        // the items are asked for again.
        validateMenuItems();
    } else if (watched == mainWindow_ && type == QEvent::Close) {
        // The other windows go with the main window, so that closing it quits.
        for (QDialog* dialog : {paramWindow_.data(), markWindow_.data(), aboutWindow_.data(), delConfWindow_.data(),
                                progressWindow_.data()})
            if (dialog)
                dialog->hide();
    }
    if (type == QEvent::EnabledChange &&
        (watched == main_->searchButton || watched == main_->autoMarkButton)) {
        // Also reached when the central widget is switched above, since a parent's change is
        // passed on to the buttons inside it.
        validateMenuItems();
    } else if ((type == QEvent::ShowToParent || type == QEvent::HideToParent) &&
               (watched == main_->progressInfoLabel || watched == main_->formprogress ||
                watched == main_->formprogressCancelButton)) {
        // ShowToParent and HideToParent come with a change of the part's own setting, even inside
        // a hidden panel, where a plain Show would not arrive.
        updateProgressPanel();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace songsieve::ui
