// SPDX-License-Identifier: MIT
#include "support/controller_harness.h"

#include "platform/script_texts.h"
#include "platform/scripting.h"

namespace songsieve::testing {

// Stands in for the controller's surroundings: iTunes is a set of canned script answers, and
// workers are recorded instead of doing real work. Each factory function packs its arguments into
// a StartedWorker and passes it to make(), which wraps a test-chosen body in an operation, stores
// the record and returns the operation to the controller. The functions hold a pointer to this
// object, so it must stay in place for as long as they can be called. The harness installs the
// answers, builds the controller, then sets the factory and connects the outlets.
WorkerFactory RecordingWorkers::factory()
{
    using Kind = StartedWorker::Kind;
    WorkerFactory f;
    f.xmlReader = [this](const WorkerContext& context, std::shared_ptr<TrackList> list,
                         std::shared_ptr<const SearchParameters> params, int trackCount,
                         std::optional<QDateTime> lastModified, bool hasDelete, int readDelay, int readDelayMax) {
        StartedWorker w{Kind::XmlReader, std::move(list), std::move(params)};
        w.trackCount = trackCount;
        w.lastModified = std::move(lastModified);
        w.hasDelete = hasDelete;
        w.readDelay = readDelay;
        w.readDelayMax = readDelayMax;
        return make(context, std::move(w));
    };
    // The record of this kind has neither list nor parameters, so a bodyFor that reads them must
    // check the kind first.
    f.plainXmlReader = [this](const WorkerContext& context) {
        return make(context, StartedWorker{Kind::PlainXmlReader, nullptr, nullptr});
    };
    f.scriptReader = [this](const WorkerContext& context, std::shared_ptr<TrackList> list,
                            std::shared_ptr<const SearchParameters> params, int musicInt) {
        StartedWorker w{Kind::ScriptReader, std::move(list), std::move(params)};
        w.musicInt = musicInt;
        return make(context, std::move(w));
    };
    f.grouping = [this](const WorkerContext& context, std::shared_ptr<TrackList> list,
                        std::shared_ptr<const SearchParameters> params) {
        return make(context, StartedWorker{Kind::Grouping, std::move(list), std::move(params)});
    };
    return f;
}

std::shared_ptr<Operation> RecordingWorkers::make(const WorkerContext& context, StartedWorker worker)
{
    // bodyFor runs before the lock is taken, so it may call started() or count() without deadlock.
    // At that point the record's operation is still null and the new worker is not yet counted.
    ScriptedWorker::Body body = bodyFor ? bodyFor(worker) : ScriptedWorker::Body{};
    auto op = std::make_shared<ScriptedWorker>(context, std::move(body));
    // The record shares ownership, so a test can still reach the worker after the controller has
    // let go of it.
    worker.operation = op;
    std::lock_guard lock(mutex_);
    started_.push_back(std::move(worker));
    return op;
}

std::vector<StartedWorker> RecordingWorkers::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

int RecordingWorkers::count(StartedWorker::Kind kind) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& w : started_)
        n += w.kind == kind;
    return n;
}

namespace {

std::vector<ScriptValue> names(const std::vector<FakePlaylist>& playlists, bool nonSmartOnly)
{
    std::vector<ScriptValue> items;
    for (const auto& p : playlists)
        if (!nonSmartOnly || !p.smart)
            items.push_back(ScriptValue::text(p.name));
    return items;
}

} // namespace

void FakeITunes::install(FakeScriptRunner& runner) const
{
    // An unset version is registered as an answer without a value. The runner then returns that
    // and does not turn to the handler below.
    runner.answer(scripts::version(),
                  version ? std::optional<ScriptValue>(ScriptValue::text(*version)) : std::nullopt);
    runner.answer(scripts::tracksCount(),
                  trackCount ? std::optional<ScriptValue>(ScriptValue::integer(*trackCount)) : std::nullopt);
    runner.answer(scripts::firstUserPlaylistNames(), ScriptValue::list(names(playlists, false)));
    // The library playlist is no user playlist of its own kind: the non-smart list starts after it.
    std::vector<FakePlaylist> rest(playlists.begin() + (playlists.empty() ? 0 : 1), playlists.end());
    runner.answer(scripts::nonSmartUserPlaylistNames(), ScriptValue::list(names(rest, true)));

    // The handler gets its own copy of the list, so later changes to playlists show only after
    // another install().
    const auto all = playlists;
    runner.setHandler([all](const QString& source) -> std::optional<ScriptValue> {
        // The index script: the name sits in the string literal after "if tname = ".
        const QString open = QStringLiteral("if tname = \"");
        const QString close = QStringLiteral("\" then \n");
        const qsizetype from = source.indexOf(open);
        const qsizetype to = source.lastIndexOf(close);
        // A text lacking either marker is not the index script and gets no answer; a missing end
        // marker gives -1, which is below any valid start.
        if (from < 0 || to < from)
            return std::nullopt;
        // The name in the script is an escaped literal, so it is unescaped before the comparison.
        // For an empty name the end marker follows the start marker directly and the length comes
        // out as 0.
        const QString name = unescapeStringLiteral(QStringView(source).mid(from + open.size(), to - from - open.size()));
        int index = -1;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                // Positions count from 1 and the first match wins: with the default playlists
                // "road trip" gives 3, and an unknown name leaves -1.
                index = int(i) + 1;
                break;
            }
        return ScriptValue::list({ScriptValue::integer(index)});
    });
}

ControllerHarness::ControllerHarness(AppEnvironment environment)
{
    // The answers are in place before the controller exists, so even a script sent during its
    // construction would meet them.
    itunes.install(*fake.scripts);
    controller = std::make_unique<AppController>(fake.platform(), std::move(environment));
    controller->workers = workers.factory();
    outlets.connect(*controller);
}

void ControllerHarness::search()
{
    // Installed again so that changes a test made to itunes since construction take effect. This
    // also replaces a handler the test set on the runner itself.
    itunes.install(*fake.scripts);
    controller->startButtonClick();
    controller->paramOkButtonClick();
}

} // namespace songsieve::testing
