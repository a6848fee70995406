// SPDX-License-Identifier: MIT
// The auto-mark window and the marking commands of the controller.
#include "app/app_controller.h"
#include "marking/mark_rules.h"

namespace songsieve {

namespace {

// Lets the user tick the checkboxes of table rows by a rule chosen in a window, or directly from
// menu commands. markButtonClick prepares the window's controls and shows it; markOkButtonClick
// turns the selected radio tag and combo item into a rule code and hands it to one of the
// markItems functions. These have mark_rules change the rows of tableDataSource in place and then
// reload the table, so the view follows the shared row data.
void reloadTable(const AppController& c)
{
    if (c.tableview)
        c.tableview->reloadData();
}

// The combo box of the value rule with this radio tag; none for the kind, folder and other tags.
ComboBoxOutlet* ruleComboBox(const AppController& c, int tag)
{
    // The tags follow the rows of the code table in markTypeForChoice, so both have to change
    // together.
    switch (tag) {
    case 0: return c.markBitrateCMB.get();
    case 1: return c.markTimeCMB.get();
    case 2: return c.markSizeCMB.get();
    case 3: return c.markRatingCMB.get();
    case 4: return c.markPlayCountCMB.get();
    case 5: return c.markDateAddedCMB.get();
    case 6: return c.markArtworkCMB.get();
    default: return nullptr;
    }
}

// Adds each kind once, in order of first appearance. Kinds are upper case, so "a.mp3" and "b.MP3"
// share the item MP3.
void fillKindList(const TrackList& rows, ComboBoxOutlet& kinds)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::optional<QString> kind = kindOfLocation(rows[i]->location);
        // A row without a location has no kind, and one without an extension has an empty kind.
        if (!kind || kind->isEmpty())
            continue;
        bool known = false;
        for (int item = 0; item < kinds.count() && !known; ++item)
            known = kinds.itemText(item) == *kind;
        if (!known)
            kinds.addItem(*kind);
    }
    if (kinds.count() < 1)
        return;
    // The first item is the fallback when no row is an MP3.
    int selected = 0;
    for (int item = 0; item < kinds.count(); ++item) {
        if (kinds.itemText(item) == QLatin1String("MP3")) {
            selected = item;
            break;
        }
    }
    kinds.selectItem(selected);
}

} // namespace

void AppController::markButtonClick()
{
    // An unselected combo box reports -1, which markTypeForChoice would read as "not item 0" and
    // so take the second code, such as lowest bit rate. An earlier choice is left alone.
    for (int tag = 0; tag <= 6; ++tag) {
        ComboBoxOutlet* combo = ruleComboBox(*this, tag);
        if (combo && combo->selectedIndex() == -1)
            combo->selectItem(0);
    }
    // The list is filled only while the flag is set, so reopening the window keeps the kind chosen
    // before.
    if (kindListNotFilled) {
        if (markKindCMB && tableDataSource)
            fillKindList(*tableDataSource, *markKindCMB);
        kindListNotFilled = false;
    }
    if (markMissingLabel) {
        const std::optional<QString> warning = mostFilesMissingWarning();
        markMissingLabel->setText(warning.value_or(QString()));
        markMissingLabel->setHidden(!warning);
    }
    if (markWindow)
        markWindow->makeKeyAndOrderFront();
}

void AppController::markFolderButtonClick()
{
    log(QStringLiteral("Select mark folder"));
    if (!openPanel)
        return;
    const std::optional<QStringList> chosen =
        openPanel->chooseFolder(QStringLiteral("Select a folder"), QStringLiteral("Select"));
    if (!chosen || chosen->isEmpty() || !markFolderTF)
        return;
    markFolderTF->setText(chosen->first());
    markFolderTF->setToolTip(chosen->first());
}

