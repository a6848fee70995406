// SPDX-License-Identifier: MIT
// The library XML walk over arbitrary bytes: the reader runs on the main thread (its posts are
// dispatched at once) with preferences that name the fuzzed file. A walk whose count check fails is
// run again with the count it found, so the candidate phase is fuzzed too. Each run is made twice,
// walking the file in one go and reading its track section in pieces (each entry its own): the two
// must give the same messages, log lines and records.

#include "fuzz_support.h"
#include "library/rxml_parser.h"
#include "support/fake_platform.h"

#include <QRegularExpression>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

struct Outcome {
    QStringList finals;
    size_t listSize = 0;
    std::optional<int> walkedCount; // from "trackCount (%d) != trueTrackCount (%d)"
    QStringList messages;           // every name, the progress counted
    QStringList log;
    QStringList records;
    bool operator==(const Outcome&) const = default;
};

Outcome runReader(const QString& libraryPath, int trueTrackCount, const PieceReading& reading)
{
    FakePlatform fake;
    fake.preferences->setLibraryFile(libraryPath);
    fake.files->addFile(libraryPath);
    fake.files->addFile(QStringLiteral("/music/1.mp3"));
    fake.scripts->setHandler([](const QString& source) -> std::optional<ScriptValue> {
        // iTunes knows one track's new place; for the others it has none.
        if (source.contains(QLatin1String("\"0000000000000001\"")))
            return ScriptValue::list({ScriptValue::text(QStringLiteral("/music/1.mp3"))});
        if (source.size() % 3 == 0)
            return std::nullopt;
        return ScriptValue::list({ScriptValue::missing()});
    });

    auto channel = std::make_shared<MessageChannel>();
    Outcome out;
    int progress = 0;
    channel->setDispatcher([&](const WorkerMessage& m) {
        static const QStringList finalNames = {QStringLiteral("addFinish"), QStringLiteral("addCancel"),
                                               QStringLiteral("xmlErrorParsing"), QStringLiteral("xmlErrorProcessing")};
        const QString name = m.name.toString();
        if (finalNames.contains(name))
            out.finals << name;
        if (name == QLatin1String("progressx"))
            progress += m.payload && m.payload->prg ? *m.payload->prg : 0;
        else
            out.messages << name;
    });

    auto list = std::make_shared<TrackList>();
    auto params = std::make_shared<SearchParameters>();
    params->playlist = QStringLiteral("Music");
    params->isignoredead = trueTrackCount % 2 == 1;
    RXMLParser reader(WorkerContext{fake.platform(), channel}, list, params, trueTrackCount, std::nullopt, false, 5, 10);
    reader.pieceReading = reading;
    reader.main();
    out.listSize = list->size();
    out.messages << QString::number(progress);
    out.log = fake.log->lines();
    for (const auto& r : *list)
        if (r)
            out.records << QStringList{r->name, r->artist, r->album, r->time, r->pid, r->location, r->trackid,
                                       QString::number(r->isdead), r->dateadded, r->bitrate, r->size}
                               .join(QLatin1Char('|'));

    static const QRegularExpression countLine(QStringLiteral("^trackCount \\((\\d+)\\) != trueTrackCount"));
    for (const QString& line : fake.log->lines()) {
        const auto match = countLine.match(line);
        if (match.hasMatch())
            out.walkedCount = match.captured(1).toInt();
    }

    if (out.finals.size() != 1)
        fuzzing::fail("a run must end with exactly one final message");
    if (out.finals.front() != QLatin1String("addFinish") && out.listSize != 0)
        fuzzing::fail("a failed run must leave the list empty");
    for (const auto& r : *list)
        if (!r || !r->isfile)
            fuzzing::fail("only file tracks may stay");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::setUpApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzing::writeScratchFile(QStringLiteral("Library.xml"), data, size);
    const PieceReading inOneGo{size_t(1) << 40, 1};
    const PieceReading inPieces{1, 2};
    const Outcome first = runReader(path, 0, inOneGo);
    if (!(runReader(path, 0, inPieces) == first))
        fuzzing::fail("read in pieces, the walk gives otherwise than in one go");
    if (first.walkedCount && *first.walkedCount > 0) {
        const Outcome second = runReader(path, *first.walkedCount, inOneGo);
        if (!(runReader(path, *first.walkedCount, inPieces) == second))
            fuzzing::fail("read in pieces, the candidates come out otherwise than in one go");
    }
    return 0;
}
