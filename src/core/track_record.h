// SPDX-License-Identifier: MIT
#pragma once
// One track of the library as every stage sees it: built by a reader, grouped, shown as a row,
// marked and deleted. Records are shared (TrackRef), never copied.

#include "core/row_vector.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace songsieve {

// A value looked up by key: text, integer, boolean or date; monostate when the record has no such key.
using TrackValue = std::variant<std::monostate, QString, int, bool, QDateTime>;

// The keys a record is looked up by, as names ("name", "bitrate", ...) say them.
enum class RecordKey : std::uint8_t {
    checkbox, name, artist, album, time, timev, bitrate, size, sizestring, rating, playcount, pid, gid, showid,
    location, dateaddedv, dateadded, hasartwork, isdead, isfile, trackid, version
};
// The key a name stands for; none for a name that is no record key.
std::optional<RecordKey> recordKeyNamed(const QString& name);

struct TrackRecord {
    // The common keys, typed.
    bool checkbox = false;
    QString name;
    QString artist;
    QString album;
    QString time;               // display duration, "3:25" or "1:02:03"
    int timev = 0;              // duration in whole seconds
    QString bitrate;
    QString size;
    QString sizestring;
    int rating = 0;             // 0 to 5
    QString playcount;
    QString pid;
    QString gid;
    QString showid;
    QString location;           // the file's path on this computer
    // The path the library names, when a mapped folder made "location" of it; empty otherwise.
    QString libraryLocation;
    // The file was found only by ignoring letter case: the disk spells its name otherwise.
    bool locationCaseDiffered = false;
    QDateTime dateaddedv;
    QString dateadded;
    bool hasartwork = false;
    bool isdead = false;
    // The version a title's suffix names ("live", "remix", ...), found only when names are matched
    // loosely; empty otherwise.
    QString version;
    // How many of the library's tracks have this track's persistent ID, letter case ignored, when
    // that is more than one; 0 when the ID is the track's own. Set by the XML reader's candidate list.
    int pidShared = 0;

    // Keys only the XML reader makes for its own use.
    bool hasXmlKeys = false;
    bool isfile = false;
    QString trackid;
    // What the XML reader reads of a record while it builds it, for its candidate list: the
    // location read as a path (which "location" then holds) or found to be no URL, and the
    // persistent ID as a number when it is sixteen hexadecimal digits.
    enum class LocationReading : std::uint8_t { NotYet, Path, NoUrl };
    LocationReading locationReading = LocationReading::NotYet;
    bool pidIsHex = false;
    std::uint64_t pidNumber = 0;

    // A record as the XML reader starts it, before the library's values arrive.
    static TrackRecord xmlInitial();
    // A record as the script reader starts it (every common key, no "isfile" or "trackid").
    static TrackRecord scriptInitial();

    // Lookup by key string, for the table columns and the sort; by key, where the same keys are
    // looked up in many records.
    TrackValue value(const QString& key) const;
    TrackValue value(RecordKey key) const;
    // Calls `f` with the key's value as the record holds it (const QString&, int, bool or const
    // QDateTime&; std::monostate when the record has no such key), and returns what it returns:
    // no text copied, for writing many records out.
    template <typename F>
    decltype(auto) visitValue(RecordKey key, F&& f) const;
    bool hasKey(const QString& key) const;
};

template <typename F>
decltype(auto) TrackRecord::visitValue(RecordKey key, F&& f) const
{
    using K = RecordKey;
    switch (key) {
    case K::checkbox: return f(checkbox);
    case K::name: return f(name);
    case K::artist: return f(artist);
    case K::album: return f(album);
    case K::time: return f(time);
    case K::timev: return f(timev);
    case K::bitrate: return f(bitrate);
    case K::size: return f(size);
    case K::sizestring: return f(sizestring);
    case K::rating: return f(rating);
    case K::playcount: return f(playcount);
    case K::pid: return f(pid);
    case K::gid: return f(gid);
    case K::showid: return f(showid);
    case K::location: return f(location);
    case K::dateaddedv: return f(dateaddedv);
    case K::dateadded: return f(dateadded);
    case K::hasartwork: return f(hasartwork);
    case K::isdead: return f(isdead);
    case K::isfile: return hasXmlKeys ? f(isfile) : f(std::monostate());
    case K::trackid: return hasXmlKeys ? f(trackid) : f(std::monostate());
    case K::version: return f(version);
    }
    return f(std::monostate());
}

using TrackRef = std::shared_ptr<TrackRecord>;
// Erasing a row near the top is cheap (see RowVector): a deletion removes rows as it walks down.
using TrackList = RowVector<TrackRef>;

inline TrackRef makeTrack(TrackRecord r) { return std::make_shared<TrackRecord>(std::move(r)); }

// Keeps `held` (records, lists of them) until the process ends, never freeing it. A program that
// ends as soon as its search does leaves its records to the end of the process this way: the
// system takes the memory back at once, where freeing a hundred thousand records one by one takes
// a tenth of a second of processor time. Any thread.
void keepUntilProcessEnds(std::shared_ptr<const void> held);

// The record keys in the order the command line prints them.
const std::vector<QString>& recordKeysForOutput();

// Looser matching, each part off unless asked for (the grouping's match keys say what each does).
struct MatchOptions {
    // Times within toleranceSeconds of the neighbour in the sort are the same time.
    bool timeTolerance = false;
    int toleranceSeconds = 2;
    // Names without version suffixes and "feat." credits, folded.
    bool looseNames = false;
    // Artists without a leading "The", "&", "and" and "+" alike, folded.
    bool looseArtists = false;
    // A live, remix, ... copy is grouped with the plain copies of its song (else only with copies
    // of the same version).
    bool mergeVersions = false;

    bool any() const { return timeTolerance || looseNames || looseArtists; }
};

// The user's choices for one search. Absent keys read false or none.
struct SearchParameters {
    bool issamename = false;
    bool issameartist = false;
    bool issamealbum = false;
    bool issametime = false;
    bool isignoredead = false;
    // The same recording, by listening to the files (alone or with the criteria above).
    bool issamesound = false;
    // The highest share of differing fingerprint bits of two copies of one recording; none: the default.
    std::optional<double> soundMaxBitErrorRate;
    std::optional<QString> playlist;
    MatchOptions match;
};

} // namespace songsieve
