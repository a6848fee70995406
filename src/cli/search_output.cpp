#include "cli/search_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace songsieve::cli {

std::optional<OutputFormat> outputFormatFromName(const QString& name)
{
    if (name == QLatin1String("tsv"))
        return OutputFormat::Tsv;
    if (name == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    return std::nullopt;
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
            return d.isValid() ? d.toUTC().toString(Qt::ISODate) : QString();
        }
    };
    return std::visit(Visitor{}, value);
}

namespace {

// A field of a tab-separated line: backslash, tab and line breaks written as escapes.
QString tsvField(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

// A field of a comma-separated line, quoted when it must be.
QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString jsonString(const QString& text)
{
    // A one-element array serialises the string with JSON's escaping; take the element back out.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

QString jsonValue(const TrackValue& value)
{
    if (std::holds_alternative<int>(value) || std::holds_alternative<bool>(value))
        return outputText(value);
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("null");
    return jsonString(outputText(value));
}

} // namespace

QByteArray formatRows(const TrackList& rows, OutputFormat format)
{
    const auto& keys = recordKeysForOutput();
    QString out;
    if (format == OutputFormat::Json) {
        out += QLatin1Char('[');
        bool firstRow = true;
        for (const auto& row : rows) {
            out += firstRow ? QStringLiteral("\n  {") : QStringLiteral(",\n  {");
            firstRow = false;
            bool firstKey = true;
            for (const auto& key : keys) {
                if (!firstKey)
                    out += QStringLiteral(", ");
                firstKey = false;
                out += jsonString(key) + QStringLiteral(": ") + jsonValue(row->value(key));
            }
            out += QLatin1Char('}');
        }
        out += rows.empty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
        return out.toUtf8();
    }

    const QChar separator = format == OutputFormat::Tsv ? QLatin1Char('\t') : QLatin1Char(',');
    auto field = [&](const QString& text) { return format == OutputFormat::Tsv ? tsvField(text) : csvField(text); };
    QStringList fields;
    for (const auto& key : keys)
        fields << field(key);
    out += fields.join(separator) + QLatin1Char('\n');
    for (const auto& row : rows) {
        fields.clear();
        for (const auto& key : keys)
            fields << field(outputText(row->value(key)));
        out += fields.join(separator) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

void writeRows(const TrackList& rows, OutputFormat format, std::FILE* out)
{
    const QByteArray text = formatRows(rows, format);
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    std::fflush(out);
}

} // namespace songsieve::cli
