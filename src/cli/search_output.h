// SPDX-License-Identifier: MIT
#pragma once
// The result rows as text: tab- or comma-separated with a header line of the record keys, or a JSON
// array of objects. In the tables booleans are 1 and 0 and every value is text; in JSON each key has
// the type its schema line gives (outputSchema). "dateaddedv" is ISO 8601 in UTC in all three.

#include "cli/search_session.h"
#include "core/track_record.h"

#include <QByteArray>
#include <cstdio>
#include <optional>
#include <vector>

namespace songsieve::cli {

std::optional<OutputFormat> outputFormatFromName(const QString& name);

// The JSON type of a key of the output.
enum class JsonType { String, Integer, Boolean, Date };

struct OutputKey {
    const char* key;
    JsonType type;
    const char* meaning;
};

// Every key of the output, in the order the output writes them, with its JSON type.
const std::vector<OutputKey>& outputSchema();
// The output's description for a command's help: the JSON schema as a table, and how the tab- and
// comma-separated values are escaped.
QString outputFormatsHelp();
// One record value as the output writes it.
QString outputText(const TrackValue& value);
// withVersion: a "version" column (a string in JSON) after the others, when names are matched loosely.
QByteArray formatRows(const TrackList& rows, OutputFormat format, bool withVersion = false);
void writeRows(const TrackList& rows, OutputFormat format, std::FILE* out, bool withVersion = false);

} // namespace songsieve::cli
