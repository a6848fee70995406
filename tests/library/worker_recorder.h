// SPDX-License-Identifier: MIT
#pragma once
// Runs workers on the test's thread (a post there is dispatched at once) and keeps every message.

#include "core/worker_message.h"
#include "support/fake_platform.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace songsieve::testing {

// Turns each message that a worker posts on the channel into a plain record and keeps the records
// in the order of delivery. A test gives the recorder's channel to the worker and afterwards reads
// the messages through filters that yield names, progress steps or final messages. A test that
// must act in the middle of a run sets onMessage before it starts the worker.
struct RecordedMessage {
    QString name;
    bool hasPayload = false;
    std::optional<int> prg;
    std::optional<FileAttributes> attributes;
    TrackRef record;
    // Copied as text because record refers to the track itself, whose gid would show any later
    // change.
    QString gidWhenPosted; // the record's "gid" at the moment it was posted
};

class MessageRecorder {
public:
    MessageRecorder() : channel(std::make_shared<MessageChannel>())
    {
        // The dispatcher holds a pointer to this recorder, so the recorder must stay in place and
        // outlive every delivery on the channel.
        channel->setDispatcher([this](const WorkerMessage& m) {
            RecordedMessage r;
            r.name = m.name.toString();
            if (m.payload) {
                r.hasPayload = true;
                r.prg = m.payload->prg;
                r.attributes = m.payload->attributes;
                r.record = m.payload->record;
                if (r.record)
                    r.gidWhenPosted = r.record->gid;
            }
            // Stored before the callback runs, so that a callback that asks for names() or
            // finals() finds the current message included.
            messages.push_back(r);
            if (onMessage)
                onMessage(r);
        });
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto& m : messages)
            out << m.name;
        return out;
    }
    int count(const QString& name) const { return int(names().count(name)); }
    std::vector<int> prgs() const
    {
        std::vector<int> out;
        for (const auto& m : messages)
            if (m.name == QLatin1String("progressx"))
                out.push_back(m.prg.value_or(-1));
        // A progress message without a number appears as -1, so it is not lost from the
        // comparison.
        return out;
    }
    // The names of the final messages a reader or the grouping can end with.
    QStringList finals() const
    {
        static const QStringList finalNames = {QStringLiteral("addFinish"), QStringLiteral("addCancel"),
                                               QStringLiteral("xmlErrorParsing"), QStringLiteral("xmlErrorProcessing"),
                                               QStringLiteral("buildFinish"), QStringLiteral("searchFailed")};
        QStringList out;
        for (const auto& m : messages)
            if (finalNames.contains(m.name))
                out << m.name;
        return out;
    }

    std::shared_ptr<MessageChannel> channel;
    std::vector<RecordedMessage> messages;
    std::function<void(const RecordedMessage&)> onMessage;
};

} // namespace songsieve::testing
