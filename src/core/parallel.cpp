// SPDX-License-Identifier: MIT
#include "core/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace songsieve {

// Chooses thread counts from the process's CPU affinity and runs an index range in pieces on
// helper threads and the caller.
unsigned processCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int threadsOrOnePerCore(int wanted) { return wanted > 0 ? wanted : int(processCores()); }

unsigned workerThreads() { return std::min(processCores(), 8u); }

void inParallel(size_t count, unsigned threads, const std::function<void(size_t, size_t)>& work)
{
    // A count of 0 still makes one part, so work runs once with (0, 0).
    const size_t parts = std::max<size_t>(1, std::min<size_t>(threads, count));
    std::mutex mutex;
    std::exception_ptr failure;
    auto run = [&](size_t part) {
        try {
            // Neighbouring ranges share a bound, leaving no gap or overlap: count 10 in 3 parts
            // gives 0-3, 3-6 and 6-10.
            work(count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    size_t next = 1;
    try {
        for (; next < parts; ++next)
            helpers.emplace_back(run, next);
    } catch (const std::system_error&) {
        // No more threads: the caller runs the ranges left.
    }
    run(0);
    // If a thread failed to start, next still names its range, so that one runs here too.
    for (size_t part = next; part < parts; ++part)
        run(part);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace songsieve
