// SPDX-License-Identifier: MIT
#include "core/track_record.h"

#include <gtest/gtest.h>

namespace songsieve {
namespace {

// Checks how a track record answers lookups by string key and how several holders share one
// record. The two factories give starting values that differ in a few keys, value() returns a
// variant whose std::monostate alternative stands for an absent key, and hasKey() has to agree
// with it. The tests move from starting values to typed fields read back by key, then to changes
// seen through shared handles, and end with the key list used for output.
const QDateTime kEpoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);

struct InitialCase {
    const char* key;
    TrackValue xml;    // what a record of the XML reader starts with
    TrackValue script; // what a record of the script reader starts with
};

TEST(TrackRecord, InitialValuesOfBothReaders)
{
    // Variant equality compares the held type before the value, so false and 0 are not
    // interchangeable here. The readers differ in four keys: playcount and pid start as "0" or as
    // an empty string, while isfile and trackid exist in the XML record only.
    const InitialCase cases[] = {
        {"checkbox", false, false},
        {"name", QString(), QString()},
        {"artist", QString(), QString()},
        {"album", QString(), QString()},
        {"time", QString(), QString()},
        {"timev", 0, 0},
        {"bitrate", QString(), QString()},
        {"size", QString(), QString()},
        {"sizestring", QString(), QString()},
        {"rating", 0, 0},
        {"playcount", QStringLiteral("0"), QString()},
        {"pid", QStringLiteral("0"), QString()},
        {"gid", QStringLiteral("0"), QStringLiteral("0")},
        {"showid", QStringLiteral("0"), QStringLiteral("0")},
        {"location", QString(), QString()},
        {"dateaddedv", kEpoch, kEpoch},
        {"dateadded", QString(), QString()},
        {"hasartwork", false, false},
        {"isdead", false, false},
        {"isfile", false, std::monostate{}},
        {"trackid", QString(), std::monostate{}},
    };
    const TrackRecord xml = TrackRecord::xmlInitial();
    const TrackRecord script = TrackRecord::scriptInitial();
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(xml.value(key), c.xml) << "XML record, key " << c.key;
        EXPECT_EQ(script.value(key), c.script) << "script record, key " << c.key;
        EXPECT_EQ(xml.hasKey(key), true) << c.key;
        // std::monostate in the script column doubles as the mark of an absent key, so no separate
        // flag is needed in the table.
        EXPECT_EQ(script.hasKey(key), !std::holds_alternative<std::monostate>(c.script)) << c.key;
    }
}

TEST(TrackRecord, LookupByKeyReadsTheTypedFields)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.checkbox = true;
    r.name = QStringLiteral("Song");
    r.timev = 205;
    r.rating = 4;
    r.dateaddedv = QDateTime(QDate(2010, 5, 12), QTime(8, 33, 21), Qt::UTC);
    r.isfile = true;
    r.trackid = QStringLiteral("1234");
    EXPECT_EQ(r.value(QStringLiteral("checkbox")), TrackValue(true));
    EXPECT_EQ(r.value(QStringLiteral("name")), TrackValue(QStringLiteral("Song")));
    EXPECT_EQ(r.value(QStringLiteral("timev")), TrackValue(205));
    EXPECT_EQ(r.value(QStringLiteral("rating")), TrackValue(4));
    EXPECT_EQ(r.value(QStringLiteral("dateaddedv")), TrackValue(r.dateaddedv));
    EXPECT_EQ(r.value(QStringLiteral("isfile")), TrackValue(true));
    EXPECT_EQ(r.value(QStringLiteral("trackid")), TrackValue(QStringLiteral("1234")));

    // Keys are exact: no case folding, no unknown keys (the "dtrack" column has none).
    for (const char* key : {"Name", "dtrack", "", "prg", "persistent id"}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value(QString::fromLatin1(key)))) << key;
        EXPECT_FALSE(r.hasKey(QString::fromLatin1(key))) << key;
    }
}

TEST(TrackRecord, SharedRecordsSeeEachOthersChanges)
{
    const TrackRef record = makeTrack(TrackRecord::scriptInitial());
    TrackList list1{record};
    TrackList tableDataSource{list1.front()};
    // Copying a handle into another list does not copy the record, so a write through one list
    // must show in the other.
    tableDataSource.front()->gid = QStringLiteral("3");
    tableDataSource.front()->checkbox = true;
    EXPECT_EQ(list1.front()->value(QStringLiteral("gid")), TrackValue(QStringLiteral("3")));
    EXPECT_EQ(record->value(QStringLiteral("checkbox")), TrackValue(true));
}

TEST(TrackRecord, OutputKeysAreTheCommonKeys)
{
    const TrackRecord script = TrackRecord::scriptInitial();
    const auto& keys = recordKeysForOutput();
    // The 21 keys of the initial-value table less isfile and trackid, which a script record does
    // not have.
    EXPECT_EQ(keys.size(), 19u);
    for (const QString& key : keys)
        EXPECT_TRUE(script.hasKey(key)) << key.toStdString();
}

} // namespace
} // namespace songsieve
