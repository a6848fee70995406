// SPDX-License-Identifier: MIT
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <limits>

namespace songsieve {
namespace {

// One row drives both widths, since the same digits can clamp in one and fit in the other:
// 3000000000 reads as the largest int but unchanged in 64 bits.
struct IntCase {
    const char* text;
    int expected;      // the 32-bit reading
    qint64 expected64; // the 64-bit reading
};

TEST(ReadInt, ReadsSignWhiteSpaceAndClamps)
{
    constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
    // The lowest 64-bit value cannot be written as a plain literal, because the minus sign applies
    // to a positive number that is already out of range.
    constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
    const IntCase cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"  \t\n42", 42, 42},
        {"+17", 17, 17},
        {"-17", -17, -17},
        {"-0", 0, 0},
        {"12abc34", 12, 12},
        {"0012", 12, 12},
        {"- 5", 0, 0},   // the sign must touch the digits
        {"--5", 0, 0},
        {"4 2", 4, 4},
        {"x42", 0, 0},   // no skipping of anything but white space
        {"2147483647", std::numeric_limits<int>::max(), 2147483647LL},
        {"2147483648", std::numeric_limits<int>::max(), 2147483648LL},
        {"3000000000", std::numeric_limits<int>::max(), 3000000000LL},
        {"5000000000 bytes", std::numeric_limits<int>::max(), 5000000000LL},
        {"-2147483648", std::numeric_limits<int>::min(), -2147483648LL},
        {"-2147483649", std::numeric_limits<int>::min(), -2147483649LL},
        {"9223372036854775807", std::numeric_limits<int>::max(), kMax64},
        {"9223372036854775808", std::numeric_limits<int>::max(), kMax64},
        {"9223372036854775810", std::numeric_limits<int>::max(), kMax64},
        {"-9223372036854775808", std::numeric_limits<int>::min(), kMin64},
        {"-9223372036854775809", std::numeric_limits<int>::min(), kMin64},
        {"18446744073709551616", std::numeric_limits<int>::max(), kMax64}, // 2^64: no wrap to 0
        {"99999999999999999999999", std::numeric_limits<int>::max(), kMax64},
        {"-99999999999999999999999", std::numeric_limits<int>::min(), kMin64},
        {"000000000000000000000000000012", 12, 12}, // leading zeros are no overflow
    };
    // Each text goes through the QString form and the pointer-and-length form of both functions,
    // so the four readings are held to the same table.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(readInt(text), c.expected) << "text: \"" << c.text << '"';
        // The array is a named variable because the calls below take a bare pointer into it.
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(readInt(utf8.constData(), size_t(utf8.size())), c.expected) << "utf-8 text: \"" << c.text << '"';
        EXPECT_EQ(readInt64(text), c.expected64) << "text: \"" << c.text << '"';
        EXPECT_EQ(readInt64(utf8.constData(), size_t(utf8.size())), c.expected64) << "utf-8 text: \"" << c.text << '"';
    }
}

TEST(ReadInt, StopsAtNonAsciiDigits)
{
    // Arabic-Indic digits are not decimal digits of this reading.
    EXPECT_EQ(readInt(QString::fromUtf8("12\u0663")), 12);
    // In UTF-8 this digit is the two bytes D9 A3, neither of them ASCII, so the reading stops at
    // the first byte and gives 0.
    const QByteArray utf8 = QString::fromUtf8("\u0663").toUtf8();
    EXPECT_EQ(readInt(utf8.constData(), size_t(utf8.size())), 0);
}

