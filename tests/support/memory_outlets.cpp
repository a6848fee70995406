// SPDX-License-Identifier: MIT
#include "support/memory_outlets.h"

namespace songsieve::testing {

// Hands the controller this set of outlets: connectOutlets takes the whole set first, then eight
// labels and one button are assigned by name. The pointers are shared, so a test reads through
// this object whatever the controller sets later.
void MemoryOutlets::connect(AppController& controller) const
{
    connectOutlets(controller, *this);
    controller.formprogressCountLabel = formprogressCountLabel;
    controller.progressCountLabel = progressCountLabel;
    controller.delConfCountLabel = delConfCountLabel;
    controller.delConfShowNoCopyButton = delConfShowNoCopyButton;
    controller.delConfFileNoteLabel = delConfFileNoteLabel;
    controller.delConfTitleLabel = delConfTitleLabel;
    controller.delConfInfoLabel = delConfInfoLabel;
    controller.deletionSummaryLabel = deletionSummaryLabel;
    controller.paramLocationNoteLabel = paramLocationNoteLabel;
}

} // namespace songsieve::testing
