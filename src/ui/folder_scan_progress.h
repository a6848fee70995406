// SPDX-License-Identifier: MIT
#pragma once
// The scan of a music folder with a progress window whose Cancel stops it.

#include "folder/folder_scan.h"

class QWidget;

namespace songsieve {
class FolderHost;
}

namespace songsieve::ui {

// Scans on a thread of its own while a progress window (modal to `parent`) shows the files listed,
// then read; Cancel stops the scan. Returns once the scan has ended.
ScanResult scanWithProgress(FolderHost& host, QWidget* parent);

} // namespace songsieve::ui
