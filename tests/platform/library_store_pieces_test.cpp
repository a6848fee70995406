// SPDX-License-Identifier: MIT
// The store read with its track section in pieces side by side holds exactly what one parse of the
// file holds, and a file whose pieces meet anything unusual is read in one parse, which says why it
// cannot be read. An outline holds what the whole store says of the playlists and the number of
// tracks, and is made only of the plainest files.
#include "library_builder.h"

#include "platform/library_store.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    for (TrackIndex i = 0; i < store.tracks().size(); ++i) {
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

// What an outline holds: the number of tracks and the playlists (their items it leaves out where it
// can: they name tracks, and an outline has none).
std::vector<std::string> outlineDump(const LibraryStore& store)
{
    std::vector<std::string> lines = {"top " + std::to_string(store.hasTopDictionary()),
                                      "tracks " + std::to_string(store.trackCount())};
    for (const std::string& line : dump(store))
        if (line.rfind("playlist ", 0) == 0)
            lines.push_back(line.substr(0, line.rfind(" items ")));
    return lines;
}

struct Reading {
    std::optional<LibraryStore> store;
    QString error;
};

Reading read(const QByteArray& bytes, const PieceReading& how, StoreExtent extent = StoreExtent::Whole)
{
    Reading r;
    r.store = LibraryStore::loadBytes(bytes, &r.error, how, extent);
    return r;
}

enum class Outline { Made, NotMade };

