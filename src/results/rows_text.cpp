// SPDX-License-Identifier: MIT
#include "results/rows_text.h"

#include "results/html_report.h"

#include "core/parallel.h"
#include "core/prefetch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <type_traits>

namespace songsieve {

// Turns track records into TSV, CSV, JSON or HTML text. formatRowsInPieces hands HTML over whole
// to htmlReport; for the other formats it cuts the list into ranges, and appendRows writes each
// range with the header or brackets only at the ends of the list. Values pass through outputText
// and are then escaped per format, while JSON also consults the schema to choose between bare
// literals and strings. formatRows joins the same pieces, so both entry points give identical
// bytes.
const std::vector<OutputKey>& outputSchema()
{
    static const std::vector<OutputKey> schema = {
        {"checkbox", JsonType::Boolean, "marked for removal"},
        {"name", JsonType::String, "track name"},
        {"artist", JsonType::String, "artist"},
        {"album", JsonType::String, "album"},
        {"time", JsonType::String, "duration for display, m:ss or h:mm:ss"},
        {"timev", JsonType::Integer, "duration in whole seconds"},
        {"bitrate", JsonType::Integer, "bit rate in kbit/s"},
        {"size", JsonType::Integer, "file size in bytes"},
        {"sizestring", JsonType::String, "file size for display, \"12.3 MB\""},
        {"rating", JsonType::Integer, "stars, 0 to 5"},
        {"playcount", JsonType::Integer, "play count"},
        {"pid", JsonType::String, "iTunes persistent ID, hexadecimal digits"},
        {"gid", JsonType::Integer, "duplicate group, numbered from 1 in output order"},
        {"showid", JsonType::Integer, "the group's row shading, 0 or 1"},
        {"location", JsonType::String, "the file's full path (\"msng\" when iTunes knows no file)"},
        {"dateaddedv", JsonType::Date, "date added, ISO 8601 in UTC: \"2009-12-01T05:58:18Z\""},
        {"dateadded", JsonType::String, "date added for display, in the user's locale"},
        {"hasartwork", JsonType::Boolean, "the track has artwork"},
        {"isdead", JsonType::Boolean, "the track's file is missing"},
    };
    return schema;
}

QString outputText(const TrackValue& value)
{
    struct Visitor {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(const QString& s) const { return s; }
        QString operator()(int i) const { return QString::number(i); }
        QString operator()(bool b) const { return b ? QStringLiteral("1") : QStringLiteral("0"); }
        QString operator()(const QDateTime& d) const
        {
            // The conversion to UTC comes first, as ISODate writes the time in the date's own
            // zone: 06:58:18 at one hour ahead of UTC becomes 05:58:18Z. An invalid date gives an
            // empty text.
            return d.isValid() ? d.toUTC().toString(Qt::ISODate) : QString();
        }
    };
    return std::visit(Visitor{}, value);
}

namespace {

// A field of a tab-separated line, appended: backslash, tab and line breaks written as escapes.
void appendTsvField(QString& out, QStringView text)
{
    // Most fields hold none of them: one look at each unit, then the text as it is.
    qsizetype plainUpTo = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'\t' || u == u'\n' || u == u'\r')
            break;
        ++plainUpTo;
    }
    out += text.first(plainUpTo);
    for (const QChar c : text.sliced(plainUpTo)) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1StringView("\\\\"); break;
        case u'\t': out += QLatin1StringView("\\t"); break;
        case u'\n': out += QLatin1StringView("\\n"); break;
        case u'\r': out += QLatin1StringView("\\r"); break;
        default: out += c;
        }
    }
}

// A field of a comma-separated line, appended, quoted when it must be.
void appendCsvField(QString& out, QStringView text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r'))) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

// A value's output text (as outputText writes it) appended as a field: texts as the record holds
// them, numbers and booleans written straight in.
struct OutputTextAppender {
    QString& out;
    void (*appendField)(QString&, QStringView);
    void operator()(const QString& text) const { appendField(out, text); }
    void operator()(int number) const
    {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d", number);
        out += QLatin1StringView(digits, n);
    }
    void operator()(bool flag) const { out += flag ? QLatin1Char('1') : QLatin1Char('0'); }
    void operator()(const QDateTime& date) const { appendField(out, outputText(date)); }
    void operator()(std::monostate) const {}
};

QString jsonString(const QString& text)
{
    // A one-element array serialises the string with JSON's escaping; take the element back out.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the first and last byte, the array's brackets: ["a"] is five bytes, and the three from
    // index 1 are "a" with its quotes.
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

// A decimal integer, as a JSON number (no "+", no leading zeros); null for an empty text or one that
// is not a whole number.
QString jsonInteger(const QString& text)
{
    // The sign is split off so that the rest can be checked as digits and read unsigned. A lone
    // sign leaves no digits and gives null.
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'-' || digits.front() == u'+')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return QStringLiteral("null");
    // Admits ASCII digits only, so a space, a decimal point or a second sign gives null.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return QStringLiteral("null");
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok);
    // Digits too large for 64 unsigned bits give null rather than a wrong number.
    if (!ok)
        return QStringLiteral("null");
    // Printing the parsed number drops leading zeros: "+007" gives 7 and "-12" gives -12. Zero is
    // handled apart so that "-0" gives 0.
    return magnitude == 0 ? QStringLiteral("0") : (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude);
}

