// SPDX-License-Identifier: MIT
#include "core/operation.h"
#include "core/worker_message.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <latch>
#include <thread>

namespace songsieve {
namespace {

using testing::runEventLoopUntil;

// A worker whose whole work is a function; it can hold itself back until told to go on.
class FunctionOperation : public Operation {
public:
    // The work receives the operation as an argument, so a lambda need not capture a shared
    // pointer to its own operation. Such a capture would be a cycle and the operation would never
    // be freed.
    explicit FunctionOperation(std::function<void(FunctionOperation&)> work) : work_(std::move(work)) {}
    void main() override { work_(*this); }
    // The value is stored before the waiters are woken, and it stays true. A release that comes
    // before the wait is therefore not lost.
    void release() { go_.store(true); go_.notify_all(); }
    void waitForRelease() { go_.wait(false); }
    std::atomic<bool> started{false};
private:
    std::function<void(FunctionOperation&)> work_;
    std::atomic<bool> go_{false};
};

// The started flag tells a test that main() is really running and not merely queued. Whoever uses
// this must call release, or the worker never ends.
std::shared_ptr<FunctionOperation> heldBack()
{
    return std::make_shared<FunctionOperation>([](FunctionOperation& self) {
        self.started = true;
        self.waitForRelease();
    });
}

// Polls without running the event loop, so messages posted to the main thread stay unhandled
// meanwhile. Use runEventLoopUntil when progress depends on them.
bool waitUntil(const std::function<bool()>& done)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > bound)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(OperationQueue, RunsEveryOperationAtOnce)
{
    OperationQueue queue;
    constexpr int kCount = 24;
    // Each waits for all the others: with any limit on concurrency they would never meet.
    std::latch allRunning(kCount);
    std::atomic<int> met{0};
    for (int i = 0; i < kCount; ++i) {
        queue.addOperation(std::make_shared<FunctionOperation>([&](FunctionOperation&) {
            allRunning.arrive_and_wait();
            met.fetch_add(1);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return met.load() == kCount; }));
    // The count of 24 is reached inside main(), a moment before the operations are finished, so
    // the queue is waited for before its count is read.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
}

// Cancelling only marks the operations: the running one goes on until it is released and then
// counts as finished as well as cancelled. An operation added afterwards starts without the mark.
TEST(OperationQueue, CancelReachesOnlyWhatIsQueuedNow)
{
    OperationQueue queue;
    auto running = heldBack();
    queue.addOperation(running);
    ASSERT_TRUE(waitUntil([&] { return running->started.load(); }));
    EXPECT_EQ(queue.operationCount(), 1);

    queue.cancelAllOperations();
    auto later = heldBack();
    queue.addOperation(later);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(later->isCancelled());

    running->release();
    later->release();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(running->isFinished());
    EXPECT_TRUE(later->isFinished());
    EXPECT_FALSE(later->isCancelled());
}

TEST(OperationQueue, TheQueueAloneKeepsAWorkerAlive)
{
    OperationQueue queue;
    auto op = heldBack();
    std::weak_ptr<FunctionOperation> watch = op;
    queue.addOperation(op);
    op.reset(); // the controller lets go at once
    // The pointer locked here goes away with each round of polling, so the test itself does not
    // keep the operation alive.
    ASSERT_TRUE(waitUntil([&] { auto p = watch.lock(); return p && p->started.load(); }));
    // The locked pointer ends with this if statement. Held any longer, it would make the check for
    // expiry below fail.
    if (auto held = watch.lock())
        held->release();
    else
        FAIL() << "the queue let go of a running worker";
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(watch.expired()); // freed once its main() has returned
}

// An exception that leaves a thread's function ends the process, so each one has to be caught
// around main(). The operation then still counts as finished, and the queue takes new work.
TEST(OperationQueue, AFailureInsideMainEndsOnlyThatWorker)
{
    OperationQueue queue;
    auto failing = std::make_shared<FunctionOperation>([](FunctionOperation&) { throw std::runtime_error("boom"); });
    // An int does not derive from std::exception, so a handler for that type alone would miss it.
    auto failingOddly = std::make_shared<FunctionOperation>([](FunctionOperation&) { throw 42; });
    queue.addOperation(failing);
    queue.addOperation(failingOddly);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(failing->isFinished());
    EXPECT_TRUE(failingOddly->isFinished());
    EXPECT_EQ(queue.operationCount(), 0);

    std::atomic<bool> ran{false};
    queue.addOperation(std::make_shared<FunctionOperation>([&](FunctionOperation&) { ran = true; }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran.load());
}

TEST(OperationQueue, DestroyingTheQueueDoesNotWaitForItsWorkers)
{
    auto op = heldBack();
    {
        OperationQueue queue;
        queue.addOperation(op);
        // The worker must be running before the block ends; otherwise the destructor might meet an
        // operation that has not begun.
        ASSERT_TRUE(waitUntil([&] { return op->started.load(); }));
    } // returns at once although the worker still runs
    EXPECT_FALSE(op->isFinished());
    op->release();
    // The test's own pointer keeps the operation alive after the queue is gone, so its end can
    // still be observed.
    EXPECT_TRUE(waitUntil([&] { return op->isFinished(); }));
}

// A worker that posts its final message and, on a cancel, its cancel message instead.
class ReaderLike : public Operation {
public:
    // The posting flag is optional: null means that nobody watches for the moment before the post.
    ReaderLike(std::shared_ptr<MessageChannel> channel, std::atomic<bool>* posting)
        : channel_(std::move(channel)), posting_(posting) {}
    void main() override
    {
        if (posting_)
            posting_->store(true);
        // The name is chosen before post begins to wait, so a cancel that arrives during the wait
        // no longer changes it. The flag is raised earlier still, and seeing it does not yet prove
        // that the name has been chosen.
        channel_->post(isCancelled() ? msg::addCancel : msg::addFinish);
    }
private:
    std::shared_ptr<MessageChannel> channel_;
    std::atomic<bool>* posting_;
};

TEST(OperationQueue, AFinishMessageOnItsWayIsStillHandledAfterACancel)
{
    OperationQueue queue;
    auto channel = std::make_shared<MessageChannel>();
    QStringList seen;
    bool nextCancelled = true;
    std::shared_ptr<Operation> next;
    channel->setDispatcher([&](const WorkerMessage& m) {
        seen << m.name.toString();
        if (m.name == msg::addFinish) {
            // The reaction queues the next worker of the chain; the earlier cancel must not reach it.
            next = std::make_shared<FunctionOperation>([&, channel](FunctionOperation& self) {
                nextCancelled = self.isCancelled();
                channel->post(self.isCancelled() ? msg::addCancel : msg::buildFinish);
            });
            // This runs on the main thread while the reader is still inside its post, so the queue
            // must accept new operations while others are running.
            queue.addOperation(next);
        }
    });

    std::atomic<bool> posting{false};
    auto reader = std::make_shared<ReaderLike>(channel, &posting);
    queue.addOperation(reader);
    ASSERT_TRUE(waitUntil([&] { return posting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let the post reach its wait
    // Marks the reader only. Its message is already under way and is still delivered, and the
    // operation queued by the reaction begins uncancelled, so the chain ends with buildFinish and
    // not addCancel.
    queue.cancelAllOperations(); // the user cancels while "addFinish" waits for the main thread
    EXPECT_TRUE(reader->isCancelled());

    const bool done = runEventLoopUntil([&] { return seen.size() == 2; });
    if (!done)
        channel->shutdown();
    // Comes before the fatal check, because the operations use local variables by reference and
    // must be done before the test can return.
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(done);
    EXPECT_EQ(seen, QStringList({QStringLiteral("addFinish"), QStringLiteral("buildFinish")}));
    EXPECT_FALSE(nextCancelled);
}

TEST(OperationQueueDeathTest, QuittingWhileAWorkerWaitsExitsAtOnce)
{
    // In this style the child process runs the test program anew instead of continuing from a bare
    // fork, which is the dependable way once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves one worker that was waiting in its post and one that is never released. It
    // reaches exit code 0 only if shutdown, the queue's destructor and the process exit all do
    // without waiting for them.
    EXPECT_EXIT(
        {
            auto channel = std::make_shared<MessageChannel>();
            channel->setDispatcher([](const WorkerMessage&) {});
            std::atomic<bool> posting{false};
            {
                OperationQueue queue;
                // Nobody runs the event loop: the worker waits in its post.
                queue.addOperation(std::make_shared<ReaderLike>(channel, &posting));
                while (!posting.load())
                    std::this_thread::yield();
                queue.addOperation(heldBack()); // and one that never ends
                channel->shutdown();
            }
            channel.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace songsieve
