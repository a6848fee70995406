// SPDX-License-Identifier: MIT
// Playing the table's current row in iTunes.
#include "app/app_controller.h"
#include "platform/hfs_path.h"
#include "platform/script_texts.h"
#include "results/table_interactions.h"

namespace songsieve {

void AppController::tableviewDoubleClick()
{
    const std::optional<QString> location = currentRowLocation(*this);
    if (!location || !platform.scripts)
        return;
    // Whatever iTunes answers, nothing is shown: a track that cannot be played just does not play.
    (void)platform.scripts->run(scripts::play(hfsPathFromPosix(*location, platform.bootVolumeName)));
}

void AppController::playMenuClick() { tableviewDoubleClick(); }

} // namespace songsieve
