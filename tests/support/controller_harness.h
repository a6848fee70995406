// SPDX-License-Identifier: MIT
#pragma once
// A controller with in-memory outlets, fake platform services and workers that only record how they
// were made (and run a body the test gives them), for tests of the controller's own steps.

#include "app/app_controller.h"
#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace songsieve::testing {

class ScriptedWorker;

// How a worker was made.
struct StartedWorker {
    enum class Kind { XmlReader, PlainXmlReader, ScriptReader, Grouping } kind;
    std::shared_ptr<TrackList> list;
    std::shared_ptr<const SearchParameters> params;
    int trackCount = 0;
    std::optional<QDateTime> lastModified;
    bool hasDelete = false;
    int readDelay = 0;
    int readDelayMax = 0;
    int musicInt = 0;
    std::shared_ptr<ScriptedWorker> operation;
};

// A worker whose main() runs the body given to it (nothing by default).
class ScriptedWorker : public Operation {
public:
    using Body = std::function<void(ScriptedWorker&)>;
    ScriptedWorker(WorkerContext context, Body body) : context(std::move(context)), body(std::move(body)) {}
    void main() override
    {
        if (body)
            body(*this);
    }
    void post(QStringView name, const MessagePayload* payload = nullptr) { context.channel->post(name, payload); }
    WorkerContext context;
    Body body;
};

class RecordingWorkers {
public:
    // The body each new worker of a kind runs; empty: it ends at once without a message.
    std::function<ScriptedWorker::Body(const StartedWorker&)> bodyFor;

    WorkerFactory factory();
    std::vector<StartedWorker> started() const;
    int count(StartedWorker::Kind kind) const;

private:
    std::shared_ptr<Operation> make(const WorkerContext& context, StartedWorker worker);
    mutable std::mutex mutex_;
    std::vector<StartedWorker> started_;
};

// A user playlist of the fake iTunes: its name and whether it is smart.
struct FakePlaylist {
    QString name;
    bool smart = false;
};

// Answers the controller's scripts like iTunes would: the version, the library's track count, the
// playlists (the first one is the library), the index of a playlist by name (ignoring case, as
// AppleScript compares texts).
struct FakeITunes {
    std::optional<QString> version = QStringLiteral("10.0.1");
    std::optional<int> trackCount = 120;
    std::vector<FakePlaylist> playlists = {{QStringLiteral("Library")}, {QStringLiteral("Music")},
                                           {QStringLiteral("Road trip")}};
    void install(FakeScriptRunner& runner) const;
};

struct ControllerHarness {
    FakePlatform fake;
    MemoryOutlets outlets;
    RecordingWorkers workers;
    FakeITunes itunes;
    std::unique_ptr<AppController> controller;

    explicit ControllerHarness(AppEnvironment environment = {});
    AppController& c() { return *controller; }
    // Posts a message on the main thread, as a worker's message arrives there.
    void deliver(QStringView name, const MessagePayload* payload = nullptr) { controller->channel->post(name, payload); }
    // startButtonClick and paramOkButtonClick, with the fake iTunes answering.
    void search();
};

} // namespace songsieve::testing
