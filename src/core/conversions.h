#pragma once
// Conversions shared by both readers and the table.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

namespace songsieve {

// Integer reading of a text: leading white space, optional sign, decimal digits; 0 without digits;
// clamped to the signed 32-bit range.
int readInt(QStringView text);
int readInt(const char* utf8, size_t length);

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
class DateAddedFormatter {
public:
    DateAddedFormatter(); // the user's locale and time zone
    DateAddedFormatter(const QLocale& locale, const QTimeZone& zone);
    QString format(const QDateTime& date) const;
private:
    QLocale locale_;
    QTimeZone zone_;
    QString pattern_;
};
QString dateAddedText(const QDateTime& date); // with the user's locale and zone

// "yyyy-MM-ddTHH:mm:ssZ" as the library writes it ("Z" means UTC); an invalid QDateTime when it
// does not parse.
QDateTime parseLibraryDate(QStringView text);

// The path of a file URL: scheme and host dropped, percent-escapes decoded as UTF-8. Empty when the
// text is no valid URL with a path.
QString pathOfFileUrl(const QString& url);

} // namespace songsieve
