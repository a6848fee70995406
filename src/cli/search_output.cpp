// SPDX-License-Identifier: MIT
#include "cli/search_output.h"


#include <algorithm>
#include <utility>

namespace songsieve::cli {

// Turns a --format name into a format, describes the formats for the help text and writes result
// rows to a C stream. The table in the help is built from outputSchema(), so a key added there
// appears in it with no change here. Format names match exactly and in lower case: "JSON" gives
// nullopt, which the --format option reports as an error.
std::optional<OutputFormat> outputFormatFromName(const QString& name)
{
    if (name == QLatin1String("tsv"))
        return OutputFormat::Tsv;
    if (name == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (name == QLatin1String("json"))
        return OutputFormat::Json;
    if (name == QLatin1String("html"))
        return OutputFormat::Html;
    return std::nullopt;
}

QString outputFormatsHelp()
{
    QString text = QStringLiteral(
        "output formats:\n"
        "  tsv   a header line of the keys below, then one line per row with the fields separated by\n"
        "        tabs; inside a field a backslash is written \\\\, a tab \\t, a line feed \\n and a\n"
        "        carriage return \\r, and nothing else is changed; booleans are 1 and 0\n"
        "  csv   the same lines with commas; a field holding a comma, a double quote or a line break\n"
        "        is put in double quotes, with each double quote inside it doubled\n"
        "  json  an array with one object per row, its keys typed as follows:\n\n"
        "    key         type     meaning\n");
    for (const OutputKey& k : outputSchema()) {
        const char* type = "string";
        switch (k.type) {
        case JsonType::String: type = "string"; break;
        case JsonType::Integer: type = "integer"; break;
        case JsonType::Boolean: type = "boolean"; break;
        // JSON has no date type, so the help shows a date as the string it is written as.
        case JsonType::Date: type = "string"; break;
        }
        // The key is padded to 11 characters and the type to 8; a longer one is not cut, it only
        // pushes the rest of its line to the right.
        text += QStringLiteral("    %1 %2 %3\n")
                    .arg(QString::fromLatin1(k.key).leftJustified(11), QString::fromLatin1(type).leftJustified(8),
                         QString::fromUtf8(k.meaning));
    }
    text += QStringLiteral(
        "\n  Integers are exact up to 2^53. null stands for a value the library does not give (a track\n"
        "  without a bit rate, say).\n");
    return text;
}

void writeRows(const TrackList& rows, OutputFormat format, std::FILE* out, bool withVersion)
{
    // Written a piece at a time: the text of a large result is never held whole.
    formatRowsInPieces(rows, format, withVersion, [out](const QByteArray& piece) {
        std::fwrite(piece.constData(), 1, size_t(piece.size()), out);
    });
    // Hands on what the pieces left in the stream's buffer; the stream itself stays open and
    // remains the caller's.
    std::fflush(out);
}

} // namespace songsieve::cli
