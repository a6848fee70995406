// SPDX-License-Identifier: MIT
#include "core/worker_message.h"

#include "core/parallel.h"

#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

// How the hand-over works.
//
// A poster puts a node that lives on its own stack at the tail of an intrusive queue and waits on
// the node's state word: first a short spin, then it marks the node as sleeping and waits on the
// word with a futex. The main thread takes the whole queue at once, dispatches node after node and
// completes each one, waking the poster only when it sleeps: the two agree through one atomic
// exchange of the word, so a wake-up cannot be lost between the poster's last look and its sleep
// (std::atomic's own wait and notify, as this library builds them, can lose one: the notifier's
// store and its look for waiters may pass each other). Nothing is allocated per message.
//
// One poster at a time need not queue at all: the message and its state go into a slot, one cache
// line that the poster and the main thread hand back and forth. The poster fills it, the main thread
// takes it, runs it and marks it done in the same line, and the poster frees it: half as many moves
// of lines between the cores as a node through the queue (a lock, the queue's ends, the node), which
// is most of what a message costs when the two cores are far apart. A poster that finds the slot
// taken queues its node as before. The slot's word says whose turn it is, and, as a node's word
// does, whether its poster sleeps.
//
// The main thread is woken through an eventfd watched by a socket notifier, and only when it is
// not already draining: while a burst goes on it keeps draining, spinning briefly for the next
// node, but it hands control back to its event loop after a short slice so that timers keep
// firing on time. If nodes are still waiting when it leaves, it wakes itself again.

namespace songsieve {

namespace {

using Clock = std::chrono::steady_clock;

// How long a poster spins for its completion before it sleeps.
constexpr auto kPosterSpin = std::chrono::microseconds(50);
// How long the main thread spins for the next node after the queue runs empty.
constexpr auto kDrainerSpin = std::chrono::microseconds(50);
// The longest stretch the main thread drains before it returns to its event loop.
constexpr auto kDrainSlice = std::chrono::milliseconds(2);

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until the predicate holds or the deadline passes; true when it holds.
template <typename Pred>
bool spinUntil(Pred pred, Clock::time_point deadline)
{
    for (unsigned i = 0;; ++i) {
        if (pred())
            return true;
        cpuRelax();
        if ((i & 31) == 31 && Clock::now() >= deadline)
            return pred();
    }
}

enum : std::uint32_t { kPending = 0, kCompleting = 1, kReleased = 2, kSleeping = 3 };

// The slot's word. A poster sleeping on it turns Posted into PostedSleeper and Running into
// RunningSleeper (one more); the main thread takes a message by turning Posted or PostedSleeper into
// the Running one (two more).
enum : std::uint32_t {
    kSlotFree = 0,
    kSlotClaimed = 1, // a poster is filling it in
    kSlotPosted = 2,
    kSlotPostedSleeper = 3,
    kSlotRunning = 4,
    kSlotRunningSleeper = 5,
    kSlotCompleting = 6,
    kSlotReleased = 7, // done: its poster frees it
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Sleeps while the word holds `expected` (or until a wake-up; the caller looks again).
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeOne(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

struct MessageChannel::Node {
    QStringView name;
    const MessagePayload* payload = nullptr;
    std::uint64_t generation = 0;
    const std::function<void()>* work = nullptr; // runOnMain() instead of a message
    Node* next = nullptr;
    std::atomic<std::uint32_t> state{kPending};
};

struct alignas(64) MessageSlot {
    std::atomic<std::uint32_t> state{kSlotFree};
    QStringView name;
    const MessagePayload* payload = nullptr;
    std::uint64_t generation = 0;
    const std::function<void()>* work = nullptr;
};

struct MessageChannel::Core {
    MessageSlot slot; // first, on a line of its own
    std::thread::id mainThread = std::this_thread::get_id();
    bool spin = processCores() > 1; // spinning only helps with a second core
    Dispatcher dispatcher;                                 // main thread only
    std::atomic<bool> down{false};
    int wakeFd = -1;

    std::mutex mutex;
    Node* head = nullptr; // under mutex
    Node* tail = nullptr; // under mutex
    // Written under mutex, read by posters of the slot without it: the main thread is in drain()
    // and will see new nodes and the slot.
    std::atomic<bool> drainerActive{false};
    bool wakePending = false;   // under mutex: the eventfd has been signalled and not yet read
    std::atomic<bool> hasWork{false}; // a hint read without the mutex while spinning

    bool inDrain = false; // main thread only

    ~Core()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void signal()
    {
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            r = ::write(wakeFd, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
        // EAGAIN means the counter is saturated: the main thread is woken anyway.
    }

    void clearSignal()
    {
        std::uint64_t count;
        ssize_t r;
        do {
            r = ::read(wakeFd, &count, sizeof count);
        } while (r < 0 && errno == EINTR);
    }

    // Appends a node; false (nothing queued) after shutdown.
    bool enqueue(Node* node)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            if (down.load(std::memory_order_acquire))
                return false;
            if (tail)
                tail->next = node;
            else
                head = node;
            tail = node;
            hasWork.store(true, std::memory_order_release);
            wake = claimWakeLocked();
        }
        if (wake)
            signal();
        return true;
    }

    // Under mutex: whether the main thread is to be woken (it does not drain and has not been
    // woken yet); then it counts as woken.
    bool claimWakeLocked()
    {
        if (drainerActive.load(std::memory_order_relaxed) || wakePending)
            return false;
        wakePending = true;
        return true;
    }

    // Wakes the main thread unless it drains already or has been woken.
    void wakeDrainer()
    {
        bool wake;
        {
            std::lock_guard lock(mutex);
            wake = claimWakeLocked();
        }
        if (wake)
            signal();
    }

    // Hands a message over through the slot and waits until it has been handled; false, with
    // nothing done, when another poster holds the slot.
    bool postThroughSlot(QStringView name, const MessagePayload* payload, std::uint64_t generation,
                         const std::function<void()>* work)
    {
        std::uint32_t expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acquire))
            return false;
        slot.name = name;
        slot.payload = payload;
        slot.generation = generation;
        slot.work = work;
        slot.state.store(kSlotPosted, std::memory_order_seq_cst);
        if (down.load(std::memory_order_seq_cst)) {
            // Shut down meanwhile: the message is taken back, unless the shutdown has taken it.
            std::uint32_t posted = kSlotPosted;
            if (slot.state.compare_exchange_strong(posted, kSlotFree, std::memory_order_acq_rel))
                return true;
        }
        // Either the main thread drains now and will see the slot (it looks again before it stops
        // draining), or this poster sees that it does not and wakes it.
        if (!drainerActive.load(std::memory_order_seq_cst))
            wakeDrainer();
        waitForSlot();
        return true;
    }

