// SPDX-License-Identifier: MIT
#pragma once
// A loop shared out over threads: [0, count) in as many ranges as threads, each range given to
// `work` on a thread of its own, the first on the caller's. Returns when every range is done; the
// first exception `work` threw is rethrown then.

#include <cstddef>
#include <functional>

namespace songsieve {

void inParallel(size_t count, unsigned threads, const std::function<void(size_t begin, size_t end)>& work);

} // namespace songsieve
