// SPDX-License-Identifier: MIT
#include "core/operation.h"

#include <algorithm>

namespace songsieve {

struct OperationQueue::State {
    mutable std::mutex mutex;
    std::condition_variable allFinished;
    std::vector<std::shared_ptr<Operation>> operations; // queued or running
    int alive = 0; // added and not yet freed by their thread
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->operations.push_back(operation);
        ++state_->alive;
    }
    // The thread holds the state, so a queue destroyed while it runs does not pull it away.
    Operation* const raw = operation.get();
    auto body = [state = state_, operation = std::move(operation)]() mutable {
        try {
            operation->main();
        } catch (...) {
            // A failure leaves the worker after its final message; it must not end the program.
        }
        operation->finished_.store(true, std::memory_order_release);
        {
            std::lock_guard lock(state->mutex);
            auto& ops = state->operations;
            ops.erase(std::remove(ops.begin(), ops.end(), operation), ops.end());
        }
        operation.reset(); // freed here, outside the lock, unless someone else still holds it
        {
            std::lock_guard lock(state->mutex);
            --state->alive;
        }
        state->allFinished.notify_all();
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (...) {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->operations, [raw](const auto& op) { return op.get() == raw; });
        --state_->alive;
        throw;
    }
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(state_->mutex);
    for (auto& op : state_->operations)
        op->cancel();
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(state_->mutex);
    return int(state_->operations.size());
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(state_->mutex);
    state_->allFinished.wait(lock, [&] { return state_->alive == 0; });
}

} // namespace songsieve