// The readings agree: in one parse, in pieces, and as an outline when one is asked for (which is
// made only of the plainest files, and is otherwise the whole store). Returns how many pieces the
// side-by-side one read.
size_t expectSameReading(const QByteArray& bytes, Outline outline = Outline::NotMade)
{
    const Reading whole = read(bytes, kInOneParse);
    const Reading pieces = read(bytes, kInPieces);
    EXPECT_EQ(bool(whole.store), bool(pieces.store));
    EXPECT_EQ(whole.error.toStdString(), pieces.error.toStdString());
    const Reading outlined = read(bytes, kInPieces, StoreExtent::Outline);
    EXPECT_EQ(bool(whole.store), bool(outlined.store));
    EXPECT_EQ(whole.error.toStdString(), outlined.error.toStdString());
    if (whole.store && outlined.store) {
        EXPECT_EQ(outlined.store->isOutline(), outline == Outline::Made);
        if (outlined.store->isOutline()) {
            EXPECT_FALSE(outlined.store->holdsFileBytes());
            EXPECT_TRUE(outlined.store->tracks().empty());
            EXPECT_EQ(outlineDump(*outlined.store), outlineDump(*whole.store));
            EXPECT_TRUE(outlined.store->items().empty()); // left out of its parse
        } else {
            EXPECT_EQ(dump(*outlined.store), dump(*whole.store));
        }
    }
    // Read from a file, an outline is made as the file streams past, without holding it: the same
    // outline, or the same store or error when the file cannot be outlined.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.xml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    Reading streamed;
    streamed.store = LibraryStore::load(path, &streamed.error, kInPieces, StoreExtent::Outline);
    EXPECT_EQ(bool(streamed.store), bool(outlined.store));
    if (!outlined.store) {
        EXPECT_EQ(streamed.error.toStdString(), (path + QStringLiteral(": ") + outlined.error).toStdString());
    }
    if (streamed.store && outlined.store) {
        EXPECT_EQ(streamed.store->isOutline(), outlined.store->isOutline());
        EXPECT_EQ(streamed.store->holdsFileBytes(), outlined.store->holdsFileBytes());
        EXPECT_EQ(streamed.store->heldWholeFile(), !outlined.store->isOutline());
        if (outlined.store->isOutline()) {
            EXPECT_EQ(outlineDump(*streamed.store), outlineDump(*outlined.store));
        } else {
            EXPECT_EQ(dump(*streamed.store), dump(*outlined.store));
        }
        EXPECT_EQ(streamed.store->path(), path);
        EXPECT_EQ(std::optional(streamed.store->identity()), identityOfFile(path)); // the file as it is
        EXPECT_TRUE(streamed.store->stillCurrent());
    }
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
        Outline outline;
    };
    QByteArray crlf = plain;
    crlf.replace("\n", "\r\n");
    // Without its attributes the library is of the plainest kind, references, line ends, non-ASCII
    // text, repeated keys and nested values and all: it can be outlined.
    const QByteArray plainest = QByteArray(plain).replace("<string note=\"a > b\">", "<string>");
    QByteArray plainestCrlf = plainest;
    plainestCrlf.replace("\n", "\r\n");
    const std::vector<Case> cases = {
        {"varied", plain, Outline::NotMade},
        {"with a byte order mark and CR LF", QByteArray("\xEF\xBB\xBF") + crlf, Outline::NotMade},
        {"without declaration or document type",
         QByteArray(plain).replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "")
             .replace(QByteArray(plain.mid(plain.indexOf("<!DOCTYPE"), plain.indexOf("<plist") - plain.indexOf("<!DOCTYPE"))), ""),
         Outline::NotMade},
        {"without attributes", plainest, Outline::Made},
        {"without attributes, with a byte order mark and CR LF", QByteArray("\xEF\xBB\xBF") + plainestCrlf, Outline::Made},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(expectSameReading(c.bytes, c.outline), 40u);
    }
    // The real libraries are all of the plainest kind.
    for (const QString& name : QDir(fixturePath({})).entryList({"*.xml"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        expectSameReading(readFile(fixturePath(name)), Outline::Made);
    }
}

// What the scanner does not read (the file is read in one parse) and what a piece's parse rejects
// (the one parse says why): the same store, or the same error, either way.
TEST(LibraryStorePieces, AnUnusualOrBrokenFileIsReadInOneParse)
{
    const QByteArray plain = variedLibrary();
    const QByteArray plainest = QByteArray(plain).replace("<string note=\"a > b\">", "<string>"); // can be outlined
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
        // An outline leaves the playlists' items out of its parse only once it has found them
        // well-formed: the file read whole after it reads without error.
        {"a mismatched end tag in a playlist's items",
         QByteArray(plainest).replace(plainest.lastIndexOf("</integer>"), 10, "</intege>"), false},
        {"a playlist's items left open",
         QByteArray(plainest).replace(plainest.lastIndexOf("</dict>\n\t\t\t</array>"), 7, ""), false},
        {"a control character in a playlist's items",
         QByteArray(plainest).replace(plainest.lastIndexOf("<integer>"), 9, "<integer>\x01"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading whole = read(c.bytes, kInOneParse);
        EXPECT_EQ(bool(whole.store), c.readable) << whole.error.toStdString();
        EXPECT_EQ(expectSameReading(c.bytes), 0u);
    }
}

// An outline leaves the items out only where every "<key>" of the playlists is markup: not where a
// comment or a processing instruction stands among them. A '!' or '?' in a text is no such thing.
TEST(LibraryStorePieces, AnOutlineReadsTheItemsWhereTheirKeysMayNotBeMarkup)
{
    const QByteArray plainest = QByteArray(variedLibrary()).replace("<string note=\"a > b\">", "<string>");
    const QByteArray playlists = "<key>Playlists</key>\n\t<array>\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool itemsLeftOut;
    };
    const std::vector<Case> cases = {
        {"plain", plainest, true},
        {"a '!' and a '?' in a playlist's name", QByteArray(plainest).replace("<string>Mine</string>", "<string>Mine! Or?</string>"), true},
        {"a comment", QByteArray(plainest).replace(playlists, playlists + "<!-- <key>Playlist Items</key> -->\n"), false},
        {"a processing instruction", QByteArray(plainest).replace(playlists, playlists + "<?note x?>\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes == plainest, &c == &cases.front()) << "each case changes the plain library";
        const Reading outlined = read(c.bytes, kInPieces, StoreExtent::Outline);
        ASSERT_TRUE(outlined.store) << outlined.error.toStdString();
        EXPECT_TRUE(outlined.store->isOutline());
        EXPECT_EQ(outlined.store->items().empty(), c.itemsLeftOut);
        EXPECT_EQ(outlineDump(*outlined.store), outlineDump(*read(c.bytes, kInOneParse).store));
    }
}
