// SPDX-License-Identifier: MIT
#pragma once
// SHA-256, as the journal and the backups name and check library files with it: OpenSSL's, which
// uses the processor's SHA instructions where there are some (a 120 MB library file in a fraction
// of the time of Qt's own).

#include <QByteArray>
#include <QByteArrayView>

namespace songsieve {

// The 32 bytes of the SHA-256 of `data`.
QByteArray sha256(QByteArrayView data);

} // namespace songsieve
