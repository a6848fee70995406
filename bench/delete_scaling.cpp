// SPDX-License-Identifier: MIT
// Time per row of deleting 10,000 and 30,000 marked rows through the host (the stand-in for iTunes):
// the deletion worker through the real queue and channel, the host answering its scripts from the
// library it loaded.
//
//   bench_delete_scaling [library tracks, default 60000] [row counts, default 10000 30000]
//
// Both deletions start from the same library (a fresh host and a fresh copy of the file each time),
// so the rows' count alone differs. Only the tracks are deleted, not their files.

#include "search_run.h"

#include "deletion/delete_proc.h"
#include "platform/itunes_host.h"

using namespace songsieve;
using namespace songsieve::bench;

namespace {

// Shows whether the cost of deleting one row stays level as the number of rows grows. main
// generates a library, reads its candidate rows once with RXMLParser, then for each row count
// copies the library file and calls runDelete, which loads a host from that copy, queues a
// DeleteProc and waits for its last message. The DeleteOutcome that comes back must match the
// expected counts before its time per row is kept for the closing ratio.
struct DeleteOutcome {
    double seconds = -1;
    int counted = 0; // "deleteAddCount" messages
    size_t rowsLeft = 0;
    int tracksLeft = 0;
};

// Works on a new list and a new host, then blocks in a local event loop until the worker reports
// its end. A cancel has to end the loop too, or the wait would never return; main then sees a
// shortfall in the counts.
DeleteOutcome runDelete(const QString& libraryCopy, const TrackList& candidates, int rows)
{
    HostOptions options;
    options.libraryFile = libraryCopy;
    options.keepScriptTexts = false;
    auto host = std::make_shared<ItunesHost>(options);

    Platform platform;
    platform.scripts = host;
    platform.files = std::make_shared<SystemFileSystem>();
    platform.clock = std::make_shared<SystemClock>();
    platform.log = std::make_shared<CountingLog>();

    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < rows && i < int(candidates.size()); ++i) {
        TrackRef row = makeTrack(*candidates[size_t(i)]);
        row->checkbox = true;
        list->push_back(row);
    }

    DeleteOutcome outcome;
    QEventLoop loop;
    OperationQueue queue;
    auto channel = std::make_shared<MessageChannel>();
    QElapsedTimer timer;
    channel->setDispatcher([&](const WorkerMessage& m) {
        if (m.name == msg::deleteAddCount) {
            ++outcome.counted;
        } else if (m.name == msg::deleteFinish || m.name == msg::deleteCancel) {
            outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
            loop.quit();
        }
    });
    // Started only now, so loading the host and building the list stay out of the measured time,
    // while the queue's own start-up is in it.
    timer.start();
    queue.addOperation(std::make_shared<DeleteProc>(WorkerContext{platform, channel}, list, false));
    loop.exec();
    // The finish message can be handled before the operation has returned, so the list and the
    // host are read only once the worker is through with them.
    queue.waitUntilAllOperationsAreFinished();
    outcome.rowsLeft = list->size();
    outcome.tracksLeft = host->trackCount();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 60000;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::max(100, std::atoi(argv[i])));
    if (counts.empty())
        counts = {10000, 30000};

    std::printf("generating a library of %d tracks...\n", tracks);
    std::fflush(stdout);
    GeneratedLibrary library(tracks);
    if (!library.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.error()));
        return 1;
    }

    // The rows: the playlist's file tracks as the reader makes them.
    TrackList candidates;
    {
        auto list = std::make_shared<TrackList>();
        Platform platform;
        platform.scripts = std::make_shared<CountingScripts>();
        platform.preferences = std::make_shared<OneLibraryPreferences>(library.xmlPath());
        platform.files = std::make_shared<SystemFileSystem>();
        platform.clock = std::make_shared<SystemClock>();
        platform.log = std::make_shared<CountingLog>();
        auto params = std::make_shared<SearchParameters>();
        params->playlist = QStringLiteral("Music");
        auto channel = std::make_shared<MessageChannel>();
        channel->setDispatcher([](const WorkerMessage&) {});
        // main() is called directly, without a queue, so the list is complete when it returns; the
        // messages sent on the way are dropped by the empty dispatcher.
        RXMLParser(WorkerContext{platform, channel}, list, params, tracks, std::nullopt, false, 0, 0).main();
        candidates = *list;
    }
    std::printf("candidate rows: %zu\n", candidates.size());

    QTemporaryDir copies;
    std::vector<double> perRow;
    for (const int rows : counts) {
        if (rows > int(candidates.size())) {
            std::fprintf(stderr, "only %zu rows for a deletion of %d\n", candidates.size(), rows);
            return 1;
        }
        const QString copy = copies.filePath(QStringLiteral("Library-%1.xml").arg(rows));
        // QFile::copy refuses to overwrite, so the same count given twice would fail without this.
        QFile::remove(copy);
        if (!QFile::copy(library.xmlPath(), copy)) {
            std::fprintf(stderr, "cannot copy the library\n");
            return 1;
        }
        const DeleteOutcome o = runDelete(copy, candidates, rows);
        // With 60,000 tracks and 10,000 rows this expects 10,000 messages, an empty list and
        // 50,000 tracks left in the host.
        if (o.seconds < 0 || o.counted != rows || o.rowsLeft != 0 || o.tracksLeft != tracks - rows) {
            std::fprintf(stderr, "deletion of %d rows failed: %d counted, %zu rows and %d tracks left\n", rows,
                         o.counted, o.rowsLeft, o.tracksLeft);
            return 1;
        }
        perRow.push_back(o.seconds / rows);
        std::printf("%d rows deleted in %.3f s: %.1f us per row\n", rows, o.seconds, o.seconds * 1e6 / rows);
        std::fflush(stdout);
    }
    // Last count given against the first, in argument order: 50 us and 55 us per row print 1.10. A
    // value near 1 means the time grows in step with the rows; a single count gives exactly 1.
    std::printf("delete time per row, %dk / %dk: %.2f\n", counts.back() / 1000, counts.front() / 1000,
                perRow.back() / perRow.front());
    return 0;
}
