// SPDX-License-Identifier: MIT
// The shared conversions write exactly what the plain printf and QLocale forms write, over the edges
// and a wide sweep of values, locales and zones.

#include "core/conversions.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace songsieve {
namespace {

// Whole seconds come from division that truncates toward zero, and only a remainder above 500
// rounds up: 59500 gives "0:59" and 59501 gives "1:00". A negative remainder never passes that
// test, so negative times just lose their fraction.
QString referenceSecToTime(qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 > 500)
        seconds += 1;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - hours * 60;
    const qint64 secs = seconds - hours * 3600 - minutes * 60;
    // Tested after rounding, so 3599501 ms becomes 3600 seconds and takes the hour form,
    // "1:00:00". Negative times take the short form too: -65000 gives minutes -1 and seconds -5,
    // written "-1:-05".
    if (seconds < 3600)
        return QString::asprintf("%.1lld:%.2lld", minutes, secs);
    return QString::asprintf("%.1lld:%.2lld:%.2lld", hours, minutes, secs);
}

// The C library's reading of a byte count: white space, a sign, digits, clamped to the 64-bit range.
qint64 referenceByteCount(QStringView byteCount)
{
    // Reading stops at the first character that does not fit, so "3.5" counts as 3, while "" and
    // "abc" count as 0.
    const QByteArray latin1 = byteCount.toLatin1();
    return qint64(std::strtoll(latin1.constData(), nullptr, 10));
}

QString referenceSizeText(QStringView byteCount)
{
    // The factor is exactly 1/1048576, a power of two, so the scaling itself adds no rounding
    // error.
    const double megabytes = double(referenceByteCount(byteCount)) * 9.5367431640625e-07;
    // Adds a tenth and then cuts to tenths, so an exact tenth still moves up: 0 bytes give "0.1
    // MB" and 1048576 give "1.1 MB". The floor goes downward for negatives, so -1048576 gives
    // "-0.9 MB".
    return QString::asprintf("%.1f MB", std::floor(megabytes * 10 + 1.0) / 10);
}

