#include "support/memory_outlets.h"

namespace songsieve::testing {

void MemoryOutlets::connect(AppController& c) const
{
    c.mainWindow = mainWindow;
    c.tableview = tableview;
    c.tableviewContainer = tableviewContainer;
    c.statusBottomLabel = statusBottomLabel;
    c.performLabel = performLabel;
    c.searchButton = searchButton;
    c.autoMarkButton = autoMarkButton;
    c.deleteButton = deleteButton;
    c.progressWindow = progressWindow;
    c.progress = progress;
    c.formprogress = formprogress;
    c.formprogressCancelButton = formprogressCancelButton;
    c.progressLabel = progressLabel;
    c.progressInfoLabel = progressInfoLabel;
    c.paramWindow = paramWindow;
    c.paramSameNameCK = paramSameNameCK;
    c.paramSameArtistCK = paramSameArtistCK;
    c.paramSameAlbumCK = paramSameAlbumCK;
    c.paramSameTimeCK = paramSameTimeCK;
    c.paramIgnoreDeadCK = paramIgnoreDeadCK;
    c.paramLocationCB = paramLocationCB;
    c.paramSearchButton = paramSearchButton;
    c.markWindow = markWindow;
    c.markRadioGroup = markRadioGroup;
    c.markBitrateCMB = markBitrateCMB;
    c.markTimeCMB = markTimeCMB;
    c.markSizeCMB = markSizeCMB;
    c.markRatingCMB = markRatingCMB;
    c.markPlayCountCMB = markPlayCountCMB;
    c.markDateAddedCMB = markDateAddedCMB;
    c.markArtworkCMB = markArtworkCMB;
    c.markKindCMB = markKindCMB;
    c.markFolderTF = markFolderTF;
    c.markExceptOneCK = markExceptOneCK;
    c.delConfWindow = delConfWindow;
    c.delConfFileCK = delConfFileCK;
    c.aboutWindow = aboutWindow;
    c.aboutLabel = aboutLabel;
    c.alerts = alerts;
    c.openPanel = openPanel;
}

} // namespace songsieve::testing
