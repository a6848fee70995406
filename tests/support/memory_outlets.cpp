// SPDX-License-Identifier: MIT
#include "support/memory_outlets.h"

namespace songsieve::testing {

void MemoryOutlets::connect(AppController& controller) const
{
    connectOutlets(controller, *this);
}

} // namespace songsieve::testing
