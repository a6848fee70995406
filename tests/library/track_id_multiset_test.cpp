// SPDX-License-Identifier: MIT
// The searched playlist's ids: texts that match only when equal, however they are held.

#include "library/track_id_multiset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace songsieve::testing {
namespace {

// Checks a multiset of track ids that is filled by add, queried by contains and emptied one
// listing at a time by take. Ids go in as UTF-8 or as QString and are asked for as QString, so
// equality has to hold across both encodings. Numeric-looking ids get the closest attention,
// because two texts with the same numeric value must still stay apart.
TEST(TrackIdMultiset, IdsMatchExactlyWhenTheirTextsAreEqual)
{
    struct Case {
        const char* what;
        std::vector<std::string> listed; // as the playlist's items give them (UTF-8)
        QString asked;                   // a track's id
        int taken;                       // how many times it can be taken
    };
    // 18446744073709551623 is 2^64 + 7, so an id parsed into 64 bits with wraparound would wrongly
    // match "7". The literal "\xC3\xBC" "7" is split because a hex escape takes every hex digit
    // that follows and would swallow the 7.
    const std::vector<Case> cases = {
        {"a plain number", {"7"}, QStringLiteral("7"), 1},
        {"listed three times", {"7", "8", "7", "7"}, QStringLiteral("7"), 3},
        {"zero", {"0"}, QStringLiteral("0"), 1},
        {"a leading zero is another text", {"07"}, QStringLiteral("7"), 0},
        {"and the other way", {"7"}, QStringLiteral("07"), 0},
        {"two zeros are not zero", {"00"}, QStringLiteral("0"), 0},
        {"a leading zero matches itself", {"007", "007"}, QStringLiteral("007"), 2},
        {"eighteen digits", {"999999999999999999"}, QStringLiteral("999999999999999999"), 1},
        {"nineteen digits", {"1234567890123456789"}, QStringLiteral("1234567890123456789"), 1},
        {"nineteen digits differ from eighteen", {"1234567890123456789"}, QStringLiteral("123456789012345678"), 0},
        {"beyond 64 bits", {"123456789012345678901"}, QStringLiteral("123456789012345678901"), 1},
        {"beyond 64 bits, wrapped around", {"18446744073709551623"}, QStringLiteral("7"), 0},
        {"a sign", {"-7"}, QStringLiteral("7"), 0},
        {"a sign matches itself", {"-7"}, QStringLiteral("-7"), 1},
        {"letters", {"12a"}, QStringLiteral("12a"), 1},
        {"full-width digits are not digits", {"\xEF\xBC\x97"}, QStringLiteral("7"), 0},
        {"full-width digits match themselves", {"\xEF\xBC\x97"}, QStringLiteral("\uFF17"), 1},
        {"other letters", {"\xC3\xBC" "7"}, QStringLiteral("\u00FC" "7"), 1},
        {"case counts", {"ab"}, QStringLiteral("AB"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackIdMultiset ids;
        for (const std::string& id : c.listed)
            ids.add(std::string_view(id));
        // Asked before the takes, so a contains that used up a listing would make the last take
        // below fail.
        EXPECT_EQ(ids.contains(c.asked), c.taken > 0);
        for (int i = 0; i < c.taken; ++i)
            EXPECT_TRUE(ids.take(c.asked)) << "take " << i + 1;
        // With taken at 0 the loop above is skipped, and this is the first take, which must fail
        // on an id that was not listed.
        EXPECT_FALSE(ids.take(c.asked));
        EXPECT_FALSE(ids.contains(c.asked));
    }
}

TEST(TrackIdMultiset, TextsAddedEitherWayAreOneId)
{
    TrackIdMultiset ids;
    ids.add(std::string_view("42"));
    ids.add(QStringLiteral("42"));
    ids.add(std::string_view("x\xC3\xA9"));
    ids.add(QStringLiteral("x\u00E9"));
    // Each text was added once per overload, so the second take succeeds only if both adds counted
    // towards the same id.
    for (const QString& id : {QStringLiteral("42"), QStringLiteral("x\u00E9")}) {
        EXPECT_TRUE(ids.take(id));
        EXPECT_TRUE(ids.take(id));
        EXPECT_FALSE(ids.take(id));
    }
    ids.add(std::string_view("5"));
    ids.clear();
    EXPECT_FALSE(ids.contains(QStringLiteral("5")));
}

// Large ids listed before many small ones, and again after: every listing is taken once.
TEST(TrackIdMultiset, EveryListingOfEveryNumberIsTakenOnce)
{
    TrackIdMultiset ids;
    const std::vector<long long> large = {100000, 250000, 999999999999999999LL};
    for (long long id : large)
        ids.add(QString::number(id));
    for (int id = 1; id <= 60000; ++id)
        ids.add(QString::number(id));
    for (long long id : large)
        ids.add(QString::number(id));
    for (long long id : large) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.take(QString::number(id)));
        // One of the two listings is left here, so the id must still be found.
        EXPECT_TRUE(ids.contains(QString::number(id)));
        EXPECT_TRUE(ids.take(QString::number(id)));
        EXPECT_FALSE(ids.take(QString::number(id)));
    }
    // Takes run opposite to the order of adding. ASSERT stops at the first miss instead of
    // reporting up to 60000 of them.
    for (int id = 60000; id >= 1; --id)
        ASSERT_TRUE(ids.take(QString::number(id))) << id;
    // 0 and 60001 lie just outside the added range; 1 and 60000 are its ends, now used up.
    for (int id : {0, 1, 60000, 60001})
        EXPECT_FALSE(ids.contains(QString::number(id))) << id;
}

} // namespace
} // namespace songsieve::testing