    void waitForSlot()
    {
        std::atomic<std::uint32_t>& word = slot.state;
        auto released = [&] { return word.load(std::memory_order_acquire) == kSlotReleased; };
        if (!(spin && spinUntil(released, Clock::now() + kPosterSpin))) {
            for (;;) {
                std::uint32_t s = word.load(std::memory_order_acquire);
                if (s == kSlotReleased)
                    break;
                if (s == kSlotPosted || s == kSlotRunning) {
                    if (!word.compare_exchange_strong(s, s + 1, std::memory_order_acq_rel))
                        continue;
                    ++s;
                }
                if (s == kSlotPostedSleeper || s == kSlotRunningSleeper)
                    futexWait(word, s);
                else
                    cpuRelax(); // the main thread is between its exchange and its last store
            }
        }
        word.store(kSlotFree, std::memory_order_release);
    }

    bool slotHasMessage() const
    {
        const std::uint32_t s = slot.state.load(std::memory_order_acquire);
        return s == kSlotPosted || s == kSlotPostedSleeper;
    }

    // Takes the slot's message for running; false when it holds none.
    bool takeSlot()
    {
        std::uint32_t s = slot.state.load(std::memory_order_acquire);
        while (s == kSlotPosted || s == kSlotPostedSleeper)
            if (slot.state.compare_exchange_weak(s, s + 2, std::memory_order_acq_rel))
                return true;
        return false;
    }

    void completeSlot()
    {
        // The poster frees the slot once it reads kSlotReleased; nothing touches its fields after.
        if (slot.state.exchange(kSlotCompleting, std::memory_order_acq_rel) == kSlotRunningSleeper)
            futexWakeOne(slot.state);
        slot.state.store(kSlotReleased, std::memory_order_release);
    }

    void runSlot()
    {
        dispatch(slot.name, slot.payload, slot.generation, slot.work);
        completeSlot();
    }

    Node* takeAll()
    {
        std::lock_guard lock(mutex);
        Node* n = head;
        head = tail = nullptr;
        hasWork.store(false, std::memory_order_relaxed);
        return n;
    }

    static void complete(Node* node)
    {
        // The poster may return as soon as it reads kReleased, and its node goes with its stack:
        // nothing touches the node after that store. While the word says kCompleting the poster
        // waits for it, so the wake-up still finds the node.
        if (node->state.exchange(kCompleting, std::memory_order_acq_rel) == kSleeping)
            futexWakeOne(node->state);
        node->state.store(kReleased, std::memory_order_release);
    }

    void waitFor(Node& node) const
    {
        auto released = [&] { return node.state.load(std::memory_order_acquire) == kReleased; };
        if (spin && spinUntil(released, Clock::now() + kPosterSpin))
            return;
        for (;;) {
            std::uint32_t s = node.state.load(std::memory_order_acquire);
            if (s == kReleased)
                return;
            // Sleeping is said on the word itself: either the main thread's exchange sees it and
            // wakes this poster, or this exchange fails because the node is being completed.
            if (s == kPending && !node.state.compare_exchange_strong(s, kSleeping, std::memory_order_acq_rel))
                continue;
            if (s == kPending || s == kSleeping)
                futexWait(node.state, kSleeping);
            else
                cpuRelax(); // the main thread is between its exchange and its last store
        }
    }