void AppController::markOkButtonClick()
{
    if (!tableDataSource || tableDataSource->empty())
        return;
    // For example, tag 3 with the second item gives code 11, which keeps the lowest rating. Tag -1
    // gives code -1, whose rule marks dead rows only.
    const int tag = markRadioGroup ? markRadioGroup->selectedTag() : -1;
    const ComboBoxOutlet* combo = ruleComboBox(*this, tag);
    const int markTyp = markTypeForChoice(tag, combo ? combo->selectedIndex() : 0);
    log(QString::asprintf("markTyp = %d", markTyp));
    const bool exceptOne = markExceptOneCK && markExceptOneCK->isChecked();

    // The priorities take no exceptOne, because their walk always spares one row per group.
    if (markTyp == kMarkTypePriorities)
        markItemsByPriorities(markPriorityList ? markPriorityList->enabledItems() : QStringList());
    else if (markTyp == kMarkTypeKind)
        markItemsByKind(markKindCMB ? markKindCMB->stringValue() : QString(), exceptOne);
    else if (markTyp == kMarkTypeFolder)
        markItemsByFolder(markFolderTF ? markFolderTF->text() : QString(), exceptOne);
    else
        markItems(markTyp, exceptOne);
    setStatusLabel();
}

void AppController::markCancelButtonClick()
{
    if (markWindow)
        markWindow->orderOut();
}

// Every checkbox is rewritten, so ticks set by hand are lost. Groups are runs of neighbouring rows
// with equal gid, so the rows must already be ordered by group.
void AppController::markItems(int markTyp, bool exceptOne)
{
    markRowsByValue(*tableDataSource, markTyp, exceptOne);
    reloadTable(*this);
}

void AppController::markItemsByKind(const QString& kind, bool exceptOne)
{
    markRowsByKind(*tableDataSource, kind, exceptOne);
    reloadTable(*this);
}

// Folder "/x/A" matches "/x/A/b.mp3" but not "/x/AB/c.mp3".
void AppController::markItemsByFolder(const QString& folder, bool exceptOne)
{
    markRowsByFolder(*tableDataSource, folder, exceptOne);
    reloadTable(*this);
}

// The order of the criteria matters: a later one decides only when all before it tie. A bare
// "kind" with MP3 selected becomes "kind=MP3".
void AppController::markItemsByPriorities(const QStringList& criteria)
{
    QStringList names;
    for (const QString& name : criteria) {
        if (name == QLatin1String("kind"))
            names << QStringLiteral("kind=") + (markKindCMB ? markKindCMB->stringValue() : QString());
        else if (name == QLatin1String("folder"))
            names << QStringLiteral("folder=") + (markFolderTF ? markFolderTF->text() : QString());
        else
            names << name;
    }
    // An empty kind or folder choice takes no part; nothing chosen at all changes no mark.
    names.removeIf([](const QString& n) { return n == QLatin1String("kind=") || n == QLatin1String("folder="); });
    QString error;
    const std::optional<KeepPriorities> priorities = parseKeepPriorities(names.join(u','), &error);
    // An empty list fails to parse as well, since splitting it yields one empty part; testing it
    // separately gives the log a clearer reason.
    if (names.isEmpty() || !priorities) {
        log(QStringLiteral("keep: nothing marked (%1)").arg(names.isEmpty() ? QStringLiteral("no criterion") : error));
        return;
    }
    log(QStringLiteral("keep = ") + names.join(u','));
    markRowsByPriorities(*tableDataSource, *priorities);
    reloadTable(*this);
}

// The folder itself counts as inside.
bool AppController::isSubfolder(const QString& folder, const QString& path) { return pathIsInFolder(folder, path); }

void AppController::markNone()
{
    for (const TrackRef& row : *tableDataSource)
        row->checkbox = false;
    reloadTable(*this);
    setStatusLabel();
}

// Tags 0 and 1 mark and unmark the selected rows; 2 marks all rows and 3 unmarks them.
void AppController::markMenuClick(int tag)
{
    const bool mark = tag == 0 || tag == 2;
    TrackList& rows = *tableDataSource;
    if (tag < 2) {
        const std::vector<int> selected = tableview ? tableview->selectedRowIndexes() : std::vector<int>{};
        for (int row : selected) {
            if (row >= 0 && size_t(row) < rows.size())
                rows[size_t(row)]->checkbox = mark;
        }
    } else {
        for (const TrackRef& row : rows)
            row->checkbox = mark;
    }
    reloadTable(*this);
    setStatusLabel();
}

} // namespace songsieve
