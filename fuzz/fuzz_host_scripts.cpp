// SPDX-License-Identifier: MIT
// The stand-in host's recognition of script texts. The first byte chooses how the rest is used:
// as a whole script text, or as a value built into one of the system's texts (escaped as the program
// does, or raw, as a text that tries to break out of its literal). The host answers over a small
// library, read whole or (every other input) held as an outline first; deleting files is one of its
// failing scripts here, so no input can move a file.

#include "fuzz_support.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "platform/scripting.h"

#include <QFile>
#include <functional>
#include <vector>

using namespace songsieve;

namespace {

// The host rewrites its file after a deletion: every input starts from the fixture again.
QString libraryFile()
{
    static const QByteArray bytes = [] {
        QFile source(QStringLiteral(SONGSIEVE_FIXTURES "/windows-itunes10-small.xml"));
        if (!source.open(QIODevice::ReadOnly))
            fuzzing::fail("the small library fixture cannot be read");
        return source.readAll();
    }();
    return fuzzing::writeScratchFile(QStringLiteral("host-library.xml"), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     size_t(bytes.size()));
}

struct StringScript {
    ScriptKind kind;
    std::function<QString(const QString&)> build;
};

const std::vector<StringScript>& stringScripts()
{
    static const std::vector<StringScript> all = {
        {ScriptKind::PlaylistIndex, scripts::playlistIndex},
        {ScriptKind::LocationByPersistentId, scripts::locationByPersistentId},
        {ScriptKind::Play, scripts::play},
        {ScriptKind::DeleteTrack, scripts::deleteTrack},
        {ScriptKind::DeleteFile, scripts::deleteFile},
        {ScriptKind::SetPlayedCount, [](const QString& v) { return scripts::setPlayedCount(v, 5); }},
        {ScriptKind::SetRating, [](const QString& v) { return scripts::setRating(v, 40); }},
        {ScriptKind::SetDateAdded, [](const QString& v) { return scripts::setDateAdded(v, 2009, 1, 2, 3); }},
        {ScriptKind::PlaylistPlaces, [](const QString& v) { return scripts::playlistPlaces(v, QStringLiteral("X")); }},
        {ScriptKind::PlaylistPlaces, [](const QString& v) { return scripts::playlistPlaces(QStringLiteral("X"), v); }},
        {ScriptKind::DuplicateToPlaylist, [](const QString& v) { return scripts::duplicateToPlaylist(v, QStringLiteral("Library"), 1); }},
        {ScriptKind::DuplicateToPlaylist,
         [](const QString& v) { return scripts::duplicateToPlaylist(QStringLiteral("0123456789ABCDEF"), v, 1); }},
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::setUpApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    if (unescapeStringLiteral(escapeForStringLiteral(text)) != text)
        fuzzing::fail("a value does not survive its string literal");

    QString source = text;
    const auto& templates = stringScripts();
    const size_t choice = mode % (templates.size() * 2 + 1);
    if (choice > 0) {
        const StringScript& t = templates[(choice - 1) / 2];
        const bool raw = (choice - 1) % 2 == 1;
        if (raw) {
            // The value placed without escaping: whatever it holds, the host may only take the text
            // for the script whose literal holds exactly that value.
            const QString marker = QStringLiteral("\x01value\x02");
            source = t.build(marker).replace(marker, text);
        } else {
            source = t.build(text);
            const auto kind = ItunesHost::recognise(source);
            if (!kind || *kind != t.kind)
                fuzzing::fail("an escaped value changed what the script is");
        }
    }

    HostOptions options;
    options.libraryFile = libraryFile();
    // Half the inputs meet a library held as an outline until a script needs its tracks.
    if (size % 2 == 0)
        options.reading = PieceReading{1, 2};
    options.rewriteDelayMs = 0;
    options.fault = HostFault::FailScript;
    options.failingScript = ScriptKind::DeleteFile;
    options.trashFolder = fuzzing::scratch().filePath(QStringLiteral("Trash"));
    ItunesHost host(options);
    const int before = host.trackCount();
    (void)host.run(source);
    const HostRecords records = host.records();
    if (!records.deletedFiles.isEmpty())
        fuzzing::fail("a file was deleted");
    if (host.trackCount() < before - 1)
        fuzzing::fail("one script deleted more than one track");
    if (host.trackCount() < before && records.deletedTracks.size() != 1)
        fuzzing::fail("a track went without a deletion on record");
    return 0;
}
