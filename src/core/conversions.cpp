#include "core/conversions.h"

#include <QUrl>
#include <cmath>
#include <limits>

namespace songsieve {

namespace {

template <typename CharAt>
int readIntImpl(qsizetype length, CharAt at)
{
    qsizetype i = 0;
    while (i < length) {
        const char16_t c = at(i);
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
            ++i;
        else
            break;
    }
    bool negative = false;
    if (i < length && (at(i) == u'+' || at(i) == u'-')) {
        negative = at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min()) : qint64(std::numeric_limits<int>::max());
    for (; i < length; ++i) {
        const char16_t c = at(i);
        if (c < u'0' || c > u'9')
            break;
        if (value < limit) {
            value = value * 10 + (c - u'0');
            if (value > limit)
                value = limit;
        }
    }
    return int(negative ? -value : value);
}

} // namespace

int readInt(QStringView text)
{
    return readIntImpl(text.size(), [&](qsizetype i) { return char16_t(text[i].unicode()); });
}

int readInt(const char* utf8, size_t length)
{
    return readIntImpl(qsizetype(length), [&](qsizetype i) { return char16_t(static_cast<unsigned char>(utf8[i])); });
}

QString SecToTime(qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 > 500)
        seconds += 1;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - hours * 60;
    const qint64 secs = seconds - hours * 3600 - minutes * 60;
    if (seconds < 3600)
        return QString::asprintf("%.1lld:%.2lld", minutes, secs);
    return QString::asprintf("%.1lld:%.2lld:%.2lld", hours, minutes, secs);
}

int TimestringToSec(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // Fields from the end: seconds, minutes, hours.
    qint64 fields[3] = {0, 0, 0};
    int field = 0;
    qsizetype end = text.size();
    for (qsizetype i = text.size() - 1; i >= -1 && field < 3; --i) {
        if (i < 0 || text[i] == u':') {
            fields[field++] = readInt(text.mid(i + 1, end - i - 1));
            end = i;
        }
    }
    const qint64 total = fields[0] + 60 * fields[1] + 3600 * fields[2];
    if (total > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (total < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(total);
}

QString sizeText(QStringView byteCount)
{
    const double megabytes = double(readInt(byteCount)) * 9.5367431640625e-07;
    const double value = std::floor(megabytes * 10 + 1.0) / 10;
    return QString::asprintf("%.1f MB", value); // the C locale: a point, whatever the user's locale
}

DateAddedFormatter::DateAddedFormatter() : DateAddedFormatter(QLocale::system(), QTimeZone::systemTimeZone()) {}

DateAddedFormatter::DateAddedFormatter(const QLocale& locale, const QTimeZone& zone)
    : locale_(locale), zone_(zone),
      pattern_(locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat))
{
}

QString DateAddedFormatter::format(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return locale_.toString(date.toTimeZone(zone_), pattern_);
}

QString dateAddedText(const QDateTime& date)
{
    thread_local const DateAddedFormatter formatter;
    return formatter.format(date);
}

QDateTime parseLibraryDate(QStringView text)
{
    // The library's form: yyyy-MM-ddTHH:mm:ssZ, "Z" (UTC) or a numeric offset standing for the zone.
    auto digits = [&](qsizetype from, qsizetype count, int& out) {
        if (from + count > text.size())
            return false;
        int v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c.unicode() - u'0');
        }
        out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !digits(0, 4, year) || text[4] != u'-' || !digits(5, 2, month) || text[7] != u'-' ||
        !digits(8, 2, day) || text[10] != u'T' || !digits(11, 2, hour) || text[13] != u':' || !digits(14, 2, minute) ||
        text[16] != u':' || !digits(17, 2, second))
        return {};
    int offsetSeconds = 0;
    QStringView zone = text.mid(19);
    if (zone == u"Z") {
        offsetSeconds = 0;
    } else if ((zone.size() == 5 || (zone.size() == 6 && zone[3] == u':')) && (zone[0] == u'+' || zone[0] == u'-')) {
        // +hhmm, or +hh:mm
        int hh, mm;
        if (!digits(20, 2, hh) || !digits(zone.size() == 5 ? 22 : 23, 2, mm) || hh > 23 || mm > 59)
            return {};
        offsetSeconds = (hh * 3600 + mm * 60) * (zone[0] == u'-' ? -1 : 1);
    } else {
        return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString pathOfFileUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    return parsed.path(QUrl::FullyDecoded);
}

} // namespace songsieve
