// SPDX-License-Identifier: MIT
// A worker of a search that fails unexpectedly (an exception out of its work) ends the search with a
// message to the user and an empty list, never with its finish message and a part of the result.
#include "grouping/build_result_proc.h"
#include "library/add_proc.h"
#include "library/rxml_parser.h"
#include "platform/script_texts.h"
#include "support/controller_harness.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Scripts answered by the fake, except one text that raises an error in the scripting layer.
class ThrowingScripts : public ScriptRunner {
public:
    ThrowingScripts(std::shared_ptr<ScriptRunner> inner, QString failing) : inner_(std::move(inner)), failing_(std::move(failing)) {}
    std::optional<ScriptValue> run(const QString& source) override
    {
        if (source == failing_)
            throw std::runtime_error("the scripting bridge went away");
        return inner_->run(source);
    }

private:
    std::shared_ptr<ScriptRunner> inner_;
    QString failing_;
};

// Preferences that fail when they are read.
class ThrowingPreferences : public FakePreferences {
public:
    std::optional<QVariantMap> persistentDomain(const QString&) override
    {
        throw std::runtime_error("the preferences cannot be read");
    }
};

TrackRef trackNamed(const QString& name, const QString& pid)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.name = name;
    r.artist = QStringLiteral("Band");
    r.pid = pid;
    return makeTrack(r);
}

} // namespace

// Each of the three workers, run on this thread: one final message, "searchFailed" with the reason,
// and its list left empty.
TEST(WorkerFailure, EachSearchWorkerEndsWithSearchFailed)
{
    struct Case {
        const char* worker;
        QString reason;
    };
    const Case cases[] = {
        {"RXMLParser", QStringLiteral("the preferences cannot be read")},
        {"AddProc", QStringLiteral("the scripting bridge went away")},
        {"BuildResultProc", QStringLiteral("the table cannot take the row")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.worker);
        FakePlatform fake;
        auto channel = std::make_shared<MessageChannel>();
        QStringList names;
        QString failure;
        int step2 = 0;
        channel->setDispatcher([&](const WorkerMessage& m) {
            names << m.name.toString();
            if (m.name == msg::searchFailed && m.payload)
                failure = m.payload->failure;
            // The grouping's second hand-over fails (a post on this thread is dispatched at once).
            if (m.name == msg::step2 && ++step2 == 2)
                throw std::runtime_error("the table cannot take the row");
        });
        Platform platform = fake.platform();
        auto list = std::make_shared<TrackList>();
        auto params = std::make_shared<SearchParameters>();
        params->issamename = params->issameartist = true;
        params->playlist = QStringLiteral("Music");
        std::shared_ptr<Operation> worker;
        const QString which = QString::fromLatin1(tc.worker);
        if (which == u"RXMLParser") {
            platform.preferences = std::make_shared<ThrowingPreferences>();
            worker = std::make_shared<RXMLParser>(WorkerContext{platform, channel}, list, params, 3, std::nullopt, false, 5, 10);
        } else if (which == u"AddProc") {
            fake.scripts->answer(scripts::playlistTrackCount(2), ScriptValue::integer(3));
            platform.scripts = std::make_shared<ThrowingScripts>(fake.scripts, scripts::trackChunk(2, 1, 3));
            list->push_back(trackNamed(QStringLiteral("left over"), QStringLiteral("P0")));
            worker = std::make_shared<AddProc>(WorkerContext{platform, channel}, list, params, 2);
        } else {
            for (const char* pid : {"P1", "P2", "P3", "P4"})
                list->push_back(trackNamed(QStringLiteral("Same"), QString::fromLatin1(pid)));
            worker = std::make_shared<BuildResultProc>(WorkerContext{platform, channel}, list, params);
        }
        EXPECT_ANY_THROW(worker->main()); // the failure passes on out of the worker after its message
        const QStringList finals = names.filter(QRegularExpression(
            QStringLiteral("^(addFinish|addCancel|buildFinish|xmlErrorParsing|xmlErrorProcessing|searchFailed)$")));
        EXPECT_EQ(finals, QStringList{QStringLiteral("searchFailed")});
        EXPECT_EQ(failure, tc.reason);
        EXPECT_TRUE(list->empty());
    }
}

