// SPDX-License-Identifier: MIT
#pragma once
// What the search benchmarks share: a generated library in a temporary folder, the bare libxml2 walk
// of a file, and a whole search (the XML reader, the candidate list, the grouping) through the real
// operation queue and message channel, with a dispatcher that does what the controller does.

#include "core/operation.h"
#include "core/worker_message.h"
#include "grouping/build_result_proc.h"
#include "library/rxml_parser.h"
#include "platform/platform.h"
#include "platform/system_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace songsieve::bench {

// The library generator: $SONGSIEVE_GENLIB, else the copy kept with the test fixtures.
inline QString genlibPath()
{
    const QByteArray env = qgetenv("SONGSIEVE_GENLIB");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(SONGSIEVE_SOURCE_DIR "/tests/fixtures/genlib.py");
}

// A library of `tracks` tracks whose every file exists (no dead files), in a temporary folder that
// goes away with the object.
class GeneratedLibrary {
public:
    explicit GeneratedLibrary(int tracks, int seed = 1) : tracks_(tracks)
    {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("cannot make a temporary folder");
            return;
        }
        xmlPath_ = dir_.filePath(QStringLiteral("iTunes Music Library.xml"));
        const QString genlib = genlibPath();
        if (!QFileInfo::exists(genlib)) {
            error_ = QStringLiteral("library generator not found: %1 (set SONGSIEVE_GENLIB)").arg(genlib);
            return;
        }
        QProcess python;
        python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        python.start(QStringLiteral("python3"),
                     {genlib, QStringLiteral("--tracks"), QString::number(tracks), QStringLiteral("--dead"),
                      QStringLiteral("0"), QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--root"),
                      dir_.filePath(QStringLiteral("files")), QStringLiteral("--make-files"), QStringLiteral("--out"),
                      xmlPath_});
        if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            error_ = QStringLiteral("the library generator failed: %1").arg(python.errorString());
            return;
        }
        ok_ = QFileInfo::exists(xmlPath_);
        if (!ok_)
            error_ = QStringLiteral("the library generator wrote no file");
    }

    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    const QString& xmlPath() const { return xmlPath_; }
    int tracks() const { return tracks_; }
    qint64 fileBytes() const { return QFileInfo(xmlPath_).size(); }

private:
    QTemporaryDir dir_;
    QString xmlPath_;
    QString error_;
    int tracks_ = 0;
    bool ok_ = false;
};

// libxml2's text reader over the file with the reader's options, reading each node's type, name and
// value and nothing else. Gives the seconds it took; `nodes` gets the node count.
inline double bareWalk(const QString& path, long long* nodes = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray file = path.toUtf8();
    xmlTextReaderPtr reader = xmlReaderForFile(file.constData(), nullptr, 16736);
    if (!reader)
        return -1;
    long long count = 0;
    unsigned long long touched = 0;
    while (xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const xmlChar* name = xmlTextReaderConstName(reader);
        const xmlChar* value = xmlTextReaderConstValue(reader);
        touched += unsigned(type) + (name ? name[0] : 0) + (value ? value[0] : 0);
        ++count;
    }
    xmlFreeTextReader(reader);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (nodes)
        *nodes = count;
    // Keeps the reads from being optimised away.
    static std::atomic<unsigned long long> sink{0};
    sink += touched;
    return seconds;
}

// The preferences of a user whose recent library is one file.
class OneLibraryPreferences : public Preferences {
public:
    explicit OneLibraryPreferences(const QString& path) : url_(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)) {}
    std::optional<QVariantMap> persistentDomain(const QString& domainName) override
    {
        if (domainName != QLatin1String("com.apple.iApps"))
            return std::nullopt;
        QVariantMap domain;
        domain.insert(QStringLiteral("iTunesRecentDatabases"), QVariantList{url_});
        return domain;
    }
    std::optional<QVariantMap> readPropertyListFile(const QString&) override { return std::nullopt; }
    QString homeFolder() override { return QDir::homePath(); }

private:
    QString url_;
};

// No host: every script goes unanswered. With every file present the search runs none; the count
// shows it.
class CountingScripts : public ScriptRunner {
public:
    std::optional<ScriptValue> run(const QString&) override
    {
        ++count;
        return std::nullopt;
    }
    std::atomic<int> count{0};
};

class CountingLog : public Log {
public:
    void line(const QString&) override { ++count; }
    std::atomic<int> count{0};
};

