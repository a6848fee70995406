// SPDX-License-Identifier: MIT
#pragma once
// The library file as libplist reads it, a reader of its own: each track's dict and each playlist
// written out node for node, so that two libraries compare key by key.
#include "platform/library_builder.h"

#include <QString>
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace songsieve::testing {

// Parses a property list library and turns it into plain strings and maps that hold nothing of the
// parsed tree. readLibrary walks the root dict once and sorts what it finds into tracks by
// persistent ID, playlists in file order, and the remaining top-level keys. nodeText does the
// writing out by recursion, while stringOf and integerOf fetch single fields and fall back to an
// empty string or 0. The smart pointer owns whole trees only; nodes reached inside a tree are
// borrowed and must not be freed on their own.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(plist_t(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A node written out whole, in its own order, every value in full: two nodes are equal exactly when
// their texts are.
inline std::string nodeText(plist_t node)
{
    // Numbers, strings, dates and data start with a type word, so the integer 5 (int 5) and the
    // string 5 (string "5") give different texts.
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b ? "true" : "false";
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return "int " + std::to_string(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return "real " + std::to_string(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        // This pointer belongs to the node, unlike the data buffer and the dict keys below, which
        // are freed here.
        const char* s = plist_get_string_ptr(node, &length);
        return "string \"" + std::string(s, length) + "\"";
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return "date " + std::to_string(sec) + "." + std::to_string(usec);
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        // The bytes are copied before the buffer is freed; the empty literal keeps a null buffer
        // out of the string constructor.
        std::string out = "data " + std::string(data ? data : "", length);
        std::free(data);
        return out;
    }
    case PLIST_ARRAY: {
        std::string out = "[";
        // Each item is followed by a separator, the last one too: the integers 1 and 2 give "[int
        // 1, int 2, ]".
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            out += nodeText(plist_array_get_item(node, i)) + ", ";
        return out + "]";
    }
    case PLIST_DICT: {
        std::string out = "{";
        plist_dict_iter it = nullptr;
        // The iterator is allocated by the library and released with free after the loop.
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key is the sign that the dict has no more entries. Entries are written in
            // stored order, so the same keys in another order give another text.
            if (!key)
                break;
            out += std::string(key) + ": " + nodeText(value) + "; ";
            std::free(key);
        }
        std::free(it);
        return out + "}";
    }
    // Reached for node types without a case above.
    default: return "?";
    }
}

// Gives an empty string for a null dict, an absent key or a value of another type, so callers
// cannot tell these from a stored empty string.
inline std::string stringOf(plist_t dict, const char* key)
{
    const plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return std::string(s, length);
}

// Gives 0 in the same cases, which looks the same as a stored 0.
inline uint64_t integerOf(plist_t dict, const char* key)
{
    const plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    uint64_t v = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT)
        plist_get_uint_val(node, &v);
    return v;
}

// items and itemIds run in parallel: the same index means the same playlist item.
struct PlaylistText {
    std::string rest;                // every key but the items
    std::vector<std::string> items;  // each item's text
    std::vector<uint64_t> itemIds;   // each item's Track ID
};

// Check read before comparing: two files that both failed to parse leave equal, empty results. The
// three maps on tracks share the same persistent ID keys.
struct LibraryText {
    bool read = false;
    std::map<std::string, std::string> top;    // the top-level keys but the tracks and the playlists
    std::map<std::string, std::string> tracks; // by persistent ID, the track's whole dict
    std::map<std::string, std::string> keyOf;  // persistent ID → its key in the tracks dict
    std::map<std::string, uint64_t> idOf;      // persistent ID → its Track ID
    std::vector<PlaylistText> playlists;
};

inline LibraryText readLibrary(const QString& file)
{
    LibraryText out;
    const QByteArray xml = readFile(file);
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    // Takes the tree before the type check, so the early return frees it too.
    const PlistPtr owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return out;
    out.read = true;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, it, &key, &value);
        if (!key)
            break;
        // Copying the key lets it be freed at once, whichever branch follows.
        const std::string k = key;
        std::free(key);
        if (k == "Tracks") {
            plist_dict_iter tracks = nullptr;
            plist_dict_new_iter(value, &tracks);
            for (;;) {
                char* trackKey = nullptr;
                plist_t track = nullptr;
                plist_dict_next_item(value, tracks, &trackKey, &track);
                if (!trackKey)
                    break;
                const std::string pid = stringOf(track, "Persistent ID");
                // A repeat is reported as a test failure but does not stop the reading; the later
                // track then replaces the earlier one. Tracks without a persistent ID all fall
                // under the empty string, so a second such track is reported as well.
                EXPECT_EQ(out.tracks.count(pid), 0u) << "a persistent ID twice: " << pid;
                out.tracks[pid] = nodeText(track);
                // The key stands outside the track's dict, so its text does not include it.
                out.keyOf[pid] = trackKey;
                out.idOf[pid] = integerOf(track, "Track ID");
                std::free(trackKey);
            }
            std::free(tracks);
        } else if (k == "Playlists") {
            for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
                const plist_t playlist = plist_array_get_item(value, i);
                PlaylistText p;
                const plist_t items = plist_dict_get_item(playlist, "Playlist Items");
                // A playlist without items has a null node here, and both lists stay empty.
                for (uint32_t j = 0; items && j < plist_array_get_size(items); ++j) {
                    p.items.push_back(nodeText(plist_array_get_item(items, j)));
                    p.itemIds.push_back(integerOf(plist_array_get_item(items, j), "Track ID"));
                }
                // The items are removed from a copy, which leaves the parsed tree whole; the copy
                // is freed at the end of each pass.
                const PlistPtr rest(plist_copy(playlist));
                plist_dict_remove_item(rest.get(), "Playlist Items");
                p.rest = nodeText(rest.get());
                out.playlists.push_back(std::move(p));
            }
        } else {
            out.top[k] = nodeText(value);
        }
    }
    std::free(it);
    return out;
}

} // namespace songsieve::testing