// Through the controller, with its real workers on their threads: the search ends with the alert,
// no rows, the progress closed and Search enabled again.
TEST(WorkerFailure, TheSearchEndsWithTheAlertAndNoRows)
{
    struct Case {
        const char* what;
        QString version;
        std::function<void(ControllerHarness&)> breakIt;
        QString alert;
    };
    const Case cases[] = {
        {"the XML reader", QStringLiteral("10.0.1"),
         [](ControllerHarness& h) { h.c().platform.preferences = std::make_shared<ThrowingPreferences>(); },
         QStringLiteral("The search failed: the preferences cannot be read")},
        {"the script reader", QStringLiteral("9.2.1"),
         [](ControllerHarness& h) {
             h.fake.scripts->answer(scripts::playlistTrackCount(1), ScriptValue::integer(60));
             h.c().platform.scripts = std::make_shared<ThrowingScripts>(h.fake.scripts, scripts::trackChunk(1, 51, 60));
         },
         QStringLiteral("The search failed: the scripting bridge went away")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ControllerHarness h;
        h.itunes.version = tc.version;
        h.c().workers = WorkerFactory::standard();
        tc.breakIt(h);
        h.c().tableDataSource->push_back(trackNamed(QStringLiteral("old"), QStringLiteral("OLD")));
        h.search();
        ASSERT_TRUE(runEventLoopUntil([&] { return !h.outlets.alerts->modals.isEmpty(); }));
        ASSERT_TRUE(runEventLoopUntil([&] { return h.c().queue.operationCount() == 0; }));
        EXPECT_EQ(h.outlets.alerts->modals, QStringList{tc.alert});
        EXPECT_FALSE(h.outlets.alerts->modals.contains(QStringLiteral("No duplicates found.")));
        EXPECT_TRUE(h.c().tableDataSource->empty());
        EXPECT_TRUE(h.c().list1->empty());
        EXPECT_EQ(h.workers.count(StartedWorker::Kind::Grouping), 0);
        EXPECT_FALSE(h.fake.log->contains(QStringLiteral("Handler : addFinish")));
        EXPECT_FALSE(h.fake.log->contains(QStringLiteral("Handler : buildFinish")));
        EXPECT_TRUE(h.fake.log->contains(QStringLiteral("Handler : searchFailed")));
        EXPECT_TRUE(h.outlets.formprogress->isHidden());
        EXPECT_TRUE(h.outlets.progressInfoLabel->isHidden());
        EXPECT_FALSE(h.c().progressTimer);
        EXPECT_TRUE(h.outlets.searchButton->isEnabled());
        EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
        EXPECT_FALSE(h.outlets.performLabel->isHidden());
        EXPECT_FALSE(h.outlets.deleteButton->isEnabled());
        EXPECT_FALSE(h.outlets.autoMarkButton->isEnabled());
    }
}

// The grouping failing after some rows were handed over: those rows are not the result.
TEST(WorkerFailure, RowsOfAFailedGroupingAreNotShown)
{
    ControllerHarness h;
    h.workers.bodyFor = [](const StartedWorker& w) -> ScriptedWorker::Body {
        if (w.kind != StartedWorker::Kind::Grouping)
            return [](ScriptedWorker& self) { self.post(msg::addFinish); };
        return [](ScriptedWorker& self) {
            for (const char* pid : {"G1", "G2"}) {
                MessagePayload p;
                p.record = trackNamed(QStringLiteral("Same"), QString::fromLatin1(pid));
                p.record->gid = QStringLiteral("1");
                self.post(msg::step2, &p);
            }
            MessagePayload failed;
            failed.failure = QStringLiteral("out of memory");
            self.post(msg::searchFailed, &failed);
        };
    };
    h.search();
    ASSERT_TRUE(runEventLoopUntil([&] { return !h.outlets.alerts->modals.isEmpty(); }));
    EXPECT_EQ(h.outlets.alerts->modals, QStringList{QStringLiteral("The search failed: out of memory")});
    EXPECT_TRUE(h.c().tableDataSource->empty());
    EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
    EXPECT_FALSE(h.outlets.deleteButton->isEnabled());
}
