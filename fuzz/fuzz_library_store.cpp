// SPDX-License-Identifier: MIT
// The library store over arbitrary bytes: a file that loads is rewritten without a few of its tracks;
// the result must be the original without exactly the recorded ranges, and must load again with the
// other tracks, their texts unchanged; a copy keeping only its texts answers with the same texts; the
// file read with its track section in pieces (each entry its own) holds what one parse holds, or
// fails as it does; an outline is made only of a file that loads, and agrees with it; and what the
// plain check of a piece's content accepts (the input taken as such content), libxml2 reads.

#include "core/track_section_split.h"
#include "fuzz_support.h"
#include "platform/library_store.h"

#include <libxml/parser.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace songsieve;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::setUpApplication();
    return 0;
}

// What the plain check of a piece's content accepts, libxml2 reads without error inside an element.
void checkPlainContent(const char* data, size_t size)
{
    if (!isPlainWellFormedContent(data, data + size))
        return;
    std::string document = "<r>";
    document.append(data, size);
    document += "</r>";
    xmlDocPtr doc = xmlReadMemory(document.data(), int(document.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!doc)
        fuzzing::fail("the plain check passed content that libxml2 does not read");
    xmlFreeDoc(doc);
}

// Two stores' playlists, of which there are as many, alike.
bool samePlaylists(const LibraryStore& one, const LibraryStore& other)
{
    for (size_t k = 0; k < one.playlists().size(); ++k) {
        const StoredPlaylist& a = one.playlists()[k];
        const StoredPlaylist& b = other.playlists()[k];
        if (one.text(a.name) != other.text(b.name) || a.smart != b.smart || a.special != b.special
            || a.master != b.master || a.firstItem != b.firstItem || a.itemCount != b.itemCount)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkPlainContent(reinterpret_cast<const char*>(data), size);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto store = LibraryStore::loadBytes(input, &error);
    QString piecesError;
    const auto inPieces = LibraryStore::loadBytes(input, &piecesError, PieceReading{1, 2});
    if (bool(inPieces) != bool(store) || piecesError != error)
        fuzzing::fail("read in pieces, the file loads or fails otherwise than in one parse");
    // An outline is made only of what loads whole, and says what the whole store says of the
    // playlists and the number of tracks.
    QString outlineError;
    const auto outline = LibraryStore::loadBytes(input, &outlineError, PieceReading{1, 2}, StoreExtent::Outline);
    if (bool(outline) != bool(store) || outlineError != error)
        fuzzing::fail("as an outline, the file loads or fails otherwise than in one parse");
    if (!store) {
        if (error.isEmpty())
            fuzzing::fail("a load that fails must say why");
        return 0;
    }
    if (outline->isOutline()) {
        if (outline->trackCount() != store->trackCount() || outline->items().size() != store->items().size()
            || outline->playlists().size() != store->playlists().size()
            || outline->hasTopDictionary() != store->hasTopDictionary() || !outline->tracks().empty())
            fuzzing::fail("the outline has other entries");
        for (size_t k = 0; k < store->items().size(); ++k)
            if (outline->text(outline->items()[k].trackId) != store->text(store->items()[k].trackId)
                || outline->items()[k].track != -1)
                fuzzing::fail("an item of the outline differs");
        if (!samePlaylists(*store, *outline))
            fuzzing::fail("a playlist of the outline differs");
    } else if (outline->trackCount() != store->trackCount()) {
        fuzzing::fail("a file that is not outlined is read whole");
    }
    if (inPieces->trackCount() != store->trackCount() || inPieces->items().size() != store->items().size()
        || inPieces->playlists().size() != store->playlists().size()
        || inPieces->hasTopDictionary() != store->hasTopDictionary())
        fuzzing::fail("read in pieces, the file has other entries");
    for (TrackIndex i = 0; i < store->trackCount(); ++i) {
        const StoredTrack& a = store->track(i);
        const StoredTrack& b = inPieces->track(i);
        if (a.range.begin != b.range.begin || a.range.end != b.range.end || a.present != b.present
            || store->text(a.id) != inPieces->text(b.id) || store->text(a.entryKey) != inPieces->text(b.entryKey))
            fuzzing::fail("read in pieces, a track differs");
        for (size_t f = 0; f < kTrackFieldCount; ++f)
            if (store->field(i, TrackField(f)) != inPieces->field(i, TrackField(f)))
                fuzzing::fail("read in pieces, a track's text differs");
    }
    for (size_t k = 0; k < store->items().size(); ++k) {
        const StoredPlaylistItem& a = store->items()[k];
        const StoredPlaylistItem& b = inPieces->items()[k];
        if (a.range.begin != b.range.begin || a.range.end != b.range.end || a.track != b.track
            || store->text(a.trackId) != inPieces->text(b.trackId))
            fuzzing::fail("read in pieces, an item differs");
    }
    if (!samePlaylists(*store, *inPieces))
        fuzzing::fail("read in pieces, a playlist differs");
    if (store->bytes() != input)
        fuzzing::fail("the store must keep the file's bytes");

    // Every range lies in the file, starts at white space or a tag and ends after a '>'.
    auto fits = [&](ByteRange r) {
        if (r.begin >= r.end || r.end > size || input[qsizetype(r.end) - 1] != '>')
            return false;
        qsizetype at = r.begin;
        while (at < qsizetype(r.end) && QByteArrayView(" \t\r\n").contains(input[at]))
            ++at;
        return input[at] == '<';
    };
    for (const StoredTrack& t : store->tracks())
        if (!fits(t.range))
            fuzzing::fail("a track's range is off");
    for (const StoredPlaylistItem& item : store->items())
        if (!fits(item.range) || item.track >= int(store->trackCount()))
            fuzzing::fail("an item's range or track is off");

    // Delete every third track, and the last one.
    std::vector<TrackIndex> deleted;
    std::vector<bool> gone(store->trackCount(), false);
    for (TrackIndex i = 0; i < store->trackCount(); i += 3)
        deleted.push_back(i);
    if (store->trackCount() > 0)
        deleted.push_back(TrackIndex(store->trackCount() - 1));
    for (TrackIndex i : deleted)
        gone[i] = true;

    // The expectation, built apart from the rewrite: a byte stays unless a removed range covers it.
    std::vector<bool> cut(size, false);
    size_t removedItems = 0;
    for (TrackIndex i : deleted)
        for (uint32_t b = store->track(i).range.begin; b < store->track(i).range.end; ++b)
            cut[b] = true;
    for (const StoredPlaylistItem& item : store->items())
        if (item.track >= 0 && gone[size_t(item.track)]) {
            ++removedItems;
            for (uint32_t b = item.range.begin; b < item.range.end; ++b)
                cut[b] = true;
        }
    QByteArray expected;
    for (size_t b = 0; b < size; ++b)
        if (!cut[b])
            expected += input[qsizetype(b)];
    const QByteArray output = store->rewritten(deleted);
    if (output != expected)
        fuzzing::fail("the rewrite is not the original without the recorded ranges");

    const auto again = LibraryStore::loadBytes(output, &error);
    if (!again)
        fuzzing::fail("the rewrite does not load");
    size_t kept = 0;
    for (TrackIndex i = 0; i < store->trackCount(); ++i)
        if (!gone[i])
            ++kept;
    if (again->trackCount() != kept || again->items().size() != store->items().size() - removedItems)
        fuzzing::fail("the rewrite lost or kept the wrong entries");
    TrackIndex j = 0;
    for (TrackIndex i = 0; i < store->trackCount(); ++i) {
        if (gone[i])
            continue;
        for (size_t f = 0; f < kTrackFieldCount; ++f)
            if (store->field(i, TrackField(f)) != again->field(j, TrackField(f)))
                fuzzing::fail("a kept track's text changed");
        ++j;
    }

    auto reread = LibraryStore::loadBytes(input, &error);
    if (!reread)
        fuzzing::fail("the same bytes do not load twice");
    LibraryStore& textsOnly = *reread;
    textsOnly.keepTextsOnly();
    for (TrackIndex i = 0; i < store->trackCount(); ++i) {
        if (textsOnly.text(textsOnly.track(i).id) != store->text(store->track(i).id)
            || textsOnly.text(textsOnly.track(i).entryKey) != store->text(store->track(i).entryKey))
            fuzzing::fail("a track's key or ID changed when only the texts were kept");
        for (size_t f = 0; f < kTrackFieldCount; ++f)
            if (textsOnly.field(i, TrackField(f)) != store->field(i, TrackField(f)))
                fuzzing::fail("a track's text changed when only the texts were kept");
    }
    for (size_t k = 0; k < store->items().size(); ++k)
        if (textsOnly.text(textsOnly.items()[k].trackId) != store->text(store->items()[k].trackId))
            fuzzing::fail("an item's text changed when only the texts were kept");
    for (size_t k = 0; k < store->playlists().size(); ++k)
        if (textsOnly.text(textsOnly.playlists()[k].name) != store->text(store->playlists()[k].name))
            fuzzing::fail("a playlist's name changed when only the texts were kept");
    return 0;
}
