// SPDX-License-Identifier: MIT
#pragma once
// The result rows as text: tab- or comma-separated with a header line of the record keys, a JSON
// array of objects, or a self-contained HTML report. In the tables booleans are 1 and 0 and every
// value is text; in JSON each key has the type its schema line gives (outputSchema). "dateaddedv" is
// ISO 8601 in UTC in all of them. The console prints them; the desktop program exports them.

#include "core/track_record.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace songsieve {

enum class RowsFormat { Tsv, Csv, Json, Html };

// The JSON type of a key of the output.
enum class JsonType { String, Integer, Boolean, Date };
struct OutputKey {
    const char* key;
    JsonType type;
    const char* meaning;
};

// Every key of the output, in the order the output writes them, with its JSON type.
const std::vector<OutputKey>& outputSchema();
// One record value as the output writes it.
QString outputText(const TrackValue& value);
// withVersion: a "version" column (a string in JSON) after the others, when names are matched loosely.
QByteArray formatRows(const TrackList& rows, RowsFormat format, bool withVersion = false);
// The same text handed to `write` a few thousand rows at a time, in order, so that a large result is
// never held whole (an HTML report comes in one piece).
void formatRowsInPieces(const TrackList& rows, RowsFormat format, bool withVersion,
                        const std::function<void(const QByteArray&)>& write);

} // namespace songsieve