// Writes the value as its schema type when the stored type allows it. A mismatch leaves the switch
// and is written as a string, so a text "1" under a Boolean key comes out quoted; the JSON stays
// well-formed, but the type then differs from the schema.
QString jsonValue(const TrackValue& value, JsonType type)
{
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("null");
    switch (type) {
    case JsonType::Boolean:
        if (const bool* b = std::get_if<bool>(&value))
            return *b ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case JsonType::Integer:
        if (const int* i = std::get_if<int>(&value))
            return QString::number(*i);
        // Integers may be stored as text; these go through jsonInteger, which gives null for
        // anything but a whole number.
        if (const QString* s = std::get_if<QString>(&value))
            return jsonInteger(*s);
        break;
    case JsonType::Date:
        if (const QDateTime* d = std::get_if<QDateTime>(&value))
            return d->isValid() ? jsonString(outputText(value)) : QStringLiteral("null");
        break;
    case JsonType::String:
        break;
    }
    return jsonString(outputText(value));
}

} // namespace

namespace {

// The rows given to the writer at a time.
constexpr size_t kRowsPerPiece = 2000;

// Asks for the texts of a row's columns.
void prefetchTexts(const TrackRecord& row, const std::vector<std::optional<RecordKey>>& columns)
{
    for (const std::optional<RecordKey>& column : columns)
        if (column)
            row.visitValue(*column, [](const auto& value) {
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
                    prefetchText(value);
            });
}

// Appends the text of rows [from, to) to `out`: with the header (or the array's opening) before the
// first row of the list and the array's closing after its last, so that the pieces of a list,
// appended in turn, are the text of the whole list.
void appendRows(QString& out, const TrackList& rows, size_t from, size_t to, RowsFormat format,
                const std::vector<QString>& keys, const std::vector<OutputKey>& schema)
{
    // Each column's key found once, not once a row.
    std::vector<std::optional<RecordKey>> columns;
    for (const QString& key : keys)
        columns.push_back(recordKeyNamed(key));
    if (format == RowsFormat::Json) {
        if (from == 0)
            out += QLatin1Char('[');
        for (size_t i = from; i < to; ++i) {
            out += i == 0 ? QStringLiteral("\n  {") : QStringLiteral(",\n  {");
            bool firstKey = true;
            for (const OutputKey& k : schema) {
                if (!firstKey)
                    out += QStringLiteral(", ");
                firstKey = false;
                const QString key = QString::fromLatin1(k.key);
                out += jsonString(key) + QStringLiteral(": ") + jsonValue(rows[i]->value(key), k.type);
            }
            out += QLatin1Char('}');
        }
        if (to == rows.size())
            out += rows.empty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
        return;
    }

    const QChar separator = format == RowsFormat::Tsv ? QLatin1Char('\t') : QLatin1Char(',');
    const auto appendField = format == RowsFormat::Tsv ? appendTsvField : appendCsvField;
    if (from == 0) {
        for (size_t c = 0; c < keys.size(); ++c) {
            if (c > 0)
                out += separator;
            appendField(out, keys[c]);
        }
        out += QLatin1Char('\n');
    }
    for (size_t i = from; i < to; ++i) {
        // The rows lie all over memory: a row is fetched a few rows ahead, and its texts, reached
        // through it, a little later, so that neither is waited for when its turn comes.
        if (i + kRecordsAhead < to)
            prefetchRecord(*rows[i + kRecordsAhead]);
        if (i + kTextsAhead < to)
            prefetchTexts(*rows[i + kTextsAhead], columns);
        const TrackRecord& row = *rows[i];
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += separator;
            if (columns[c])
                row.visitValue(*columns[c], OutputTextAppender{out, appendField});
        }
        out += QLatin1Char('\n');
    }
}

} // namespace

void formatRowsInPieces(const TrackList& rows, RowsFormat format, bool withVersion,
                        const std::function<void(const QByteArray&)>& write)
{
    if (format == RowsFormat::Html) {
        write(htmlReport(rows, withVersion));
        return;
    }
    std::vector<QString> keys = recordKeysForOutput();
    std::vector<OutputKey> schema = outputSchema();
    if (withVersion) {
        keys.push_back(QStringLiteral("version"));
        schema.push_back({"version", JsonType::String, "the version the title names"});
    }
    // A round of pieces is made side by side (the rows are only read), then written in order.
    const size_t pieces = std::max<size_t>(1, (rows.size() + kRowsPerPiece - 1) / kRowsPerPiece);
    const size_t perRound = std::max(1u, workerThreads());
    std::vector<QByteArray> texts(std::min(pieces, perRound));
    for (size_t first = 0; first < pieces; first += perRound) {
        const size_t count = std::min(perRound, pieces - first);
        inParallel(count, unsigned(count), [&](size_t begin, size_t end) {
            QString text;
            for (size_t k = begin; k < end; ++k) {
                const size_t from = (first + k) * kRowsPerPiece;
                text.clear();
                appendRows(text, rows, from, std::min(rows.size(), from + kRowsPerPiece), format, keys, schema);
                texts[k] = text.toUtf8();
            }
        });
        for (size_t k = 0; k < count; ++k)
            write(texts[k]);
    }
}

QByteArray formatRows(const TrackList& rows, RowsFormat format, bool withVersion)
{
    QByteArray out;
    formatRowsInPieces(rows, format, withVersion, [&out](const QByteArray& piece) { out += piece; });
    return out;
}

} // namespace songsieve