struct SearchOutcome {
    double seconds = 0;
    double walkEnd = 0;       // "xmlDoneParsing": the file walked
    double candidatesEnd = 0; // "addFinish": the candidate list made
    long long peakAtWalkEnd = 0, peakAtCandidatesEnd = 0; // VmHWM at those moments (when measured)
    QString finalMessage;
    long long progressUnits = 0; // "progressx" units and "progress" steps, as the controller counts them
    size_t rows = 0;             // "step2" records
    int walked = 0;
    int scripts = 0;
    TrackList result;            // the grouped records, in the order they arrived (when kept)
};

// One whole search of the playlist, grouped by name and artist, timed from the reader's creation to
// the grouping's last message. Needs a QCoreApplication on this thread.
inline long long peakResidentBytes();

inline SearchOutcome runSearch(const QString& xmlPath, int trackCount, const QString& playlist = QStringLiteral("Music"),
                               bool keepResult = false, bool measureMemory = false)
{
    auto scripts = std::make_shared<CountingScripts>();
    Platform platform;
    platform.scripts = scripts;
    platform.preferences = std::make_shared<OneLibraryPreferences>(xmlPath);
    platform.files = std::make_shared<SystemFileSystem>();
    platform.clock = std::make_shared<SystemClock>();
    platform.log = std::make_shared<CountingLog>();

    auto params = std::make_shared<SearchParameters>();
    params->issamename = true;
    params->issameartist = true;
    params->playlist = playlist;

    SearchOutcome outcome;
    QEventLoop loop;
    OperationQueue queue;
    auto channel = std::make_shared<MessageChannel>();
    const WorkerContext context{platform, channel};
    auto list = std::make_shared<TrackList>();
    TrackList rows;
    long long prc = 0;

    QElapsedTimer timer;
    channel->setDispatcher([&](const WorkerMessage& m) {
        if (m.name == msg::progressx) {
            if (m.payload && m.payload->prg)
                prc += *m.payload->prg;
        } else if (m.name == msg::step2) {
            if (m.payload && m.payload->record)
                rows.push_back(m.payload->record);
        } else if (m.name == msg::progress) {
            prc += 1;
        } else if (m.name == msg::xmlDoneParsing) {
            outcome.walkEnd = double(timer.nsecsElapsed()) / 1e9;
            if (measureMemory)
                outcome.peakAtWalkEnd = peakResidentBytes();
        } else if (m.name == msg::addFinish) {
            outcome.candidatesEnd = double(timer.nsecsElapsed()) / 1e9;
            if (measureMemory)
                outcome.peakAtCandidatesEnd = peakResidentBytes();
            queue.addOperation(std::make_shared<BuildResultProc>(context, list, params));
        } else if (m.name == msg::buildFinish || m.name == msg::addCancel || m.name == msg::xmlErrorParsing ||
                   m.name == msg::xmlErrorProcessing) {
            outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
            outcome.finalMessage = m.name.toString();
            loop.quit();
        }
    });

    timer.start();
    auto reader = std::make_shared<RXMLParser>(context, list, params, trackCount, std::nullopt, false, 0, 0);
    queue.addOperation(reader);
    loop.exec();
    queue.waitUntilAllOperationsAreFinished();

    outcome.progressUnits = prc;
    outcome.rows = rows.size();
    outcome.walked = reader->walkedTrackCount();
    outcome.scripts = scripts->count;
    if (keepResult)
        outcome.result = std::move(rows);
    return outcome;
}

// Peak resident memory of this process so far, in bytes (VmHWM); -1 when unknown.
inline long long peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A whole search that did not end with "buildFinish", did not walk every track or grouped nothing
// is no result.
inline bool checkOutcome(const SearchOutcome& o, int tracks)
{
    if (o.finalMessage != QLatin1String("buildFinish") || o.walked != tracks || o.rows == 0) {
        std::fprintf(stderr, "search failed: ended with \"%s\", walked %d of %d tracks, %zu rows\n",
                     qPrintable(o.finalMessage), o.walked, tracks, o.rows);
        return false;
    }
    return true;
}

// The library a benchmark runs on: the file it was given, or one it generates (kept alive by
// `generated`). Empty when generating failed (the reason is printed).
inline QString benchmarkLibrary(int tracks, const QString& given, std::unique_ptr<GeneratedLibrary>& generated)
{
    QString path = given;
    if (path.isEmpty()) {
        std::printf("generating a library of %d tracks...\n", tracks);
        std::fflush(stdout);
        generated = std::make_unique<GeneratedLibrary>(tracks);
        if (!generated->ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(generated->error()));
            return {};
        }
        path = generated->xmlPath();
    }
    std::printf("library: %s (%.1f MB)\n", qPrintable(path), double(QFileInfo(path).size()) / 1e6);
    return path;
}

} // namespace songsieve::bench
