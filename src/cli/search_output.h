// SPDX-License-Identifier: MIT
#pragma once
// The result rows on standard output, in the format --format names.

#include "cli/search_session.h"
#include "core/track_record.h"
#include "results/rows_text.h"

#include <QByteArray>
#include <cstdio>
#include <optional>
#include <vector>

namespace songsieve::cli {

std::optional<OutputFormat> outputFormatFromName(const QString& name);

// The formatting itself is the results' (results/rows_text.h), shared with the desktop's export.
using songsieve::JsonType;
using songsieve::OutputKey;
using songsieve::outputSchema;
using songsieve::outputText;
using songsieve::formatRows;
// The output's description for a command's help: the JSON schema as a table, and how the tab- and
// comma-separated values are escaped.
QString outputFormatsHelp();
void writeRows(const TrackList& rows, OutputFormat format, std::FILE* out, bool withVersion = false);

} // namespace songsieve::cli
