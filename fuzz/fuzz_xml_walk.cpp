// SPDX-License-Identifier: MIT
// The library XML walk over arbitrary bytes: the reader runs on the main thread (its posts are
// dispatched at once) with preferences that name the fuzzed file. A walk whose count check fails is
// run again with the count it found, so the candidate phase is fuzzed too.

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
};

Outcome runReader(const QString& libraryPath, int trueTrackCount)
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
    channel->setDispatcher([&](const WorkerMessage& m) {
        static const QStringList finalNames = {QStringLiteral("addFinish"), QStringLiteral("addCancel"),
                                               QStringLiteral("xmlErrorParsing"), QStringLiteral("xmlErrorProcessing")};
        const QString name = m.name.toString();
        if (finalNames.contains(name))
            out.finals << name;
    });

    auto list = std::make_shared<TrackList>();
    auto params = std::make_shared<SearchParameters>();
    params->playlist = QStringLiteral("Music");
    params->isignoredead = trueTrackCount % 2 == 1;
    RXMLParser reader(WorkerContext{fake.platform(), channel}, list, params, trueTrackCount, std::nullopt, false, 5, 10);
    reader.main();
    out.listSize = list->size();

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
    const Outcome first = runReader(path, 0);
    if (first.walkedCount && *first.walkedCount > 0)
        runReader(path, *first.walkedCount);
    return 0;
}
