// SPDX-License-Identifier: MIT
#include "core/worker_message.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace songsieve {
namespace {

using testing::runEventLoopUntil;

// Joins a thread, but gives up (and fails) instead of hanging the suite.
void joinWithin(std::thread& thread, std::future<void>& done, std::chrono::seconds bound = std::chrono::seconds(20))
{
    // The worker must fulfil the promise behind done as its last step, so that the join below has
    // next to nothing left to wait for.
    if (done.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << "the thread did not finish";
        // Destroying a std::thread that is still joinable ends the whole process, so a stuck
        // thread is detached before returning.
        thread.detach();
        return;
    }
    thread.join();
}

// Four workers post at the same time, and each checks right after its post that the message has
// already been recorded. Order is promised for each worker's own messages; how the four streams
// interleave is left open.
TEST(MessageChannel, PostReturnsOnlyAfterTheMainThreadHandledItInOrder)
{
    MessageChannel channel;
    constexpr int kWorkers = 4;
    constexpr int kMessages = 2000;
    // No lock guards these lists. The main thread appends to a worker's list only while that
    // worker waits in post, and the worker reads it only after post has returned. The outer vector
    // gets its full size here, so it never moves under the threads.
    std::vector<std::vector<int>> received(kWorkers);
    std::vector<MessagePayload> lastHandled(kWorkers);
    const auto mainThread = std::this_thread::get_id();
    bool wrongThread = false;
    channel.setDispatcher([&](const WorkerMessage& m) {
        wrongThread |= std::this_thread::get_id() != mainThread;
        ASSERT_NE(m.payload, nullptr);
        // The number carries both worker and index: worker 3 sends 3 * 2000 + 1999 = 7999 as its
        // last message, and 7999 / 2000 = 3 with remainder 1999.
        const int worker = m.payload->prg.value() / kMessages;
        received[worker].push_back(m.payload->prg.value() % kMessages);
    });

    std::atomic<int> finished{0};
    std::atomic<int> notYetHandled{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // The worker number is captured by value, because the loop goes on changing w while the
        // threads run.
        threads.emplace_back([&, w] {
            for (int i = 0; i < kMessages; ++i) {
                // The payload lives on the worker's stack. That is enough because post does not
                // return before the handler is done with it.
                MessagePayload payload;
                payload.prg = w * kMessages + i;
                channel.post(msg::progressx, payload);
                // The main thread is done with it: the message is already in the list.
                if (received[w].size() != size_t(i + 1) || received[w].back() != i)
                    notYetHandled.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    // The main thread has to run its event loop here. Joining the workers straight away would
    // deadlock, since they wait for this thread to handle their messages.
    const bool done = runEventLoopUntil([&] { return finished.load() == kWorkers; });
    if (!done)
        channel.shutdown();
    // After a timeout the shutdown above has released the waiting posts, so these joins can end in
    // either case.
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(wrongThread);
    EXPECT_EQ(notYetHandled.load(), 0);
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(received[w].size(), size_t(kMessages)) << "worker " << w;
        for (int i = 0; i < kMessages; ++i)
            ASSERT_EQ(received[w][i], i) << "worker " << w;
    }
}

// A poster whose messages are completed just as it stops spinning and goes to sleep, twenty
// thousand times: it is always woken. A lost wake-up leaves it asleep for good and the burst never
// ends (std::atomic's own wait and notify lost one within a few runs of this).
TEST(MessageChannel, PostersThatSleepAreAlwaysWoken)
{
    MessageChannel channel;
    constexpr int kWorkers = 1;
    constexpr int kMessages = 20000;
    std::atomic<int> handled{0};
    channel.setDispatcher([&](const WorkerMessage&) {
        // Busy for 40 to 70 us, around the time a poster stops spinning and goes to sleep.
        const int n = handled.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(40000 + (n * 7919) % 30000);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    auto finished = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&channel, finished] {
            for (int i = 0; i < kMessages; ++i)
                channel.post(msg::progressx);
            finished->fetch_add(1);
        });
    const bool done = runEventLoopUntil([&] { return finished->load() == kWorkers; }, 60000);
    for (auto& t : threads) {
        if (done)
            t.join();
        else
            t.detach(); // asleep for good: its message was handled, nothing will wake it
    }
    ASSERT_TRUE(done) << "a poster was never woken after " << handled.load() << " messages";
    EXPECT_EQ(handled.load(), kWorkers * kMessages);
}

// A payload travels by address, not as a copy, and a message without one arrives with a null
// payload. The channel passes on unknown names too; deciding what a name means is left to the
// dispatcher.
TEST(MessageChannel, DeliversEveryNameAndThePostersOwnPayload)
{
    MessageChannel channel;
    struct Seen {
        QString name;
        const MessagePayload* payload;
        TrackRecord* record;
        QString gid;
    };
    std::vector<Seen> seen;
    channel.setDispatcher([&](const WorkerMessage& m) {
        // The name is copied into a QString, while payload and record are kept as bare pointers.
        // Both objects belong to the test and outlive the list.
        seen.push_back({m.name.toString(), m.payload, m.payload && m.payload->record ? m.payload->record.get() : nullptr,
                        m.payload && m.payload->record ? m.payload->record->gid : QString()});
    });

    const TrackRef record = makeTrack(TrackRecord::xmlInitial());
    MessagePayload step2;
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread worker([&] {
        record->gid = QStringLiteral("7");
        channel.post(msg::step2, step2);
        channel.post(u"noSuchMessage");
        channel.post(msg::addFinish);
        finished.set_value();
    });
    // Set after the worker has started, perhaps while it already waits in post. The handler still
    // sees the record, because it runs only in the event loop below and is given this very
    // payload. A copy taken at the time of the post could lack it.
    step2.record = record;
    ASSERT_TRUE(runEventLoopUntil([&] { return seen.size() == 3; }));
    joinWithin(worker, done);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, QStringLiteral("step2"));
    EXPECT_EQ(seen[0].payload, &step2);
    EXPECT_EQ(seen[0].record, record.get()); // the very record, not a copy
    EXPECT_EQ(seen[0].gid, QStringLiteral("7"));
    EXPECT_EQ(seen[1].name, QStringLiteral("noSuchMessage"));
    EXPECT_EQ(seen[1].payload, nullptr);
    EXPECT_EQ(seen[2].name, QStringLiteral("addFinish"));
}

// No event loop runs in this test, so a post from the main thread has to call the dispatcher
// directly; waiting for a queued delivery would block for good. The nested post shows that the
// dispatcher can be entered again from inside itself.
TEST(MessageChannel, AMainThreadPostIsHandledBeforeItReturns)
{
    MessageChannel channel;
    QStringList seen;
    channel.setDispatcher([&](const WorkerMessage& m) {
        seen << m.name.toString();
        if (m.name == msg::tableviewSpacebar)
            channel.post(msg::progress); // a reaction that posts again is handled at once too
    });
    channel.post(msg::tableviewSpacebar);
    EXPECT_EQ(seen, QStringList({QStringLiteral("tableviewSpacebar"), QStringLiteral("progress")}));

    bool ran = false;
    channel.runOnMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The worker checks the value immediately after runOnMain, which holds only if the call waits for
// the function to finish and not just for it to be queued.
TEST(MessageChannel, RunOnMainRunsOnTheMainThreadAndWaits)
{
    MessageChannel channel;
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    int value = 0;
    std::thread worker([&] {
        channel.runOnMain([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        EXPECT_EQ(value, 42);
        returned = true;
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
}

// The worker makes three calls in a row. The first is blocked when shutdown comes, and the other
// two must return without waiting. None of the three may run its handler or function, not even
// once events are processed again.
TEST(MessageChannel, ShutdownReleasesABlockedPosterAndLaterPostsReturnAtOnce)
{
    MessageChannel channel;
    int dispatched = 0;
    channel.setDispatcher([&](const WorkerMessage&) { ++dispatched; });

    std::atomic<bool> posting{false};
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread worker([&] {
        posting = true;
        channel.post(msg::addFinish); // nobody runs the event loop: it waits
        channel.post(msg::buildFinish);
        channel.runOnMain([&] { ++dispatched; });
        finished.set_value();
    });
    while (!posting.load())
        std::this_thread::yield();
    // Give the poster time to reach its wait; the release must not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A zero wait only asks for the state: the worker must still be held in its first post.
    EXPECT_NE(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    channel.shutdown();
    joinWithin(worker, done);

    // Gives a delivery that was queued before the shutdown its chance to run, so that the zero
    // below also covers late ones.
    QCoreApplication::processEvents();
    channel.post(msg::addFinish); // on the main thread too
    EXPECT_EQ(dispatched, 0);
}

TEST(MessageChannel, TimersKeepFiringDuringABurst)
{
    MessageChannel channel;
    long long handled = 0;
    channel.setDispatcher([&](const WorkerMessage&) { ++handled; });

    // The worker posts until the timer has fired twice: a drain that never gives the event loop a
    // turn would keep it posting until the bound below.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    int fired = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Runs on the main thread, so the counter needs no lock; only stop is shared with the
        // worker.
        if (++fired == 2)
            stop = true;
    });
    std::thread worker([&] {
        MessagePayload payload;
        payload.prg = 1;
        while (!stop.load())
            channel.post(msg::progressx, payload);
        finished = true;
    });
    timer.start();
    const bool done = runEventLoopUntil([&] { return finished.load(); });
    if (!done) {
        // Both are needed to end the worker: stop ends its loop, and shutdown frees the post it
        // may be waiting in.
        stop = true;
        channel.shutdown();
    }
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_GE(fired, 2);
    EXPECT_GT(handled, 0);
}

// An exception from the dispatcher must not leave the event loop or strand the poster. The name is
// noted before the throw, so the list shows that step2 was handled once and that the next message
// still came through.
TEST(MessageChannel, AFailingReactionReleasesItsPosterAndTheOnesBehind)
{
    MessageChannel channel;
    QStringList seen;
    channel.setDispatcher([&](const WorkerMessage& m) {
        seen << m.name.toString();
        if (m.name == msg::step2)
            throw std::runtime_error("reaction failed");
    });
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        channel.post(msg::step2);
        channel.post(msg::buildFinish);
        finished = true;
    });
    const bool done = runEventLoopUntil([&] { return finished.load(); });
    if (!done)
        channel.shutdown();
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(seen, QStringList({QStringLiteral("step2"), QStringLiteral("buildFinish")}));
}

TEST(MessageChannel, TheLastHolderMayBeAWorker)
{
    auto channel = std::make_shared<MessageChannel>();
    std::atomic<int> dispatched{0};
    channel->setDispatcher([&](const WorkerMessage&) { dispatched.fetch_add(1); });
    std::atomic<bool> finished{false};
    // The lambda holds its own reference and is mutable so that it can drop it. The main thread
    // lets go of its reference below, and whichever comes second destroys the channel.
    std::thread worker([&finished, channel]() mutable {
        channel->post(msg::deleteAddCount);
        channel.reset(); // the channel goes on this thread
        finished = true;
    });
    channel.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return finished.load(); }));
    worker.join();
    // Runs deletions that are still pending on the main thread, before the final count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dispatched.load(), 1);
}

} // namespace
} // namespace songsieve
