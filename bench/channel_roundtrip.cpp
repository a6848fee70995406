// SPDX-License-Identifier: MIT
// The round trip of a worker's post through the message channel, against a plain blocking queued
// call into the main thread, while a timer on the main thread keeps firing.
//
//   bench_channel_roundtrip [messages per run, default 1000000] [timer interval in ms, default 100]

#include "core/worker_message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace songsieve;

namespace {

// Compares two ways for a worker thread to reach the main thread, and how punctual a main-thread
// timer stays under each. main sends a warm-up burst and then one timed burst per path through
// runBurst, which starts the shared TimerWatch, lets a std::thread do the sending while the main
// thread sits in its event loop, and joins it before the figures are read. The dispatcher and the
// queued lambdas raise counters in main, and the ratio is printed only when these match the number
// sent.
struct TimerWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    int fired = 0;
    qint64 worstLateNs = 0;
    int intervalMs = 100;

    explicit TimerWatch(int interval) : intervalMs(interval)
    {
        // A coarse timer, Qt's default, may stray about 5% from its interval, which would show up
        // here as lateness.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            // Lateness is taken from the previous tick, or from start() for the first: at 100 ms,
            // a tick 103 ms after the last one is 3,000,000 ns late. Early ticks come out negative
            // and leave the worst value, which starts at 0, unchanged.
            const qint64 late = (last < 0 ? now : now - last) - qint64(intervalMs) * 1000000;
            worstLateNs = std::max(worstLateNs, late);
            last = now;
            ++fired;
        });
    }
    void start()
    {
        fired = 0;
        worstLateNs = 0;
        last = -1;
        clock.start();
        timer.start();
    }
    void stop() { timer.stop(); }
};

// Runs `burst` on a worker thread while the main thread runs its event loop and the timer ticks;
// gives the seconds the burst took.
double runBurst(TimerWatch& watch, const std::function<void()>& burst)
{
    std::atomic<bool> done{false};
    double seconds = 0;
    watch.start();
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        burst();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        // Queued, so the exit runs inside the event loop even when the burst ends before exec()
        // has begun; a direct exit() at that point would have no effect.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    // The join also makes the worker's write to the plain double `seconds` visible here.
    worker.join();
    watch.stop();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long messages = argc > 1 ? std::max(100000LL, std::atoll(argv[1])) : 1000000LL;
    const int intervalMs = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 500) : 100;

    MessageChannel channel;
    long long handled = 0;
    long long units = 0;
    channel.setDispatcher([&](const WorkerMessage& m) {
        ++handled;
        if (m.name == msg::progressx && m.payload && m.payload->prg)
            units += *m.payload->prg;
    });

    QObject receiver;
    long long called = 0;
    TimerWatch watch(intervalMs);

    std::printf("cores: %u; messages per run: %lld; timer interval: %d ms\n", std::thread::hardware_concurrency(),
                messages, intervalMs);

    // A short warm-up of both paths.
    runBurst(watch, [&] {
        MessagePayload payload;
        payload.prg = 1;
        for (int i = 0; i < 10000; ++i) {
            channel.post(msg::progressx, payload);
            // A blocking queued call deadlocks when made from the receiver's own thread, so it
            // must stay inside a burst.
            QMetaObject::invokeMethod(&receiver, [&] { ++called; }, Qt::BlockingQueuedConnection);
        }
    });
    // The final check wants exact totals, so the warm-up's 10,000 of each must not count.
    handled = units = called = 0;

    const double channelSeconds = runBurst(watch, [&] {
        MessagePayload payload;
        payload.prg = 1;
        for (long long i = 0; i < messages; ++i)
            channel.post(msg::progressx, payload);
    });
    std::printf("channel: %lld messages handled (%lld units) in %.3f s; timer fired %d times, worst lateness %.3f ms\n",
                handled, units, channelSeconds, watch.fired, double(watch.worstLateNs) / 1e6);

    const double queuedSeconds = runBurst(watch, [&] {
        for (long long i = 0; i < messages; ++i)
            QMetaObject::invokeMethod(&receiver, [&] { ++called; }, Qt::BlockingQueuedConnection);
    });
    std::printf("blocking queued call: %lld calls in %.3f s; timer fired %d times, worst lateness %.3f ms\n", called,
                queuedSeconds, watch.fired, double(watch.worstLateNs) / 1e6);

    if (handled != messages || units != messages || called != messages) {
        std::fprintf(stderr, "lost messages: %lld of %lld handled, %lld of %lld called\n", handled, messages, called,
                     messages);
        return 1;
    }
    // Two seconds for 1,000,000 messages make 2 us each; a ratio above 1 means the channel was the
    // faster path.
    const double channelUs = channelSeconds * 1e6 / double(messages);
    const double queuedUs = queuedSeconds * 1e6 / double(messages);
    std::printf("channel round trip: %.3f us; blocking queued call: %.3f us; ratio: %.1f\n", channelUs, queuedUs,
                queuedUs / channelUs);
    return 0;
}
