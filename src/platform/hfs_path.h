// SPDX-License-Identifier: MIT
#pragma once
// The HFS form of a POSIX path, as iTunes and the Finder take file paths: the volume's name first, then
// the folders and the file, separated by ":"; a ":" inside a name becomes "/". Paths under
// "/Volumes/NAME/" are on the volume NAME; every other path is on the boot volume.

#include <QString>

namespace songsieve {

QString hfsPathFromPosix(const QString& posixPath, const QString& bootVolumeName);
QString posixPathFromHfs(const QString& hfsPath, const QString& bootVolumeName);

} // namespace songsieve