TEST(ConversionEquivalence, SecToTimeWritesWhatPrintfWrites)
{
    // The values sit on both sides of the half-second rounding and of the step to the hour form,
    // then at the limits of both integer widths.
    const qint64 edges[] = {0, 1, 499, 500, 501, 999, 1000, 59499, 59500, 59501, 3599499, 3599500, 3599501, 3600000,
                            -1, -500, -501, -1000, -59999, -65000, -3600000, -3600501, -36000000,
                            std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                            std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (const qint64 ms : edges)
        EXPECT_EQ(SecToTime(ms), referenceSecToTime(ms)) << ms << " ms";
    // A fixed seed repeats the same values on each run, so a failure can be reproduced.
    QRandomGenerator random(11);
    for (int i = 0; i < 200000; ++i) {
        // The first half stays within about 14 hours of zero, where both output forms occur; the
        // second half draws from all 64 bits.
        const qint64 ms = i < 100000 ? qint64(random.bounded(-50000000, 50000000)) : qint64(random.generate64());
        ASSERT_EQ(SecToTime(ms), referenceSecToTime(ms)) << ms << " ms";
    }
}

TEST(ConversionEquivalence, SizeTextWritesWhatPrintfWrites)
{
    // 104857 and 104858 lie on either side of the first tenth, giving 0.1 and 0.2 MB. The longest
    // numbers exceed 64 bits and must clamp instead of wrapping.
    const char* edges[] = {"", "abc", "0", "1", "-1", "104857", "104858", "1048575", "1048576", "-104858", "-1048576",
                           " 5000000", "2147483647", "2147483648", "-2147483648", "-2147483649", "3000000000",
                           "5000000000", "99999999999", "9223372036854775807", "9223372036854775808",
                           "-9223372036854775808", "-9223372036854775809", "99999999999999999999999", "3.5", "+12"};
    for (const char* text : edges)
        EXPECT_EQ(sizeText(QString::fromLatin1(text)), referenceSizeText(QString::fromLatin1(text))) << text;
    QRandomGenerator random(12);
    for (int i = 0; i < 200000; ++i) {
        // Near the tenth boundaries (104857.6 bytes apart) as well as anywhere.
        const qint64 bytes = i % 2 ? qint64(std::llround(random.bounded(0, 204800) * 104857.6)) + random.bounded(-3, 4)
                               : i % 4 == 0 ? qint64(qint32(random.generate()))
                                            : qint64(random.generate64() >> random.bounded(0, 32));
        const QString text = QString::number(bytes);
        ASSERT_EQ(sizeText(text), referenceSizeText(text)) << bytes;
    }
}

TEST(ConversionEquivalence, DateAddedTextIsTheLocalesShortDateAndTimeInTheZone)
{
    const char* locales[] = {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "zh_CN", "ko_KR", "ar_EG", "fa_IR",
                             "hi_IN", "ru_RU", "th_TH", "he_IL", "sv_SE", "es_MX", "pt_BR", "tr_TR"};
    // Some of these zones break simple assumptions: Lord Howe shifts its clocks by half an hour,
    // Kathmandu and Chatham are offset by quarter hours, and Apia skipped a whole day in 2011.
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "America/Sao_Paulo", "Australia/Lord_Howe",
                           "Asia/Kathmandu", "Pacific/Apia", "Pacific/Chatham", "Africa/Casablanca",
                           "America/St_Johns", "Asia/Tehran", "Europe/Moscow"};

    // Dates across the library's usual span and beyond, and the seconds around each change of offset.
    QRandomGenerator random(13);
    std::vector<QDateTime> dates;
    for (int i = 0; i < 400; ++i)
        dates.push_back(QDateTime::fromSecsSinceEpoch(qint64(random.bounded(-2200000000LL, 4200000000LL)), Qt::UTC));
    dates.push_back(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    dates.push_back(QDateTime(QDate(1899, 12, 31), QTime(23, 59, 59), Qt::UTC)); // outside the remembered years
    dates.push_back(QDateTime(QDate(2300, 6, 1), QTime(12, 0), Qt::UTC));
    // This date and the next are not held in UTC, so both ways of formatting must first bring them
    // to the formatter's zone. Here 05:06:07 at -5 hours is 10:06:07 UTC.
    dates.push_back(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, -5 * 3600));
    dates.push_back(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::LocalTime));

    for (const char* zoneName : zones) {
        const QTimeZone zone(zoneName);
        ASSERT_TRUE(zone.isValid()) << zoneName;
        // Copied for each zone, so the instants added below do not pile up from one zone to the
        // next.
        std::vector<QDateTime> zoneDates = dates;
        const auto changes = zone.transitions(QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC),
                                              QDateTime(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC));
        // Samples the changes evenly: 100 of them give a step of 8 and 13 samples. With fewer than
        // 12 the division gives 0, and the lower bound of 1 keeps the loop moving.
        for (qsizetype i = 0; i < changes.size(); i += std::max<qsizetype>(1, changes.size() / 12))
            for (const int delta : {-3600, -1, 0, 1, 3599})
                zoneDates.push_back(changes[i].atUtc.addSecs(delta));

        for (const char* localeName : locales) {
            // Built anew for each pair of locale and zone, so no text remembered for another pair
            // can hide a mistake.
            const DateAddedFormatter formatter(QLocale(QString::fromLatin1(localeName)), zone);
            for (int pass = 0; pass < 2; ++pass) // the second pass reads the remembered texts
                for (const QDateTime& date : zoneDates)
                    ASSERT_EQ(formatter.format(date), formatter.formatDirectly(date))
                        << localeName << ' ' << zoneName << ' ' << qPrintable(date.toString(Qt::ISODateWithMs));
        }
    }
    EXPECT_TRUE(DateAddedFormatter(QLocale::c(), QTimeZone("Europe/Berlin")).format(QDateTime()).isEmpty());
    EXPECT_EQ(dateAddedText(dates.front()), DateAddedFormatter().formatDirectly(dates.front()));
}

