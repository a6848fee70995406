// SPDX-License-Identifier: MIT
#include "core/track_record.h"

#include <QHash>

namespace songsieve {

// Starting state for the XML reader. A field the library never supplies keeps its value from here,
// so a track without a play count reads "0" rather than an empty text.
TrackRecord TrackRecord::xmlInitial()
{
    TrackRecord r;
    r.pid = r.gid = r.showid = r.playcount = QStringLiteral("0");
    // A default QDateTime is invalid; the epoch is a real date and compares as earlier than any
    // later one.
    r.dateaddedv = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // Without this flag value() reports "isfile" and "trackid" as absent, even when the fields are
    // filled in.
    r.hasXmlKeys = true;
    return r;
}

// Unlike xmlInitial(), this leaves playcount and pid as empty texts. hasKey("pid") is still true,
// because an empty QString is not monostate.
TrackRecord TrackRecord::scriptInitial()
{
    TrackRecord r;
    r.gid = r.showid = QStringLiteral("0");
    r.dateaddedv = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return r;
}

namespace {

// A new lookup key needs an enumerator here, a row in keyTable() and a case in value(). Fields
// such as pidShared have none and cannot be reached by key.
enum class Key {
    checkbox, name, artist, album, time, timev, bitrate, size, sizestring, rating, playcount, pid, gid, showid,
    location, dateaddedv, dateadded, hasartwork, isdead, isfile, trackid, version
};

// Never destroyed: a worker may still look a key up while the program exits.
const QHash<QString, Key>& keyTable()
{
    // The language makes this first initialization thread-safe, and the table is const afterwards,
    // so threads can read it at the same time.
    static const auto* table = new QHash<QString, Key>{
        {QStringLiteral("checkbox"), Key::checkbox},     {QStringLiteral("name"), Key::name},
        {QStringLiteral("artist"), Key::artist},         {QStringLiteral("album"), Key::album},
        {QStringLiteral("time"), Key::time},             {QStringLiteral("timev"), Key::timev},
        {QStringLiteral("bitrate"), Key::bitrate},       {QStringLiteral("size"), Key::size},
        {QStringLiteral("sizestring"), Key::sizestring}, {QStringLiteral("rating"), Key::rating},
        {QStringLiteral("playcount"), Key::playcount},   {QStringLiteral("pid"), Key::pid},
        {QStringLiteral("gid"), Key::gid},               {QStringLiteral("showid"), Key::showid},
        {QStringLiteral("location"), Key::location},     {QStringLiteral("dateaddedv"), Key::dateaddedv},
        {QStringLiteral("dateadded"), Key::dateadded},   {QStringLiteral("hasartwork"), Key::hasartwork},
        {QStringLiteral("isdead"), Key::isdead},         {QStringLiteral("isfile"), Key::isfile},
        {QStringLiteral("trackid"), Key::trackid},       {QStringLiteral("version"), Key::version},
    };
    return *table;
}

} // namespace

TrackValue TrackRecord::value(const QString& key) const
{
    auto it = keyTable().constFind(key);
    // The match is exact, including letter case: "Name" finds nothing and yields monostate, not an
    // error.
    if (it == keyTable().constEnd())
        return {};
    switch (*it) {
    case Key::checkbox: return checkbox;
    case Key::name: return name;
    case Key::artist: return artist;
    case Key::album: return album;
    case Key::time: return time;
    // A number where "time" is display text: a track shown as "3:25" gives 205 here.
    case Key::timev: return timev;
    case Key::bitrate: return bitrate;
    case Key::size: return size;
    case Key::sizestring: return sizestring;
    case Key::rating: return rating;
    case Key::playcount: return playcount;
    case Key::pid: return pid;
    case Key::gid: return gid;
    case Key::showid: return showid;
    case Key::location: return location;
    case Key::dateaddedv: return dateaddedv;
    case Key::dateadded: return dateadded;
    case Key::hasartwork: return hasartwork;
    case Key::isdead: return isdead;
    // Both arms are spelled as TrackValue because bool and monostate share no common type.
    case Key::isfile: return hasXmlKeys ? TrackValue(isfile) : TrackValue();
    case Key::trackid: return hasXmlKeys ? TrackValue(trackid) : TrackValue();
    case Key::version: return version;
    }
    // Each enumerator returns above. With no default case, compilers can warn when a new one is
    // left out.
    return {};
}

bool TrackRecord::hasKey(const QString& key) const { return !std::holds_alternative<std::monostate>(value(key)); }

const std::vector<QString>& recordKeysForOutput()
{
    // "isfile", "trackid" and "version" are not listed, although value() knows them.
    static const std::vector<QString> keys = {
        QStringLiteral("checkbox"), QStringLiteral("name"),      QStringLiteral("artist"),     QStringLiteral("album"),
        QStringLiteral("time"),     QStringLiteral("timev"),     QStringLiteral("bitrate"),    QStringLiteral("size"),
        QStringLiteral("sizestring"), QStringLiteral("rating"),  QStringLiteral("playcount"),  QStringLiteral("pid"),
        QStringLiteral("gid"),      QStringLiteral("showid"),    QStringLiteral("location"),   QStringLiteral("dateaddedv"),
        QStringLiteral("dateadded"), QStringLiteral("hasartwork"), QStringLiteral("isdead"),
    };
    return keys;
}

} // namespace songsieve
