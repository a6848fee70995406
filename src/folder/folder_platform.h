// SPDX-License-Identifier: MIT
#pragma once
// The programs' platform when the library is a music folder: the folder's stand-in answers the
// scripts; the rest is as for a library file.

#include "folder/folder_scan.h"
#include "platform/settings.h"

#include <QString>
#include <memory>

namespace songsieve {

// `folder` is absolute. The stand-in's scan cache is $XDG_CACHE_HOME/songsieve/, its Trash the
// settings' Trash folder. Nothing is scanned yet: the programs scan with progress first.
RealPlatform makeFolderPlatform(const Settings& settings, const QString& folder, std::shared_ptr<Log> log = nullptr);

// What the programs tell the user of a scan: "Scanned N music files (R read, C from the cache)",
// or why there was nothing to scan.
QString scanSummaryText(const ScanResult& result, const QString& folder);

} // namespace songsieve
