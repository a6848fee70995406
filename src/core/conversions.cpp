// SPDX-License-Identifier: MIT
#include "core/conversions.h"

#include <QUrl>
#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <type_traits>

namespace songsieve {

namespace {

// The magnitude is gathered unsigned, so the limit of either sign is reached without overflow, and
// the digits after it are still read (they change nothing).
template <typename Int, typename CharAt>
Int readIntImpl(qsizetype length, CharAt at)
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
    using Magnitude = std::make_unsigned_t<Int>;
    const Magnitude limit = negative ? Magnitude(std::numeric_limits<Int>::max()) + 1u
                                     : Magnitude(std::numeric_limits<Int>::max());
    Magnitude value = 0;
    for (; i < length; ++i) {
        const char16_t c = at(i);
        if (c < u'0' || c > u'9')
            break;
        const Magnitude digit = Magnitude(c - u'0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative)
        return Int(value);
    return value == limit ? std::numeric_limits<Int>::min() : -Int(value);
}

} // namespace

int readInt(QStringView text)
{
    return readIntImpl<int>(text.size(), [&](qsizetype i) { return char16_t(text[i].unicode()); });
}

int readInt(const char* utf8, size_t length)
{
    return readIntImpl<int>(qsizetype(length), [&](qsizetype i) { return char16_t(static_cast<unsigned char>(utf8[i])); });
}

qint64 readInt64(QStringView text)
{
    return readIntImpl<qint64>(text.size(), [&](qsizetype i) { return char16_t(text[i].unicode()); });
}

qint64 readInt64(const char* utf8, size_t length)
{
    return readIntImpl<qint64>(qsizetype(length), [&](qsizetype i) { return char16_t(static_cast<unsigned char>(utf8[i])); });
}

namespace {

// The decimal digits of a value, at least `minDigits` of them, after a minus sign when negative: what
// printf's "%.Nlld" writes.
void appendNumber(QChar*& out, qint64 value, int minDigits)
{
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    if (value < 0)
        *out++ = u'-';
    char16_t digits[20];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = n; i < minDigits; ++i)
        *out++ = u'0';
    while (n > 0)
        *out++ = digits[--n];
}

} // namespace

QString SecToTime(qint64 ms)
{
    qint64 seconds = ms / 1000;
    if (ms % 1000 > 500)
        seconds += 1;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - hours * 60;
    const qint64 secs = seconds - hours * 3600 - minutes * 60;
    // "m:ss" below an hour, "h:mm:ss" from an hour on; at most three signed 20-digit fields.
    QChar buffer[3 * 21 + 2];
    QChar* out = buffer;
    if (seconds < 3600) {
        appendNumber(out, minutes, 1);
        *out++ = u':';
        appendNumber(out, secs, 2);
    } else {
        appendNumber(out, hours, 1);
        *out++ = u':';
        appendNumber(out, minutes, 2);
        *out++ = u':';
        appendNumber(out, secs, 2);
    }
    return QString(buffer, out - buffer);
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
    const double megabytes = double(readInt64(byteCount)) * 9.5367431640625e-07;
    const double tenths = std::floor(megabytes * 10 + 1.0);
    // A whole number of tenths, below 10^14 in magnitude for any 64-bit count: written as its digits
    // with a point before the last one ("%.1f" in the C locale: a point, whatever the user's locale).
    const qint64 k = qint64(tenths);
    QChar buffer[32];
    QChar* out = buffer;
    if (k < 0)
        *out++ = u'-';
    const qint64 magnitude = k < 0 ? -k : k;
    appendNumber(out, magnitude / 10, 1);
    *out++ = u'.';
    *out++ = QChar(char16_t(u'0' + magnitude % 10));
    *out++ = u' ';
    *out++ = u'M';
    *out++ = u'B';
    return QString(buffer, out - buffer);
}

namespace {

// Whether a date-time pattern uses any of the field letters outside its quoted literals.
bool usesFields(QStringView pattern, QStringView letters)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && letters.contains(c))
            return true;
    }
    return false;
}

constexpr qint64 kMsPerDay = 86400000;
// The span in which the offsets are looked up year by year; other dates take the plain way.
constexpr int kFirstCachedYear = 1900;
constexpr int kLastCachedYear = 2199;
// Upper bounds of the remembered texts (a library has a few thousand distinct days).
constexpr qsizetype kMaxDayTexts = 50000;
constexpr qsizetype kMaxTimeTexts = 100000;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The proleptic Gregorian year of a day counted from 1970-01-01.
qint64 yearOfDay(qint64 days)
{
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // from March
    return yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0);
}

} // namespace

