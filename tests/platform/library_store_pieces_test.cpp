// SPDX-License-Identifier: MIT
// The store read with its track section in pieces side by side holds exactly what one parse of the
// file holds, and a file whose pieces meet anything unusual is read in one parse, which says why it
// cannot be read.
#include "library_builder.h"

#include "platform/library_store.h"
#include "support/fake_platform.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Every entry its own piece, on four threads; and the whole file in one parse.
const PieceReading kInPieces{1, 4};
const PieceReading kInOneParse{size_t(1) << 40, 1};

QString spanText(const LibraryStore& store, TextSpan span) { return store.string(span); }

// All the store holds, in order, as text.
std::vector<std::string> dump(const LibraryStore& store)
{
    QStringList out;
    out << QStringLiteral("top %1").arg(store.hasTopDictionary());
    for (TrackIndex i = 0; i < store.trackCount(); ++i) {
        const StoredTrack& t = store.track(i);
        QStringList fields;
        for (const TextSpan& f : t.fields)
            fields << spanText(store, f);
        out << QStringLiteral("track %1 [%2] id %3 range %4-%5 present %6 | %7")
                   .arg(i)
                   .arg(spanText(store, t.entryKey), spanText(store, t.id))
                   .arg(t.range.begin)
                   .arg(t.range.end)
                   .arg(t.present)
                   .arg(fields.join(QLatin1Char('|')));
    }
    for (const StoredPlaylist& p : store.playlists())
        out << QStringLiteral("playlist [%1] smart %2 special %3 master %4 items %5+%6")
                   .arg(spanText(store, p.name))
                   .arg(p.smart)
                   .arg(p.special)
                   .arg(p.master)
                   .arg(p.firstItem)
                   .arg(p.itemCount);
    for (const StoredPlaylistItem& item : store.items())
        out << QStringLiteral("item [%1] %2-%3 -> %4")
                   .arg(spanText(store, item.trackId))
                   .arg(item.range.begin)
                   .arg(item.range.end)
                   .arg(item.track);
    std::vector<std::string> lines;
    for (const QString& line : out)
        lines.push_back(line.toStdString());
    return lines;
}

struct Reading {
    std::optional<LibraryStore> store;
    QString error;
};

Reading read(const QByteArray& bytes, const PieceReading& how)
{
    Reading r;
    r.store = LibraryStore::loadBytes(bytes, &r.error, how);
    return r;
}

// The two readings agree; returns how many pieces the side-by-side one read.
size_t expectSameReading(const QByteArray& bytes)
{
    const Reading whole = read(bytes, kInOneParse);
    const Reading pieces = read(bytes, kInPieces);
    EXPECT_EQ(bool(whole.store), bool(pieces.store));
    EXPECT_EQ(whole.error.toStdString(), pieces.error.toStdString());
    if (!whole.store || !pieces.store)
        return 0;
    EXPECT_EQ(whole.store->piecesRead(), 0u);
    EXPECT_EQ(dump(*pieces.store), dump(*whole.store));
    // The rewrite works from the same ranges.
    EXPECT_EQ(pieces.store->rewritten({0, 5, TrackIndex(pieces.store->trackCount() - 1)}),
              whole.store->rewritten({0, 5, TrackIndex(whole.store->trackCount() - 1)}));
    return pieces.store->piecesRead();
}

} // namespace

TEST(LibraryStorePieces, ReadsWhatOneParseReads)
{
    const QByteArray plain = variedLibrary();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray crlf = plain;
    crlf.replace("\n", "\r\n");
    const std::vector<Case> cases = {
        {"plain", plain},
        {"with a byte order mark and CR LF", QByteArray("\xEF\xBB\xBF") + crlf},
        {"without declaration or document type",
         QByteArray(plain).replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "")
             .replace(QByteArray(plain.mid(plain.indexOf("<!DOCTYPE"), plain.indexOf("<plist") - plain.indexOf("<!DOCTYPE"))), "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(expectSameReading(c.bytes), 40u);
    }
    for (const QString& name : QDir(fixturePath({})).entryList({"*.xml"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        expectSameReading(readFile(fixturePath(name)));
    }
}

// What the scanner does not read (the file is read in one parse) and what a piece's parse rejects
// (the one parse says why): the same store, or the same error, either way.
TEST(LibraryStorePieces, AnUnusualOrBrokenFileIsReadInOneParse)
{
    const QByteArray plain = variedLibrary();
    auto inTrack30 = [&](const QByteArray& what, const QByteArray& with) {
        QByteArray bytes = plain;
        const qsizetype at = bytes.indexOf("<key>30</key>");
        const qsizetype found = bytes.indexOf(what, at);
        EXPECT_GE(found, at) << what.toStdString();
        return bytes.replace(found, what.size(), with);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"a comment between entries", inTrack30("<key>30</key>", "<!-- c --><key>30</key>"), true},
        {"CDATA in a value", inTrack30("<string>Band</string>", "<string><![CDATA[B<a>nd]]></string>"), true},
        {"an entity declared", QByteArray(plain).replace(".dtd\">", ".dtd\" [<!ENTITY n \"x\">]>"), true},
        {"an unexpanded entity in a track", inTrack30("&amp;", "&n;"), true},
        {"text between entries", inTrack30("<key>30</key>", "stray<key>30</key>"), true},
        {"an empty dictionary entry", inTrack30("<key>30</key>", "<key>2999</key><dict/><key>30</key>"), true},
        {"an entry that is no dictionary", inTrack30("<key>30</key>", "<key>2999</key><string>x</string><key>30</key>"), true},
        {"an entry key that is not a number", inTrack30("<key>30</key>", "<key>Name</key>"), true},
        {"another encoding", QByteArray(plain).replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""), false},
        {"a mismatched end tag", inTrack30("</string>", "</strin>"), false},
        {"a track left open", inTrack30("\t\t</dict>\n", ""), false},
        {"an undeclared entity without a document type",
         QByteArray(inTrack30("&amp;", "&n;")).replace(plain.mid(plain.indexOf("<!DOCTYPE"), plain.indexOf("<plist") - plain.indexOf("<!DOCTYPE")), ""),
         false},
        {"a NUL byte", inTrack30("Song", QByteArray("So\0ng", 5)), false},
        {"bytes that are not UTF-8", inTrack30("Song", "So\xFFng"), false},
        {"the section not closed", QByteArray(plain).replace("\t</dict>\n\t<key>Playlists</key>", "\t<key>Playlists</key>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading whole = read(c.bytes, kInOneParse);
        EXPECT_EQ(bool(whole.store), c.readable) << whole.error.toStdString();
        EXPECT_EQ(expectSameReading(c.bytes), 0u);
    }
}
