// SPDX-License-Identifier: MIT
#pragma once
// In-memory outlets: plain objects that record what the controller set, for tests without a display.

#include "app/app_controller.h"
#include "app/outlets.h"
#include "app/plain_outlets.h"

#include <QStringList>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace songsieve::testing {

// Counts the texts set.
class MemoryLabel : public PlainLabel {
public:
    // The base keeps the text and the counter goes up on each call, also when the text is the same
    // as before, so a test can tell a text set again from one left alone.
    void setText(const QString& t) override { PlainLabel::setText(t); ++setCount; }
    int setCount = 0;
};

using MemoryButton = PlainButton;
using MemoryCheckBox = PlainCheckBox;
using MemoryComboBox = PlainComboBox;
using MemoryRadioGroup = PlainRadioGroup;

// Records every value set, in order.
class MemoryProgress : public PlainProgress {
public:
    // The base holds only what it makes of the latest value; the list keeps repeats and steps
    // backwards too, so setting 0, 5, 5 leaves three entries.
    void setValue(double v) override { PlainProgress::setValue(v); values.push_back(v); }
    std::vector<double> values;
};

// Counts how often it was brought to the front and shown or ended as a sheet.
class MemoryWindow : public PlainWindow {
public:
    // Only this call raises frontCount; a window opened through beginSheet is shown without
    // touching it.
    void makeKeyAndOrderFront() override { PlainWindow::makeKeyAndOrderFront(); ++frontCount; }
    // While key is unset, a visible window counts as the key one, so two shown windows both answer
    // true. A test that needs just one key window has to set key on the others to false.
    bool isKeyWindow() const override { return key.value_or(isVisible()); }
    // The qualified call shows the window through the base and skips the override above. One sheet
    // opened on a new window therefore gives sheetCount 1 and frontCount 0.
    void beginSheet() override { PlainWindow::makeKeyAndOrderFront(); ++sheetCount; }
    // Hides the window again, so isKeyWindow also turns false unless key forces it. The count goes
    // up even if no sheet was begun.
    void endSheet() override { PlainWindow::orderOut(); ++sheetEndCount; }
    int frontCount = 0, sheetCount = 0, sheetEndCount = 0;
    // An empty optional means follow the visibility; false is a forced answer and not the same as
    // unset.
    std::optional<bool> key; // set to force the key state
};

// Starts shown, with its scroller, unlike the console's.
class MemoryScrollView : public PlainScrollView {
public:
    MemoryScrollView() : PlainScrollView(false, true) {}
};

// Records the rows removed around a deletion.
class MemoryTableView : public PlainTableView {
public:
    // Called before the row leaves the data source, with its index at that moment. Nothing is
    // adjusted for earlier removals: taking out row 2 twice in a row records 2, 2.
    void willRemoveRow(int row) override { removing.push_back(row); }
    // The same index once the row has gone. A removal that was announced but not finished shows as
    // removing being longer than removed.
    void didRemoveRow(int row) override { removed.push_back(row); }
    std::vector<int> removing, removed;
};

// Answers no alert by itself: a sheet stays pending until the test presses a button, while a modal
// returns at once.
class MemoryAlerts : public AlertOutlet {
public:
    // Returns before didEnd has run, so the caller goes on as with a real sheet. Messages pile up,
    // but the buttons and the callback are those of the latest sheet: a second sheet begun before
    // the first is answered replaces its callback, which then never runs.
    void beginWarningSheet(const QString& message, const QStringList& buttons,
                           std::function<void(int)> didEnd) override
    {
        sheets << message; sheetButtons = buttons; pendingDidEnd = std::move(didEnd);
    }
    // Does not block and gives no answer back; the text is all that is kept.
    void runModal(const QString& message) override { modals << message; }
    // Ends the pending sheet as if the button at index (0 first) was pressed.
    void pressSheetButton(int index) { auto f = std::move(pendingDidEnd); pendingDidEnd = nullptr; if (f) f(1000 + index); }
    QStringList sheets, modals, sheetButtons;
    // Empty when no sheet waits, and pressing a button then does nothing. pressSheetButton moves
    // it out before calling it, so a callback that begins another sheet can store the next one
    // here without losing it. The callback gets 1000 plus the index: the second button, index 1,
    // gives 1001.
    std::function<void(int)> pendingDidEnd;
};

// Stands in for the folder dialog with an answer the test sets beforehand.
class MemoryOpenPanel : public OpenPanelOutlet {
public:
    // Keeps the texts of the latest run only, and counts the runs. The answer is not used up, so
    // each later run returns it again until the test changes it.
    std::optional<QStringList> chooseFolder(const QString& t, const QString& b) override
    {
        title = t; buttonText = b; ++runCount; return answer;
    }
    // Unset at first, so a run without preparation returns no value, which is different from an
    // empty list of folders.
    std::optional<QStringList> answer;
    QString title, buttonText;
    int runCount = 0;
};