std::optional<PlainTimePattern> PlainTimePattern::of(const QLocale& locale, QStringView pattern)
{
    if (locale.zeroDigit() != QLatin1String("0"))
        return std::nullopt;
    PlainTimePattern plain;
    auto literal = [&](QStringView text) {
        if (plain.parts_.empty() || plain.parts_.back().kind != Literal)
            plain.parts_.push_back(Part{Literal, QString()});
        plain.parts_.back().literal += text;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // '' is a quote; else the text up to the next lone quote (or the end), '' inside it a quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                literal(u"'");
                i += 2;
                continue;
            }
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        literal(u"'");
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(pattern.sliced(i, 1));
                ++i;
            }
            continue;
        }
        const char16_t u = c.unicode();
        if (u == u'h' || u == u'H' || u == u'm' || u == u's') {
            // A field takes at most two of its letters; a third begins the next field.
            const bool two = i + 1 < pattern.size() && pattern[i + 1] == c;
            const Kind kind = u == u'm' ? (two ? Minute2 : Minute) : u == u's' ? (two ? Second2 : Second) : (two ? Hour2 : Hour);
            plain.parts_.push_back(Part{kind, QString()});
            i += two ? 2 : 1;
            continue;
        }
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
            return std::nullopt; // a field of another kind (AP, z, t, ...), or a letter of a date
        literal(pattern.sliced(i, 1));
        ++i;
    }
    return plain;
}

QString PlainTimePattern::text(int hour, int minute, int second) const
{
    QString out;
    out.reserve(16);
    auto number = [&](int value, bool two) {
        if (two || value >= 10)
            out += QChar(char16_t(u'0' + value / 10));
        out += QChar(char16_t(u'0' + value % 10));
    };
    for (const Part& part : parts_) {
        switch (part.kind) {
        case Literal: out += part.literal; break;
        case Hour: number(hour, false); break;
        case Hour2: number(hour, true); break;
        case Minute: number(minute, false); break;
        case Minute2: number(minute, true); break;
        case Second: number(second, false); break;
        case Second2: number(second, true); break;
        }
    }
    return out;
}

DateAddedFormatter::DateAddedFormatter() : DateAddedFormatter(QLocale::system(), QTimeZone::systemTimeZone()) {}

std::optional<QString> SharedDayTexts::find(qint64 day) const
{
    std::lock_guard lock(mutex_);
    const auto it = texts_.constFind(day);
    if (it == texts_.constEnd())
        return std::nullopt;
    return *it;
}

void SharedDayTexts::add(qint64 day, const QString& text)
{
    std::lock_guard lock(mutex_);
    if (texts_.size() >= kMaxDayTexts)
        texts_.clear();
    texts_.insert(day, text);
}

DateAddedFormatter::DateAddedFormatter(const QLocale& locale, const QTimeZone& zone, std::shared_ptr<SharedDayTexts> days)
    : locale_(locale), zone_(zone), datePattern_(locale.dateFormat(QLocale::ShortFormat)),
      timePattern_(locale.timeFormat(QLocale::ShortFormat)),
      days_(days && days->locale() == locale ? std::move(days) : std::make_shared<SharedDayTexts>(locale))
{
    pattern_ = datePattern_ + QLatin1Char(' ') + timePattern_;
    // Formatted apart when the date part shows only the date and the time part only the time; a
    // zone name ("t") needs the whole date-time.
    split_ = zone_.isValid() && zone_.hasTransitions() && !usesFields(datePattern_, u"hHmszaApt") &&
             !usesFields(timePattern_, u"dMyt");
    timeBySecond_ = usesFields(timePattern_, u"sz");
    plainTime_ = PlainTimePattern::of(locale_, timePattern_);
}

QString DateAddedFormatter::formatDirectly(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return locale_.toString(date.toTimeZone(zone_), pattern_);
}

