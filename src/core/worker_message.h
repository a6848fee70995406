// SPDX-License-Identifier: MIT
#pragma once
// Messages from workers to the controller. A post from a worker returns only after the main thread
// has run the dispatcher for it; a post on the main thread is handled before it returns.

#include "core/track_record.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace songsieve {

// The file attributes that "xmlModifiedDate" carries.
struct FileAttributes {
    QDateTime modificationDate; // NSFileModificationDate
    qint64 size = 0;
};

// A message's payload; only the fields its name uses are set. Nothing here allocates beyond the
// record reference it may carry.
struct MessagePayload {
    TrackRef record;                          // "step2", "progress"
    std::optional<int> prg;                   // "progressx"
    std::optional<FileAttributes> attributes; // "xmlModifiedDate"
    QString failure;                          // "searchFailed": what went wrong, in one line; "soundSkipped"
};

struct WorkerMessage {
    QStringView name;          // one of the message name constants below (static storage)
    const MessagePayload* payload = nullptr; // none, or the poster's payload (valid during dispatch)
    // The search the poster works for, from the channel it posted to (MessageChannel::stamped); 0
    // for a message of no search (the main thread's own, a channel that is not stamped).
    std::uint64_t generation = 0;
};

// The text of a failure caught as std::current_exception(), for "searchFailed".
QString describeFailure(const std::exception_ptr& failure);

// The notification name every poster uses.
inline constexpr QStringView kSingleProcFinish = u"SingleProcFinish";

namespace msg {
inline constexpr QStringView addFinish = u"addFinish";
inline constexpr QStringView xmlDoneParsing = u"xmlDoneParsing";
inline constexpr QStringView xmlErrorParsing = u"xmlErrorParsing";
inline constexpr QStringView xmlErrorProcessing = u"xmlErrorProcessing";
inline constexpr QStringView xmlModifiedDate = u"xmlModifiedDate";
inline constexpr QStringView buildFinish = u"buildFinish";
inline constexpr QStringView addCancel = u"addCancel";
inline constexpr QStringView progressx = u"progressx";
inline constexpr QStringView step2 = u"step2";
inline constexpr QStringView progress = u"progress";
inline constexpr QStringView deleteAddCount = u"deleteAddCount";
inline constexpr QStringView deleteValidity = u"deleteValidity";
inline constexpr QStringView deleteFinish = u"deleteFinish";
inline constexpr QStringView deleteCancel = u"deleteCancel";
inline constexpr QStringView tableviewSpacebar = u"tableviewSpacebar";
// The final message of a search worker that failed unexpectedly (in place of its finish message).
inline constexpr QStringView searchFailed = u"searchFailed";
// A file that a search by sound could not listen to: "PATH: why" in the payload's failure.
inline constexpr QStringView soundSkipped = u"soundSkipped";
} // namespace msg

// The channel into the main thread. Create it on the main thread (the thread that runs the Qt event
// loop); the dispatcher runs there.
class MessageChannel {
public:
    using Dispatcher = std::function<void(const WorkerMessage&)>;

    MessageChannel();
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    void setDispatcher(Dispatcher dispatcher);

    // The same channel, whose messages carry the given generation (a search's number), so that the
    // dispatcher can tell the messages of a replaced search's workers. Shutting the original down
    // shuts this one down too; destroying this one does not.
    std::shared_ptr<MessageChannel> stamped(std::uint64_t generation) const;
    std::uint64_t generation() const { return generation_; }

    // Post a message. From the main thread: dispatched at once. From any other thread: returns once
    // the main thread has dispatched it. After shutdown() posts return at once, undispatched.
    void post(QStringView name, const MessagePayload* payload = nullptr);
    void post(QStringView name, const MessagePayload& payload) { post(name, &payload); }

    // Run a function on the main thread and wait for it (same hand-over as post()).
    void runOnMain(const std::function<void()>& work);

    // Releases every waiting poster and refuses further dispatches (quitting).
    void shutdown();

    bool isMainThread() const;

private:
    struct Node;
    struct Core;
    class Waker;
    MessageChannel(std::shared_ptr<Core> core, std::uint64_t generation);
    std::shared_ptr<Core> core_;
    Waker* waker_ = nullptr; // a QObject of the main thread; none in a stamped view
    std::uint64_t generation_ = 0;
};

} // namespace songsieve
