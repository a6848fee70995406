#include "core/worker_message.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace songsieve {

struct MessageChannel::Impl {
    QObject receiver;
    Dispatcher dispatcher;
    std::atomic<bool> down{false};
};

MessageChannel::MessageChannel() : impl_(std::make_unique<Impl>()) {}
MessageChannel::~MessageChannel() { shutdown(); }

void MessageChannel::setDispatcher(Dispatcher dispatcher) { impl_->dispatcher = std::move(dispatcher); }

bool MessageChannel::isMainThread() const { return QThread::currentThread() == impl_->receiver.thread(); }

void MessageChannel::post(QStringView name, const MessagePayload* payload)
{
    runOnMain([&] {
        if (impl_->dispatcher)
            impl_->dispatcher(WorkerMessage{name, payload});
    });
}

void MessageChannel::runOnMain(const std::function<void()>& work)
{
    if (impl_->down.load())
        return;
    if (isMainThread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(&impl_->receiver, [&] { if (!impl_->down.load()) work(); }, Qt::BlockingQueuedConnection);
}

void MessageChannel::shutdown() { impl_->down.store(true); }

} // namespace songsieve