// A lent formatter writes what a new one writes, on the thread after the one that taught it, and is
// not lent again once the user's zone has changed.
TEST(ConversionEquivalence, ALentFormatterWritesWhatANewOneWrites)
{
    const QByteArray savedZone = qgetenv("TZ");
    // qgetenv returns an empty array for an unset variable as well as an empty one, so this flag
    // decides between restoring and unsetting at the end.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    QRandomGenerator random(29);
    std::vector<QDateTime> dates;
    for (int i = 0; i < 300; ++i)
        dates.push_back(QDateTime::fromSecsSinceEpoch(qint64(random.bounded(900000000LL, 1800000000LL)), Qt::UTC));

    DateAddedFormatterShelf shelf;
    qputenv("TZ", "America/New_York");
    QStringList inNewYork;
    for (int thread = 0; thread < 2; ++thread) {
        QStringList texts;
        // The thread is joined at once, so the two borrowers never overlap and the texts can be
        // read here without a lock. The comparison waits until after the join because a failed
        // ASSERT inside the lambda would leave only the lambda.
        std::thread([&] {
            const LentDateAddedFormatter lent(shelf);
            for (const QDateTime& date : dates)
                texts << lent.format(date);
        }).join();
        // The reference names its zone and formats directly, so it depends on neither TZ nor
        // remembered texts.
        const DateAddedFormatter fresh(QLocale::system(), QTimeZone("America/New_York"));
        for (size_t i = 0; i < dates.size(); ++i)
            ASSERT_EQ(texts[qsizetype(i)], fresh.formatDirectly(dates[i])) << thread << ' ' << i;
        inNewYork = texts;
    }

    // The shelf is not told of the change; it has to notice by itself that what it holds belongs
    // to another zone.
    qputenv("TZ", "Asia/Tokyo");
    QStringList inTokyo;
    {
        const LentDateAddedFormatter lent(shelf);
        for (const QDateTime& date : dates)
            inTokyo << lent.format(date);
    }
    const DateAddedFormatter tokyo(QLocale::system(), QTimeZone("Asia/Tokyo"));
    for (size_t i = 0; i < dates.size(); ++i)
        ASSERT_EQ(inTokyo[qsizetype(i)], tokyo.formatDirectly(dates[i])) << i;
    // Shows that these dates can tell the two zones apart, so a formatter left over from New York
    // could not have passed.
    EXPECT_NE(inTokyo, inNewYork);

    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");

    // Formatters that share the days' texts write their own locale's, whichever wrote a day first.
    const QTimeZone berlin("Europe/Berlin");
    const auto englishDays = std::make_shared<SharedDayTexts>(QLocale(QStringLiteral("en_US")));
    const DateAddedFormatter english(QLocale(QStringLiteral("en_US")), berlin, englishDays);
    const DateAddedFormatter alsoEnglish(QLocale(QStringLiteral("en_US")), berlin, englishDays);
    // Deliberately given the day texts made for en_US: it must still write German.
    const DateAddedFormatter german(QLocale(QStringLiteral("de_DE")), berlin, englishDays);
    // All three format a date before the next one comes, so the second English formatter and the
    // German one meet days that the first has already written.
    for (const QDateTime& date : dates) {
        ASSERT_EQ(english.format(date), english.formatDirectly(date));
        ASSERT_EQ(alsoEnglish.format(date), english.formatDirectly(date));
        ASSERT_EQ(german.format(date), german.formatDirectly(date));
    }
}

// The plain time patterns give Qt's own text for every second of the day: the locales' short time
// patterns and a few of our own; the patterns with other fields are left to Qt.
TEST(ConversionEquivalence, PlainTimePatternsWriteWhatTheLocaleWrites)
{
    struct Case {
        QLocale locale;
        QString pattern;
    };
    std::vector<Case> cases;
    const char* locales[] = {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "zh_CN", "ko_KR", "ar_EG", "fa_IR",
                             "hi_IN", "ru_RU", "th_TH", "he_IL", "sv_SE", "es_MX", "pt_BR", "tr_TR", "fi_FI", "da_DK"};
    for (const char* name : locales) {
        const QLocale locale{QString::fromLatin1(name)};
        cases.push_back({locale, locale.timeFormat(QLocale::ShortFormat)});
        cases.push_back({locale, locale.timeFormat(QLocale::LongFormat)});
    }
    // These cover quoted text, doubled quotes inside and outside quotes, a quote left open, runs
    // of three letters and characters beyond ASCII.
    for (const char* pattern : {"HH:mm:ss", "H.mm.ss", "h:m:s", "hhh mmm sss", "'at' HH'h'mm''ss", "''HH''",
                                "HH 'o''clock' m", "'open quote HH", "H\u00a0m \u0434 s"})
        cases.push_back({QLocale::c(), QString::fromUtf8(pattern)});
    int plain = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.pattern.toStdString());
        // An empty result means the pattern is left to Qt, so it is skipped, not failed.
        const std::optional<PlainTimePattern> fast = PlainTimePattern::of(c.locale, c.pattern);
        if (!fast)
            continue;
        ++plain;
        for (int second = 0; second < 86400; ++second) {
            const QTime time = QTime(0, 0).addSecs(second);
            ASSERT_EQ(fast->text(time.hour(), time.minute(), time.second()), c.locale.toString(time, c.pattern));
        }
    }
    // Without this lower bound, a parser that refused every pattern would skip all the comparisons
    // and still pass.
    EXPECT_GE(plain, 20);
    // Left to Qt: an AM/PM field, milliseconds, a zone, a locale with digits of its own.
    for (const char* pattern : {"h:mm AP", "h:mm ap", "HH:mm:ss.zzz", "HH:mm t", "HH:mm x"})
        EXPECT_FALSE(PlainTimePattern::of(QLocale::c(), QString::fromLatin1(pattern))) << pattern;
    // The pattern itself holds only hours and minutes, so the refusal has to come from the locale.
    EXPECT_FALSE(PlainTimePattern::of(QLocale(QStringLiteral("ar_EG")), u"HH:mm"));
}

} // namespace
} // namespace songsieve