std::optional<int> DateAddedFormatter::offsetAt(qint64 utcMs) const
{
    const qint64 utcDay = floorDiv(utcMs, kMsPerDay);
    auto known = dayOffsets_.constFind(utcDay);
    if (known != dayOffsets_.constEnd())
        return *known;

    const qint64 utcYear = yearOfDay(utcDay);
    if (utcYear < kFirstCachedYear || utcYear > kLastCachedYear)
        return std::nullopt;
    const int year = int(utcYear);
    auto it = yearChanges_.find(year);
    if (it == yearChanges_.end()) {
        const QDateTime start(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime end = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(-1);
        std::vector<qint64> changes;
        for (const QTimeZone::OffsetData& t : zone_.transitions(start, end))
            changes.push_back(t.atUtc.toMSecsSinceEpoch());
        std::sort(changes.begin(), changes.end());
        it = yearChanges_.insert(year, std::move(changes));
    }
    // A UTC day keeps one offset when the zone lists no change in it and its first and last
    // moments have the same offset; such a day's offset is remembered. Other days take the plain way.
    const qint64 dayStart = utcDay * kMsPerDay;
    const qint64 dayEnd = dayStart + kMsPerDay - 1;
    const auto change = std::lower_bound(it->begin(), it->end(), dayStart);
    if (change != it->end() && *change <= dayEnd)
        return std::nullopt;
    const int offset = zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(dayStart, Qt::UTC));
    if (zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(dayEnd, Qt::UTC)) != offset)
        return std::nullopt;
    if (dayOffsets_.size() >= kMaxDayTexts)
        dayOffsets_.clear();
    dayOffsets_.insert(utcDay, offset);
    return offset;
}

QString DateAddedFormatter::format(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    if (!split_)
        return formatDirectly(date);
    const qint64 utcMs = date.toMSecsSinceEpoch();
    const std::optional<int> offset = offsetAt(utcMs);
    if (!offset)
        return formatDirectly(date);

    // The wall-clock day and time in the zone.
    const qint64 localMs = utcMs + qint64(*offset) * 1000;
    const qint64 day = floorDiv(localMs, kMsPerDay);
    const int msOfDay = int(localMs - day * kMsPerDay);

    // The formatter's own copy of the day's text first: the shared store is asked once a day, so
    // that the formatters on other threads and this one do not take turns with its lock, and the
    // text is read in place, its count of owners left alone.
    auto own = ownDays_.constFind(day);
    if (own == ownDays_.constEnd()) {
        QString text;
        if (std::optional<QString> known = days_->find(day)) {
            text = *std::move(known);
        } else {
            text = locale_.toString(QDate(1970, 1, 1).addDays(day), datePattern_);
            days_->add(day, text);
        }
        if (ownDays_.size() >= kMaxDayTexts)
            ownDays_.clear();
        own = ownDays_.insert(day, std::move(text));
    }
    const QStringView dayText = *own;
    const int timeKey = timeBySecond_ ? msOfDay : msOfDay / 60000;
    const QTime localTime = QTime::fromMSecsSinceStartOfDay(timeBySecond_ ? msOfDay : timeKey * 60000);
    QString timeText;
    if (plainTime_ && localTime.msec() == 0) {
        // Written straight away: quicker than a look-up, and nothing to keep (a time with seconds
        // has 86,400 texts).
        timeText = plainTime_->text(localTime.hour(), localTime.minute(), localTime.second());
    } else {
        auto known = timeTexts_.constFind(timeKey);
        if (known == timeTexts_.constEnd()) {
            if (timeTexts_.size() >= kMaxTimeTexts)
                timeTexts_.clear();
            // The locale's own way asks the system's locale for each text (a lock and a query).
            known = timeTexts_.insert(timeKey, locale_.toString(localTime, timePattern_));
        }
        timeText = *known;
    }

    QString text;
    text.reserve(dayText.size() + 1 + timeText.size());
    text += dayText;
    text += QLatin1Char(' ');
    text += timeText;
    return text;
}

QString dateAddedText(const QDateTime& date)
{
    thread_local const DateAddedFormatter formatter;
    return formatter.format(date);
}

std::unique_ptr<DateAddedFormatter> DateAddedFormatterShelf::take()
{
    const QLocale locale = QLocale::system();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::shared_ptr<SharedDayTexts> days;
    {
        std::lock_guard lock(mutex_);
        // One of another locale or zone (the user has changed them since it was made) is of no use.
        while (!formatters_.empty()) {
            std::unique_ptr<DateAddedFormatter> kept = std::move(formatters_.back());
            formatters_.pop_back();
            if (kept->isFor(locale, zone))
                return kept;
        }
        if (!days_ || days_->locale() != locale)
            days_ = std::make_shared<SharedDayTexts>(locale);
        days = days_;
    }
    return std::make_unique<DateAddedFormatter>(locale, zone, std::move(days));
}

