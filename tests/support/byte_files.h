// SPDX-License-Identifier: MIT
#pragma once
// Files named by their bytes, for tests of names that are no UTF-8 (Qt's file classes would take such
// a name for another).

#include <QByteArray>
#include <set>
#include <string>

namespace songsieve::testing {

// Writes `content` to the file of that name, made anew; whether it was written whole.
bool writeBytesNamed(const QByteArray& name, const QByteArray& content);
// The first 4 KiB of the file of that name, or "<none>" when it cannot be opened.
QByteArray readBytesNamed(const QByteArray& name);
// The names in a folder, as bytes ("." and ".." left out); empty when it cannot be read.
std::set<std::string> namesIn(const QByteArray& folder);

} // namespace songsieve::testing
