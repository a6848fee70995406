#pragma once
// The result rows as text: tab- or comma-separated with a header line of the record keys, or a JSON
// array of objects. Booleans are 1 and 0, "dateaddedv" is ISO 8601 in UTC.

#include "cli/search_session.h"
#include "core/track_record.h"

#include <QByteArray>
#include <cstdio>
#include <optional>

namespace songsieve::cli {

std::optional<OutputFormat> outputFormatFromName(const QString& name);
// One record value as the output writes it.
QString outputText(const TrackValue& value);
QByteArray formatRows(const TrackList& rows, OutputFormat format);
void writeRows(const TrackList& rows, OutputFormat format, std::FILE* out);

} // namespace songsieve::cli
