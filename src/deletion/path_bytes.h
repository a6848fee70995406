#pragma once
// File names as bytes. A name that is not valid UTF-8 travels through the program in a QString
// with each byte that does not decode held as a lone surrogate U+DC80+byte (0x80..0xFF); these two
// functions take such a text to the file system's bytes and back without losing anything.

#include <QByteArray>
#include <QString>

namespace songsieve {

// The bytes of a file name: each lone surrogate U+DC80..U+DCFF is the byte 0x80..0xFF, everything
// else is written as UTF-8 (a surrogate that is neither, which no file name can hold, as U+FFFD).
QByteArray pathBytes(const QString& path);

// The text of a file name's bytes: valid UTF-8 decoded, each byte of an invalid sequence as the lone
// surrogate U+DC00+byte, so that pathBytes gives the same bytes back.
QString pathFromBytes(const QByteArray& bytes);

} // namespace songsieve
