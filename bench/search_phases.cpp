// SPDX-License-Identifier: MIT
// The time of each phase of a search over a large library: the XML walk, the candidate list, the
// grouping (and, with --script, the script reader), with the real workers, the message channel and
// the iTunes stand-in.
//
//   bench_search_phases [--tracks N] [--library FILE] [--script]
//
// Without --library a library of N tracks (default 100000) is generated with tests/fixtures/genlib.py,
// its track files included, in a temporary folder.
#include "app/app_controller.h"
#include "grouping/build_result_proc.h"
#include "library/add_proc.h"
#include "library/rxml_parser.h"
#include "platform/itunes_host.h"
#include "platform/preferences.h"
#include "platform/script_texts.h"
#include "platform/system_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace songsieve;

namespace {

// Breaks the time of a search down by the messages its workers send. main generates a library or
// takes a given one, loads it into an ItunesHost, asks that host for a playlist and its index, and
// passes everything to runSearch. There a reader fills a shared track list, the reader's finish
// message starts BuildResultProc on the same list, and the dispatcher notes when each milestone
// arrived. The log does nothing, so that writing lines adds no time to the phases.
class QuietLog : public Log {
public:
    void line(const QString&) override {}
};

// What the dispatcher records in one run: `counts` takes in every message, `marks` just the
// milestones, in order of arrival.
struct Phases {
    QElapsedTimer clock;
    std::vector<std::pair<QString, qint64>> marks; // message name, milliseconds since the start
    std::map<QString, int> counts;
};

// Goes up one level from the path the compiler recorded for this source, so the source tree must
// still be in place when the program runs.
QString sourceDir() { return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("..")); }

