// SPDX-License-Identifier: MIT
#pragma once
// Conversions shared by both readers and the table.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace songsieve {

// Integer reading of a text: leading white space, optional sign, decimal digits; 0 without digits;
// clamped to the signed 32-bit range.
int readInt(QStringView text);
int readInt(const char* utf8, size_t length);
// The same reading clamped to the signed 64-bit range, for values that outgrow 32 bits: file sizes
// of 2 GiB and more, play counts.
qint64 readInt64(QStringView text);
qint64 readInt64(const char* utf8, size_t length);

// Milliseconds to "m:ss" or "h:mm:ss" (500 ms rounds down, 501 up).
QString SecToTime(qint64 milliseconds);
// "h:mm:ss", "m:ss" or "s" back to whole seconds; empty gives 0.
int TimestringToSec(QStringView text);
// Byte count text to "%.1f MB", the smallest tenth strictly above the size.
QString sizeText(QStringView byteCount);
// 0..100 to 0..5 stars, fraction dropped.
inline int ratingStars(int value) { return value / 20; }

// The short date followed by the short time, in a locale and a time zone. The defaults are the
// user's; tests pass their own.
//
// A formatter remembers the zone's offsets day by day and the texts of the days and times it has
// written, so a long run of dates costs little more than joining two texts; one formatter is for one
// thread at a time.
// A time pattern of plain fields written without the locale's machinery: hours, minutes and seconds
// (h, hh, H, HH, m, mm, s, ss), quoted text and other characters; none for a pattern with any other
// field (AM/PM, milliseconds, a zone) or for a locale whose digits are not ASCII's. Its text is what
// QLocale::toString(QTime, pattern) gives.
class PlainTimePattern {
public:
    static std::optional<PlainTimePattern> of(const QLocale& locale, QStringView pattern);
    QString text(int hour, int minute, int second) const;

private:
    enum Kind : char16_t { Literal, Hour, Hour2, Minute, Minute2, Second, Second2 };
    struct Part {
        Kind kind;
        QString literal;
    };
    std::vector<Part> parts_;
};

// The texts of the local days, as a locale writes them, for formatters on several threads at once.
class SharedDayTexts {
public:
    explicit SharedDayTexts(const QLocale& locale) : locale_(locale) {}
    const QLocale& locale() const { return locale_; }
    std::optional<QString> find(qint64 day) const;
    void add(qint64 day, const QString& text);

private:
    QLocale locale_;
    mutable std::mutex mutex_;
    QHash<qint64, QString> texts_;
};

class DateAddedFormatter {
public:
    DateAddedFormatter(); // the user's locale and time zone
    // With `days`, the days' texts are those of a store shared with other formatters of its locale;
    // else the formatter keeps its own.
    DateAddedFormatter(const QLocale& locale, const QTimeZone& zone, std::shared_ptr<SharedDayTexts> days = nullptr);
    QString format(const QDateTime& date) const;
    // The same text by the plain way: the date converted to the zone, then formatted whole.
    QString formatDirectly(const QDateTime& date) const;
    bool isFor(const QLocale& locale, const QTimeZone& zone) const { return locale_ == locale && zone_ == zone; }

private:
    // The zone's offset in seconds at the moment, when its whole UTC day has that offset.
    std::optional<int> offsetAt(qint64 utcMs) const;

    QLocale locale_;
    QTimeZone zone_;
    QString pattern_;
    QString datePattern_;
    QString timePattern_;
    bool split_ = false;       // the date and the time can be formatted apart and joined
    bool timeBySecond_ = false; // the time text shows seconds or milliseconds
    std::optional<PlainTimePattern> plainTime_; // the time written without the locale's machinery
    mutable QHash<int, std::vector<qint64>> yearChanges_; // UTC ms of the zone's changes, by year
    mutable QHash<qint64, int> dayOffsets_;               // by UTC day
    std::shared_ptr<SharedDayTexts> days_;
    mutable QHash<qint64, QString> ownDays_; // the days' texts this formatter has used, from days_
    mutable QHash<int, QString> timeTexts_;
};
QString dateAddedText(const QDateTime& date); // with the user's locale and zone

// Formatters with the user's locale and zone, lent to threads that each live for a short part of a
// long job (the reader's builders, one for each piece of a library) and given back, so that what one
// has learnt (each day's text, the zone's changes) serves the next instead of being learnt again:
// a new formatter writes nearly every date the long way. The shelf lives as long as the job.
class DateAddedFormatterShelf {
public:
    // One with the user's locale and zone as they are now.
    std::unique_ptr<DateAddedFormatter> take();
    void giveBack(std::unique_ptr<DateAddedFormatter> formatter);

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<DateAddedFormatter>> formatters_;
    std::shared_ptr<SharedDayTexts> days_; // shared by the formatters of its locale
};

// A formatter from a shelf for as long as this lives.
class LentDateAddedFormatter {
public:
    explicit LentDateAddedFormatter(DateAddedFormatterShelf& shelf) : shelf_(shelf), formatter_(shelf.take()) {}
    ~LentDateAddedFormatter() { shelf_.giveBack(std::move(formatter_)); }
    LentDateAddedFormatter(const LentDateAddedFormatter&) = delete;
    LentDateAddedFormatter& operator=(const LentDateAddedFormatter&) = delete;
    QString format(const QDateTime& date) const { return formatter_->format(date); }

private:
    DateAddedFormatterShelf& shelf_;
    std::unique_ptr<DateAddedFormatter> formatter_;
};

// "yyyy-MM-ddTHH:mm:ssZ" as the library writes it ("Z" means UTC); an invalid QDateTime when it
// does not parse.
QDateTime parseLibraryDate(QStringView text);

// File names are bytes. A path is held as a QString: bytes that form valid UTF-8 as their characters,
// and each byte that does not (0x80 to 0xFF) as the lone surrogate U+DC80 + (byte - 0x80), so that the
// exact bytes come back. Valid UTF-8 can never decode to a lone surrogate, so no two byte strings give
// the same QString.
QString fileNameFromBytes(QByteArrayView bytes);
// The length of the valid UTF-8 sequence at p (its first byte at least 0x80, `left` bytes there), or
// 0 when it is none: overlong forms, surrogates and values past U+10FFFF are none. Sets `value`.
int utf8SequenceAt(const unsigned char* p, qsizetype left, char32_t* value);
// The bytes a path names, for the file system: the inverse of fileNameFromBytes. Never hand a path to
// QFile::encodeName, QFileInfo or QFile when it may hold such bytes: they would name another file.
QByteArray fileNameBytes(QStringView path);
// A path for display: each byte that is no UTF-8 shown as U+FFFD. The same text when there is none.
QString displayFileName(const QString& path);

// The path of a file URL by a strict parse (the library file's address): scheme and host dropped,
// percent-escapes decoded to bytes as pathOfLocation decodes them. Empty when the text is no valid URL
// with a path.
QString pathOfFileUrl(const QString& url);

// The path a track's location names, as both readers and the iTunes stand-in take it: the path of the
// URL, its percent-escapes decoded to bytes, held as fileNameFromBytes holds them. A text that the
// strict parse refuses but the tolerant one reads (a space as it is, a character outside URLs) gives
// the path the tolerant parse reads. None when the text is no URL even then.
std::optional<QString> pathOfLocation(QStringView location);

// The path of a plain file URL ("file://" or "file://localhost", then a path of URL characters and
// percent-escapes), decoded as pathOfLocation decodes it, without a parse. None for any other text,
// valid or not: the caller then asks QUrl.
std::optional<QString> plainFileUrlPath(QStringView url);

} // namespace songsieve