void DateAddedFormatterShelf::giveBack(std::unique_ptr<DateAddedFormatter> formatter)
{
    std::lock_guard lock(mutex_);
    formatters_.push_back(std::move(formatter));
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

namespace {

// The characters a URL path holds as they are: unreserved, sub-delimiters, ":", "@" and "/".
constexpr bool isPlainPathChar(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~':
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=':
    case u':': case u'@': case u'/':
        return true;
    default:
        return false;
    }
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> plainFileUrlPath(QStringView url)
{
    constexpr QStringView scheme = u"file://";
    if (!url.startsWith(scheme))
        return std::nullopt;
    QStringView rest = url.mid(scheme.size());
    if (rest.startsWith(u"localhost/"))
        rest = rest.mid(9);
    if (!rest.startsWith(u'/'))
        return std::nullopt;

    bool escaped = false;
    for (const QChar c : rest) {
        if (c == u'%') {
            escaped = true;
        } else if (!isPlainPathChar(c.unicode())) {
            return std::nullopt;
        }
    }
    if (!escaped)
        return rest.toString();

    QByteArray bytes;
    bytes.reserve(rest.size());
    bool wide = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        if (c != u'%') {
            bytes.append(char(c));
            continue;
        }
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1].unicode()) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2].unicode()) : -1;
        if (low < 0)
            return std::nullopt;
        const int byte = high * 16 + low;
        // Control characters and DEL decode in ways of their own: left to QUrl.
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
        wide = wide || byte >= 0x80;
        bytes.append(char(byte));
        i += 2;
    }
    if (wide)
        return fileNameFromBytes(bytes);
    return QString::fromLatin1(bytes);
}

namespace {

// The path of a parsed URL, its escapes decoded to bytes. QUrl decodes them as UTF-8, which loses the
// bytes that are none; only then are they taken from the encoded form.
QString decodedPath(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.contains(QChar(QChar::ReplacementCharacter)))
        return path;
    return fileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

QString pathOfFileUrl(const QString& url)
{
    if (auto plain = plainFileUrlPath(url))
        return *std::move(plain);
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    return decodedPath(parsed);
}

std::optional<QString> pathOfLocation(QStringView location)
{
    if (auto plain = plainFileUrlPath(location))
        return plain;
    const QString text = location.toString();
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        url.setUrl(text, QUrl::TolerantMode);
        if (!url.isValid())
            return std::nullopt;
    }
    return decodedPath(url);
}

namespace {

constexpr char16_t kEscapedByteBase = 0xDC00; // + a byte from 0x80 to 0xFF

// Whether the unit at i is a byte held as a lone surrogate (and not the second half of a pair).
bool isEscapedByte(QStringView path, qsizetype i)
{
    const char16_t c = path[i].unicode();
    return c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF && (i == 0 || !path[i - 1].isHighSurrogate());
}

} // namespace

int utf8SequenceAt(const unsigned char* p, qsizetype left, char32_t* value)
{
    const unsigned char b = p[0];
    int length;
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *value = cp;
    return length;
}

QString fileNameFromBytes(QByteArrayView bytes)
{
    if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
        return QString::fromUtf8(bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            out += QChar(char16_t(p[i]));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = utf8SequenceAt(p + i, n - i, &cp);
        if (length == 0) {
            out += QChar(char16_t(kEscapedByteBase + p[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += length;
    }
    return out;
}

QByteArray fileNameBytes(QStringView path)
{
    qsizetype from = 0;
    QByteArray out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscapedByte(path, i))
            continue;
        out += path.mid(from, i - from).toUtf8();
        out += char(path[i].unicode() - kEscapedByteBase);
        from = i + 1;
    }
    if (from == 0)
        return path.toUtf8();
    out += path.mid(from).toUtf8();
    return out;
}

QString displayFileName(const QString& path)
{
    QString shown = path;
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isEscapedByte(path, i))
            shown[i] = QChar(QChar::ReplacementCharacter);
    return shown;
}

} // namespace songsieve