// Runs one search chain (reader, then grouping) and prints its phases.
void runSearch(const char* title, const Platform& platform, bool scriptReader, const QString& playlist, int playlistIndex,
               int trackCount)
{
    auto channel = std::make_shared<MessageChannel>();
    WorkerContext context{platform, channel};
    auto list = std::make_shared<TrackList>();
    auto rows = std::make_shared<TrackList>();
    auto params = std::make_shared<SearchParameters>();
    params->issamename = params->issameartist = true;
    params->playlist = playlist;
    OperationQueue queue;
    Phases phases;
    QEventLoop loop;

    // Drives the run as well as recording it: the operations share nothing but the list and the
    // parameters, and the next one is queued from here.
    channel->setDispatcher([&](const WorkerMessage& m) {
        const QString name = m.name.toString();
        ++phases.counts[name];
        // Result rows are collected and left out of the marks, which would otherwise get a line
        // for each row.
        if (m.name == msg::step2) {
            rows->push_back(m.payload->record);
            return;
        }
        // Already counted above; as marks, these would cut the phases into meaningless slices.
        if (m.name == msg::progress || m.name == msg::progressx)
            return;
        phases.marks.emplace_back(name, phases.clock.elapsed());
        // Grouping reads the list the reader fills, so it is queued only after the reader has
        // reported its end. The loop keeps running here and stops at buildFinish, at a cancel or
        // at either XML error.
        if (m.name == msg::addFinish)
            queue.addOperation(std::make_shared<BuildResultProc>(context, list, params));
        else if (m.name == msg::xmlErrorParsing || m.name == msg::xmlErrorProcessing)
            loop.quit();
        else if (m.name == msg::buildFinish || m.name == msg::addCancel)
            loop.quit();
    });

    // Must come before the first operation is queued, as the dispatcher reads this clock for each
    // mark.
    phases.clock.start();
    if (scriptReader)
        queue.addOperation(std::make_shared<AddProc>(context, list, params, playlistIndex));
    else
        queue.addOperation(std::make_shared<RXMLParser>(context, list, params, trackCount, std::nullopt, false, 5, 10));
    loop.exec();
    // The last message can arrive while its operation is still returning, and the dispatcher uses
    // locals of this function, so nothing may be left running when it ends.
    queue.waitUntilAllOperationsAreFinished();

    std::printf("%s\n", title);
    // Each phase is the distance to the mark before it: marks at 40, 900 and 1100 ms give phases
    // of 40, 860 and 200 ms.
    qint64 last = 0;
    for (const auto& [name, at] : phases.marks) {
        std::printf("  %-20s %8lld ms  (phase %lld ms)\n", qPrintable(name), static_cast<long long>(at),
                    static_cast<long long>(at - last));
        last = at;
    }
    // A name that never came reads as 0, because operator[] adds a missing entry with that value.
    std::printf("  messages: progressx %d, progress %d, step2 %d; result rows %zu\n", phases.counts[QStringLiteral("progressx")],
                phases.counts[QStringLiteral("progress")], phases.counts[QStringLiteral("step2")], rows->size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    int tracks = 100000;
    QString library;
    bool script = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--tracks") && i + 1 < args.size())
            tracks = args[++i].toInt();
        else if (args[i] == QLatin1String("--library") && i + 1 < args.size())
            library = args[++i];
        else if (args[i] == QLatin1String("--script"))
            script = true;
        else {
            std::fprintf(stderr, "usage: bench_search_phases [--tracks N] [--library FILE] [--script]\n");
            return 2;
        }
    }

    // Holds the generated library and its music files, and removes them when main returns, so it
    // has to outlive both searches.
    QTemporaryDir dir;
    if (library.isEmpty()) {
        // Python is looked up only when a library must be generated; with --library the program
        // runs without it.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            std::fprintf(stderr, "python3 is needed to generate the library (or give --library FILE)\n");
            return 1;
        }
        library = dir.path() + QStringLiteral("/library.xml");
        QElapsedTimer t;
        t.start();
        QProcess gen;
        gen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gen.start(python, {sourceDir() + QStringLiteral("/tests/fixtures/genlib.py"), QStringLiteral("--tracks"),
                           QString::number(tracks), QStringLiteral("--make-files"), QStringLiteral("--root"),
                           dir.path() + QStringLiteral("/music"), QStringLiteral("--out"), library});
        if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
            std::fprintf(stderr, "generating the library failed\n");
            return 1;
        }
        std::printf("generated %d tracks with their files in %lld ms\n", tracks, static_cast<long long>(t.elapsed()));
    }

    QElapsedTimer loadTime;
    loadTime.start();
    HostOptions options;
    options.libraryFile = library;
    options.rewriteDelayMs = 0;
    auto host = std::make_shared<ItunesHost>(options);
    std::printf("iTunes stand-in loaded %d tracks in %lld ms\n", host->trackCount(),
                static_cast<long long>(loadTime.elapsed()));

    // One set of services for both searches, with the host and the preferences given the same
    // library file, so the two readers are compared on the same data.
    Platform platform;
    platform.scripts = host;
    platform.preferences = std::make_shared<SystemPreferences>(library);
    platform.files = std::make_shared<SystemFileSystem>();
    platform.clock = std::make_shared<SystemClock>();
    platform.log = std::make_shared<QuietLog>();

    // Stays empty when the script gives no result or an empty list.
    const auto first = host->run(scripts::firstUserPlaylistNames());
    const QString playlist = first && first->numberOfItems() > 0 ? first->item(1).stringValue() : QString();

    const auto index = host->run(scripts::playlistIndex(playlist));
    // A missing result, text that is no number (toInt() gives 0) and anything below 1 all fall
    // back to playlist 1.
    const int playlistIndex = index && index->stringValue().toInt() > 0 ? index->stringValue().toInt() : 1;

    runSearch("XML reader (RXMLParser, then BuildResultProc):", platform, false, playlist, playlistIndex,
              host->trackCount());
    // runSearch makes its own list, queue and channel, so this second run starts without any rows
    // or counts from the first.
    if (script)
        runSearch("script reader (AddProc, then BuildResultProc):", platform, true, playlist, playlistIndex,
                  host->trackCount());
    return 0;
}
