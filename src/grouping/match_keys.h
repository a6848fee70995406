// SPDX-License-Identifier: MIT
#pragma once
// Looser matching for the grouping: the keys under which names and artists that differ only in
// spelling compare equal, and the version a title's suffix names. Every rule is written out in
// docs/MATCHING.md; each key is made once per track, and the grouping sorts by it as it sorts by the
// texts themselves, so no two tracks are ever compared outside the sort.

#include "core/track_record.h"

#include <QString>

namespace songsieve {

// A title's key and the version its suffixes name ("live", "remix", "demo", "acoustic",
// "instrumental", "karaoke", "edit" or "mix"; empty for none).
struct NameKey {
    QString key;
    QString version;
};

NameKey nameMatchKey(const QString& name);
QString artistMatchKey(const QString& artist);
// Unicode compatibility form, case folded, every character that is not a letter or a digit left out.
QString foldedMatchText(const QString& text);

} // namespace songsieve