// Every outlet of the controller, in memory, with typed access for the tests.
struct MemoryOutlets {
    // Each outlet is made together with the struct, so none is null before connect. Copying the
    // struct copies the pointers: both copies then record into the same objects.
    std::shared_ptr<MemoryWindow> mainWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryTableView> tableview = std::make_shared<MemoryTableView>();
    std::shared_ptr<MemoryScrollView> tableviewContainer = std::make_shared<MemoryScrollView>();
    std::shared_ptr<MemoryLabel> statusBottomLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> performLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryButton> searchButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryButton> autoMarkButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryButton> deleteButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryWindow> progressWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryProgress> progress = std::make_shared<MemoryProgress>();
    std::shared_ptr<MemoryProgress> formprogress = std::make_shared<MemoryProgress>();
    std::shared_ptr<MemoryButton> formprogressCancelButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryLabel> progressLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> progressInfoLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryWindow> paramWindow = std::make_shared<MemoryWindow>();
    // This box and the next are built with true, the other check boxes with their default; a test
    // of other criteria has to set its boxes itself.
    std::shared_ptr<MemoryCheckBox> paramSameNameCK = std::make_shared<MemoryCheckBox>(true);
    std::shared_ptr<MemoryCheckBox> paramSameArtistCK = std::make_shared<MemoryCheckBox>(true);
    std::shared_ptr<MemoryCheckBox> paramSameAlbumCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramSameTimeCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramSameSoundCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramIgnoreDeadCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryComboBox> paramLocationCB = std::make_shared<MemoryComboBox>();
    std::shared_ptr<MemoryButton> paramSearchButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryWindow> markWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryRadioGroup> markRadioGroup = std::make_shared<MemoryRadioGroup>();
    // Each call of twoItems makes a new box, so choosing an item for one rule leaves the other
    // rules alone.
    std::shared_ptr<MemoryComboBox> markBitrateCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markTimeCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markSizeCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markRatingCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markPlayCountCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markDateAddedCMB = twoItems();
    std::shared_ptr<MemoryComboBox> markArtworkCMB = twoItems();
    // Built without the two items that the combo boxes above get.
    std::shared_ptr<MemoryComboBox> markKindCMB = std::make_shared<MemoryComboBox>();
    std::shared_ptr<MemoryLabel> markFolderTF = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryCheckBox> markExceptOneCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<PlainOrderedList> markPriorityList = std::make_shared<PlainOrderedList>();
    std::shared_ptr<MemoryCheckBox> paramMatchTimeCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryLabel> paramMatchToleranceTF = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryCheckBox> paramMatchNamesCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramMatchArtistsCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> paramMatchVersionsCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryWindow> delConfWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryCheckBox> delConfFileCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryCheckBox> delConfMergeCK = std::make_shared<MemoryCheckBox>();
    std::shared_ptr<MemoryLabel> delConfNoCopyLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> delConfMissingLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> markMissingLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> filesBarLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryWindow> aboutWindow = std::make_shared<MemoryWindow>();
    std::shared_ptr<MemoryLabel> aboutLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryAlerts> alerts = std::make_shared<MemoryAlerts>();
    // The feedback beyond the bars.
    std::shared_ptr<MemoryLabel> formprogressCountLabel = std::make_shared<MemoryLabel>();
    // connect names each outlet of this group in an assignment of its own, so one renamed or
    // removed here must change there too.
    std::shared_ptr<MemoryLabel> progressCountLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> delConfCountLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryButton> delConfShowNoCopyButton = std::make_shared<MemoryButton>();
    std::shared_ptr<MemoryLabel> delConfFileNoteLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> delConfTitleLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> delConfInfoLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> deletionSummaryLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryLabel> paramLocationNoteLabel = std::make_shared<MemoryLabel>();
    std::shared_ptr<MemoryOpenPanel> openPanel = std::make_shared<MemoryOpenPanel>();

    // Connects every outlet of the controller to these objects.
    void connect(AppController& controller) const;

private:
    // Static, since it runs in the member initializers, before the struct is complete. Two entries
    // let a test pick index 0 or 1.
    static std::shared_ptr<MemoryComboBox> twoItems()
    {
        return std::make_shared<MemoryComboBox>(QStringList{QStringLiteral("first"), QStringLiteral("second")});
    }
};

} // namespace songsieve::testing
