// SPDX-License-Identifier: MIT
// A search cancelled while its reader waits for a fresh library file, and a new search started at once:
// the old reader stops waiting, and what it posts when it ends is not taken for the new search's news.
#include "app/app_controller.h"
#include "support/controller_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace songsieve;
using namespace songsieve::testing;
using Kind = StartedWorker::Kind;

namespace {

TrackRef groupedTrack(const QString& pid)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.name = QStringLiteral("Same");
    r.pid = pid;
    r.gid = QStringLiteral("1");
    return makeTrack(r);
}

// Waits (bounded) for a flag set by the main thread.
void waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 20000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(ReplacedSearch, ALateCancelOfTheOldReaderLeavesTheNewResults)
{
    ControllerHarness h;
    const QString library = QStringLiteral("/music/iTunes Music Library.xml");
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    h.fake.preferences->setLibraryFile(library);
    h.fake.files->addFile(library, written);

    // The first reader is the real one: tracks were deleted and the file has not changed, so it waits.
    // Its first second of sleep holds it until the test lets it go.
    std::atomic<bool> waiting{false};
    std::atomic<bool> letGo{false};
    h.fake.clock->onSleep = [&](int sleptSoFar) {
        if (sleptSoFar == 1) {
            waiting = true;
            waitFor(letGo);
        }
    };
    const WorkerFactory real = WorkerFactory::standard();
    WorkerFactory recorded = h.workers.factory();
    int readers = 0;
    h.c().workers.xmlReader = [&](const WorkerContext& context, std::shared_ptr<TrackList> list,
                                  std::shared_ptr<const SearchParameters> params, int trackCount,
                                  std::optional<QDateTime> lastModified, bool hasDelete, int readDelay, int readDelayMax) {
        return (readers++ == 0 ? real : recorded)
            .xmlReader(context, std::move(list), std::move(params), trackCount, std::move(lastModified), hasDelete,
                       readDelay, readDelayMax);
    };
    // The second search's reader and grouping: two rows of one group.
    h.workers.bodyFor = [](const StartedWorker& w) -> ScriptedWorker::Body {
        if (w.kind == Kind::XmlReader)
            return [](ScriptedWorker& self) { self.post(msg::addFinish); };
        return [](ScriptedWorker& self) {
            for (const char* pid : {"A1", "A2"}) {
                MessagePayload p;
                p.record = groupedTrack(QString::fromLatin1(pid));
                self.post(msg::step2, &p);
            }
            self.post(msg::buildFinish);
        };
    };

    h.c().deletedSinceRead = true;
    h.c().libraryModifiedDate = written;
    h.search();
    ASSERT_TRUE(runEventLoopUntil([&] { return waiting.load(); }));
    h.c().cancelformButtonClick();

    h.search();
    ASSERT_TRUE(runEventLoopUntil([&] { return h.fake.log->contains(QStringLiteral("Handler : buildFinish")); }));
    ASSERT_EQ(h.c().tableDataSource->size(), 2u);
    EXPECT_FALSE(h.outlets.tableviewContainer->isHidden());
    const bool autoMarkEnabled = h.outlets.autoMarkButton->isEnabled();
    const bool deleteEnabled = h.outlets.deleteButton->isEnabled();
    const bool searchEnabled = h.outlets.searchButton->isEnabled();
    const int reloads = h.outlets.tableview->reloadCount;

    // The old reader now goes on: cancelled, it stops waiting at once and ends with "addCancel".
    letGo = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return h.c().queue.operationCount() == 0; }));
    runEventLoopUntil([] { return false; }, 50); // anything still on its way to the main thread
    EXPECT_EQ(h.fake.clock->sleptSeconds(), 1) << "the wait goes on after the cancel";
    EXPECT_TRUE(h.fake.log->contains(QStringLiteral("Begin XML Finally")));
    EXPECT_FALSE(h.fake.log->contains(QStringLiteral("Begin Parse XML"))); // it never walked the file

    EXPECT_FALSE(h.fake.log->contains(QStringLiteral("Handler : addCancel")));
    EXPECT_FALSE(h.outlets.tableviewContainer->isHidden());
    EXPECT_TRUE(h.outlets.performLabel->isHidden());
    EXPECT_EQ(h.c().tableDataSource->size(), 2u);
    EXPECT_EQ(h.outlets.tableview->reloadCount, reloads);
    EXPECT_EQ(h.outlets.autoMarkButton->isEnabled(), autoMarkEnabled);
    EXPECT_EQ(h.outlets.deleteButton->isEnabled(), deleteEnabled);
    EXPECT_EQ(h.outlets.searchButton->isEnabled(), searchEnabled);
}

TEST(ReplacedSearch, MessagesOfTheCurrentSearchAndOfNoSearchStillCount)
{
    // A cancelled search that no newer search replaced: its "addCancel" hides the table as before.
    ControllerHarness h;
    std::atomic<bool> cancelled{false};
    h.workers.bodyFor = [&](const StartedWorker&) {
        return [&](ScriptedWorker& self) {
            waitFor(cancelled);
            self.post(msg::addCancel);
        };
    };
    h.search();
    h.outlets.tableviewContainer->setHidden(false);
    h.outlets.performLabel->setHidden(true);
    h.c().cancelformButtonClick();
    cancelled = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return h.fake.log->contains(QStringLiteral("Handler : addCancel")); }));
    EXPECT_TRUE(h.outlets.tableviewContainer->isHidden());
    EXPECT_FALSE(h.outlets.performLabel->isHidden());

    // The main thread's own messages (the space bar) belong to no search and always count.
    h.c().tableDataSource->push_back(groupedTrack(QStringLiteral("B1")));
    h.c().tableDataSource->push_back(groupedTrack(QStringLiteral("B2")));
    h.outlets.tableview->select({0});
    h.c().channel->post(msg::tableviewSpacebar);
    EXPECT_TRUE(h.c().tableDataSource->at(0)->checkbox);
}
