// SPDX-License-Identifier: MIT
#include "core/track_record.h"

#include <QHash>

#include <mutex>

namespace songsieve {

// Makes the starting records for the two readers and turns key names into typed values. A text
// lookup goes from the name to a RecordKey through one shared hash, then through visitValue's
// switch to the field, and comes back as a TrackValue. The hasXmlKeys flag set here decides
// whether that switch answers for "isfile" and "trackid".
TrackRecord TrackRecord::xmlInitial()
{
    TrackRecord r;
    r.pid = r.gid = r.showid = r.playcount = QStringLiteral("0");
    r.dateaddedv = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    r.hasXmlKeys = true;
    return r;
}

TrackRecord TrackRecord::scriptInitial()
{
    TrackRecord r;
    // Unlike in xmlInitial, playcount and pid stay null strings, and hasXmlKeys stays false, so
    // looking up "isfile" or "trackid" gives monostate.
    r.gid = r.showid = QStringLiteral("0");
    r.dateaddedv = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return r;
}

void keepUntilProcessEnds(std::shared_ptr<const void> held)
{
    static std::mutex* const mutex = new std::mutex;
    static auto* const kept = new std::vector<std::shared_ptr<const void>>; // never destroyed
    // Callers may be on different threads, and push_back can reallocate the vector, so each append
    // holds the lock.
    std::lock_guard lock(*mutex);
    kept->push_back(std::move(held));
}

namespace {

// Never destroyed: a worker may still look a key up while the program exits.
const QHash<QString, RecordKey>& keyTable()
{
    using K = RecordKey;
    // A key missing here can't be found by name, even if visitValue handles its enumerator.
    static const auto* table = new QHash<QString, RecordKey>{
        {QStringLiteral("checkbox"), K::checkbox},     {QStringLiteral("name"), K::name},
        {QStringLiteral("artist"), K::artist},         {QStringLiteral("album"), K::album},
        {QStringLiteral("time"), K::time},             {QStringLiteral("timev"), K::timev},
        {QStringLiteral("bitrate"), K::bitrate},       {QStringLiteral("size"), K::size},
        {QStringLiteral("sizestring"), K::sizestring}, {QStringLiteral("rating"), K::rating},
        {QStringLiteral("playcount"), K::playcount},   {QStringLiteral("pid"), K::pid},
        {QStringLiteral("gid"), K::gid},               {QStringLiteral("showid"), K::showid},
        {QStringLiteral("location"), K::location},     {QStringLiteral("dateaddedv"), K::dateaddedv},
        {QStringLiteral("dateadded"), K::dateadded},   {QStringLiteral("hasartwork"), K::hasartwork},
        {QStringLiteral("isdead"), K::isdead},         {QStringLiteral("isfile"), K::isfile},
        {QStringLiteral("trackid"), K::trackid},       {QStringLiteral("version"), K::version},
    };
    return *table;
}

} // namespace

// The match is exact, letter case included: "name" is found, "Name" gives nullopt.
std::optional<RecordKey> recordKeyNamed(const QString& name)
{
    const auto it = keyTable().constFind(name);
    if (it == keyTable().constEnd())
        return std::nullopt;
    return *it;
}

TrackValue TrackRecord::value(const QString& key) const
{
    const std::optional<RecordKey> k = recordKeyNamed(key);
    return k ? value(*k) : TrackValue();
}

TrackValue TrackRecord::value(RecordKey key) const
{
    // Wrapping each field in TrackValue gives all of visitValue's branches one return type, which
    // its decltype(auto) needs.
    return visitValue(key, [](const auto& v) { return TrackValue(v); });
}

// An empty text, a zero or a false still counts as present; only monostate means the key is
// absent.
bool TrackRecord::hasKey(const QString& key) const { return !std::holds_alternative<std::monostate>(value(key)); }

const std::vector<QString>& recordKeysForOutput()
{
    // Leaves out "isfile", "trackid" and "version", which lookup by name does accept.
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
