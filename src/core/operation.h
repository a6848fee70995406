// SPDX-License-Identifier: MIT
#pragma once
// Workers: an Operation runs its main() on a thread of its own; cancellation is a flag it polls.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace songsieve {

class Operation {
public:
    virtual ~Operation() = default;
    virtual void main() = 0;

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
};

// No limit on concurrent operations: each added operation starts on a thread of its own at once.
// The queue alone keeps a queued operation alive, until its main() has returned.
class OperationQueue {
public:
    OperationQueue();
    ~OperationQueue(); // does not wait for running operations (quitting exits at once)
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    // Cancels exactly the operations in the queue at this moment.
    void cancelAllOperations();
    int operationCount() const;
    // Blocks until every operation has finished (tests and orderly shutdown only).
    void waitUntilAllOperationsAreFinished();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace songsieve