    // Runs a message's reaction, or its work, unless the channel is shut down.
    void dispatch(QStringView name, const MessagePayload* payload, std::uint64_t generation,
                  const std::function<void()>* work)
    {
        try {
            if (!down.load(std::memory_order_acquire)) {
                if (work)
                    (*work)();
                else if (dispatcher)
                    dispatcher(WorkerMessage{name, payload, generation});
            }
        } catch (...) {
            // A failing reaction must not leave its poster waiting forever, nor the messages behind it.
        }
    }

    void run(Node* node)
    {
        dispatch(node->name, node->payload, node->generation, node->work);
        complete(node);
    }

    void drain()
    {
        clearSignal();
        if (inDrain)
            return; // a reaction runs a nested event loop; the outer drain carries on afterwards
        inDrain = true;
        {
            std::lock_guard lock(mutex);
            wakePending = false;
            drainerActive.store(true, std::memory_order_seq_cst);
        }
        const auto sliceEnd = Clock::now() + kDrainSlice;
        auto waiting = [&] { return hasWork.load(std::memory_order_acquire) || slotHasMessage(); };
        for (;;) {
            if (takeSlot())
                runSlot();
            if (hasWork.load(std::memory_order_acquire))
                for (Node* n = takeAll(); n;) {
                    Node* next = n->next; // read before the poster may let the node go
                    run(n);
                    n = next;
                }
            const auto now = Clock::now();
            if (now >= sliceEnd || !spin)
                break;
            if (!spinUntil(waiting, std::min(now + kDrainerSpin, sliceEnd)))
                break;
        }
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            drainerActive.store(false, std::memory_order_seq_cst);
            if ((head || slotHasMessage()) && !wakePending) {
                wakePending = true;
                wake = true;
            }
        }
        if (wake)
            signal(); // come back after the event loop has had its turn
        inDrain = false;
    }

    void shutdown()
    {
        Node* n;
        {
            std::lock_guard lock(mutex);
            down.store(true, std::memory_order_seq_cst);
            n = head;
            head = tail = nullptr;
            hasWork.store(false, std::memory_order_relaxed);
        }
        // A message in the slot that the main thread has not taken is released unrun; one it runs
        // now it completes itself.
        if (takeSlot())
            completeSlot();
        while (n) {
            Node* next = n->next;
            complete(n);
            n = next;
        }
    }
};

// Lives on the main thread and shares the core, so a drain in progress never outlives it.
class MessageChannel::Waker : public QObject {
public:
    explicit Waker(std::shared_ptr<Core> core)
        : core_(std::move(core)), notifier_(core_->wakeFd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { core_->drain(); });
    }

private:
    std::shared_ptr<Core> core_;
    QSocketNotifier notifier_; // destroyed before the core lets go of the descriptor
};

MessageChannel::MessageChannel() : core_(std::make_shared<Core>())
{
    core_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core_->wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    waker_ = new Waker(core_);
}

MessageChannel::MessageChannel(std::shared_ptr<Core> core, std::uint64_t generation)
    : core_(std::move(core)), generation_(generation)
{
}

std::shared_ptr<MessageChannel> MessageChannel::stamped(std::uint64_t generation) const
{
    return std::shared_ptr<MessageChannel>(new MessageChannel(core_, generation));
}

MessageChannel::~MessageChannel()
{
    if (!waker_)
        return; // a stamped view: the channel itself lives on
    core_->shutdown();
    if (isMainThread())
        delete waker_;
    else
        waker_->deleteLater(); // a notifier must go on its own thread
}

QString describeFailure(const std::exception_ptr& failure)
{
    if (!failure)
        return QStringLiteral("an unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QString what = QString::fromLocal8Bit(e.what()).simplified();
        return what.isEmpty() ? QStringLiteral("an unknown error") : what;
    } catch (...) {
    }
    return QStringLiteral("an unknown error");
}

void MessageChannel::setDispatcher(Dispatcher dispatcher) { core_->dispatcher = std::move(dispatcher); }

bool MessageChannel::isMainThread() const { return std::this_thread::get_id() == core_->mainThread; }

void MessageChannel::post(QStringView name, const MessagePayload* payload)
{
    Core& core = *core_;
    if (core.down.load(std::memory_order_acquire))
        return;
    if (isMainThread()) {
        if (core.dispatcher)
            core.dispatcher(WorkerMessage{name, payload, generation_});
        return;
    }
    if (core.postThroughSlot(name, payload, generation_, nullptr))
        return;
    Node node;
    node.name = name;
    node.payload = payload;
    node.generation = generation_;
    if (core.enqueue(&node))
        core.waitFor(node);
}

void MessageChannel::runOnMain(const std::function<void()>& work)
{
    Core& core = *core_;
    if (core.down.load(std::memory_order_acquire))
        return;
    if (isMainThread()) {
        work();
        return;
    }
    if (core.postThroughSlot(QStringView(), nullptr, 0, &work))
        return;
    Node node;
    node.work = &work;
    if (core.enqueue(&node))
        core.waitFor(node);
}

void MessageChannel::shutdown() { core_->shutdown(); }

} // namespace songsieve