TEST(SecToTime, FormatsAndRounds)
{
    // Rounding happens before the split into fields, so it can carry: 59999 ms becomes 60 seconds
    // and "1:00", and 3599501 ms becomes 3600 seconds and "1:00:00". Hours are neither padded nor
    // capped. The LL in the last row keeps 3600000000 from overflowing int.
    const struct {
        qint64 ms;
        const char* expected;
    } cases[] = {
        {0, "0:00"},
        {500, "0:00"},
        {501, "0:01"},
        {5000, "0:05"},
        {59999, "1:00"},
        {205000, "3:25"},
        {3600000 - 500, "59:59"},
        {3600000 - 499, "1:00:00"},
        {3723000, "1:02:03"},
        {36123000, "10:02:03"},
        {1000LL * 3600 * 1000, "1000:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecToTime(c.ms), QString::fromLatin1(c.expected)) << c.ms << " ms";
}

TEST(TimestringToSec, ReadsFieldsFromTheEnd)
{
    // The last field is seconds, the one before it minutes, then hours, so "45" is 45 and "3:25"
    // is 3 * 60 + 25 = 205. An empty or unreadable field counts as 0, and white space before a
    // number is skipped. The last row would be 3599996400 seconds, which clamps to the int limit.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"", 0},
        {"0:00", 0},
        {"45", 45},
        {"3:25", 205},
        {"12:05", 725},
        {"1:00:00", 3600},
        {"1:02:03", 3723},
        {":05", 5},
        {"3:", 180},
        {"a:b", 0},
        {" 3: 25", 205},
        {"999999:00:00", std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimestringToSec(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(TimestringToSec, ReadsBackWhatSecToTimeWrites)
{
    const qint64 samples[] = {0, 499, 500, 501, 999, 1000, 1500, 1501, 59499, 59500, 59501, 3599499, 3599500,
                              3599501, 3600000, 86399999, 360000000, 7 * 86400000LL + 123};
    for (qint64 ms : samples) {
        // The text holds whole seconds, so what comes back is the rounded time and not ms itself:
        // 1500 gives 1 and 1501 gives 2.
        const qint64 rounded = ms / 1000 + (ms % 1000 > 500 ? 1 : 0);
        EXPECT_EQ(TimestringToSec(SecToTime(ms)), rounded) << ms << " ms gives " << SecToTime(ms).toStdString();
    }
    // 997 shares no factor with 1000, so the millisecond remainder differs from step to step and
    // takes every value from 0 to 999. The range passes one hour, so both text forms are read
    // back.
    for (qint64 ms = 0; ms < 4000000; ms += 997)
        ASSERT_EQ(TimestringToSec(SecToTime(ms)), ms / 1000 + (ms % 1000 > 500 ? 1 : 0)) << ms << " ms";
}

TEST(SizeText, IsTheSmallestTenthAboveTheSize)
{
    // The result lies strictly above the size, so zero and unreadable text show 0.1 MB. Negative
    // sizes move up too: -8796093022208 MB becomes -8796093022207.9. 2^63 - 1 has no double of its
    // own and rounds to 2^63, which is why its row ends in .1, while 2147483647 is held exactly
    // and shows 2048.0.
    const struct {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"", "0.1 MB"},
        {"not a number", "0.1 MB"},
        {"0", "0.1 MB"},
        {"1", "0.1 MB"},
        {"4000000", "3.9 MB"},
        {"5242880", "5.1 MB"},   // exactly 5 MB shows a tenth more
        {"5242879", "5.0 MB"},
        {"104857", "0.1 MB"},
        {"104858", "0.2 MB"},    // just above a tenth
        {" 10485760", "10.1 MB"},
        // Past 32 bits: 2^31 bytes are 2048 MB exactly; 3e9 bytes are 2861.0229... MB, 5e9 bytes
        // 4768.3716... MB, 5 GiB 5120 MB exactly.
        {"2147483647", "2048.0 MB"},
        {"2147483648", "2048.1 MB"},
        {"3000000000", "2861.1 MB"},
        {"5000000000", "4768.4 MB"},
        {"5368709120", "5120.1 MB"},
        // The 64-bit limits: 2^63 bytes are 2^43 MB = 8796093022208 MB.
        {"9223372036854775807", "8796093022208.1 MB"},
        {"99999999999999999999999", "8796093022208.1 MB"},
        {"-99999999999999999999999", "-8796093022207.9 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(QString::fromLatin1(c.bytes)), QString::fromLatin1(c.expected)) << '"' << c.bytes << '"';
}

TEST(SizeText, UsesAPointWhateverTheLocale)
{
    // A default-constructed QLocale takes the current default, so this must come before
    // setDefault.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The text is made while German, which writes a decimal comma, is the default. The check waits
    // until the old default is back, since that setting is shared by the whole process and would
    // reach later tests.
    const QString text = sizeText(u"4000000");
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QStringLiteral("3.9 MB"));
}

TEST(RatingStars, DropsTheFraction)
{
    // Each full 20 points give one star and the remainder is dropped: 39 / 20 is 1 and 99 / 20 is
    // 4.
    const struct {
        int value, stars;
    } cases[] = {{0, 0}, {19, 0}, {20, 1}, {39, 1}, {40, 2}, {60, 3}, {80, 4}, {99, 4}, {100, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(ratingStars(c.value), c.stars) << c.value;
}

TEST(DateAddedFormatter, ShortDateThenShortTimeInTheGivenLocaleAndZone)
{
    const QDateTime instant(QDate(2010, 5, 12), QTime(8, 33, 21), Qt::UTC);
    // QTimeZone takes a number as seconds east of UTC and a text as a zone name. Nine hours before
    // 08:33 falls on the previous evening, so the date must be taken after the conversion. Berlin
    // is two hours ahead in May and matches the fixed offset in the first row.
    const struct {
        QLocale locale;
        QTimeZone zone;
        const char* expected;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone(2 * 3600), "12.05.10 10:33"},
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone(-9 * 3600), "11.05.10 23:33"}, // the day changes
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone("Europe/Berlin"), "12.05.10 10:33"}, // summer time
        {QLocale::c(), QTimeZone(0), "12 May 2010 08:33:21"},
    };
    for (const auto& c : cases) {
        const DateAddedFormatter formatter(c.locale, c.zone);
        EXPECT_EQ(formatter.format(instant), QString::fromUtf8(c.expected)) << c.locale.name().toStdString();
    }
    // A null date gives an empty text in place of a formatted one.
    EXPECT_TRUE(DateAddedFormatter(QLocale::c(), QTimeZone(0)).format(QDateTime()).isEmpty());
}

TEST(ParseLibraryDate, ReadsUtcAndOffsetsAndRejectsGarbage)
{
    const QDateTime utc(QDate(2010, 5, 12), QTime(8, 33, 21), Qt::UTC);
    // The valid rows, apart from the 1970 one, name the same instant: 10:33:21 less 2 hours and
    // 03:03:21 plus 5:30 are both 08:33:21 UTC. An empty pair of braces makes a null QDateTime,
    // which marks a row that must be refused.
    const struct {
        const char* text;
        QDateTime expected; // invalid: does not parse
    } cases[] = {
        {"2010-05-12T08:33:21Z", utc},
        {"2010-05-12T08:33:21-0000", utc},
        {"2010-05-12T10:33:21+0200", utc},
        {"2010-05-12T03:03:21-0530", utc},
        {"2010-05-12T10:33:21+02:00", utc},
        {"1970-01-01T00:00:00Z", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
        {"", {}},
        {"garbage", {}},
        {"2010-05-12", {}},
        {"2010-05-12T08:33:21", {}},     // no zone
        {"2010-05-12 08:33:21Z", {}},
        {"2010-13-12T08:33:21Z", {}},    // no such month
        {"2010-02-30T08:33:21Z", {}},
        {"2010-05-12T25:33:21Z", {}},
        {"2010-05-12T08:33:21ZZ", {}},
        {"2010-05-12T08:33:21+9999", {}},
        {"2010-05-12T08:33:21+02", {}},
        {"2010-05-12T08:3a:21Z", {}},
    };
    for (const auto& c : cases) {
        const QDateTime parsed = parseLibraryDate(QString::fromLatin1(c.text));
        // Refused rows are checked by validity alone, as there is no instant to compare.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(parsed.isValid()) << '"' << c.text << "\" parsed as " << parsed.toString(Qt::ISODate).toStdString();
        } else {
            // QDateTime equality compares instants, so this accepts a result that keeps its +02:00
            // offset as well as one turned into UTC.
            EXPECT_EQ(parsed, c.expected) << '"' << c.text << '"';
            EXPECT_EQ(parsed.toSecsSinceEpoch(), c.expected.toSecsSinceEpoch()) << '"' << c.text << '"';
        }
    }
}

TEST(PathOfFileUrl, DropsSchemeAndHostAndDecodes)
{
    // Escapes are decoded once and as UTF-8: %25 becomes a plain percent sign, and the two bytes
    // %C3%BA become one letter. An empty host and localhost both leave just the path.
    const struct {
        const char* url;
        const char* path;
    } cases[] = {
        {"file://localhost/Users/someone/Music/My%20Library.xml", "/Users/someone/Music/My Library.xml"},
        {"file:///home/u/M%C3%BAsica/a.mp3", "/home/u/M\u00fasica/a.mp3"},
        {"file://localhost/a/100%25.mp3", "/a/100%.mp3"},
        {"", ""},
    };
    // The expected path is read as UTF-8 because its accented letter takes two bytes in a narrow
    // literal; Latin-1 would turn it into two characters.
    for (const auto& c : cases)
        EXPECT_EQ(pathOfFileUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.path)) << c.url;
}

} // namespace
} // namespace songsieve
