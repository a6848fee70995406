// SPDX-License-Identifier: MIT
#pragma once
// The scan of a music folder with a progress window whose Cancel stops it.

#include "folder/folder_scan.h"

class QWidget;

#include <functional>

namespace songsieve {
class AppController;
class FolderHost;
}

namespace songsieve::ui {

// Scans on a thread of its own while a progress window (modal to `parent`) shows the files listed,
// then read; Cancel stops the scan. Returns once the scan has ended.
ScanResult scanWithProgress(FolderHost& host, QWidget* parent);

// Before each search the music folder of `currentHost` (none while the library is a library file) is
// scanned again behind the progress window, quickly for the files the cache knows, so that the files
// added or removed since are searched. What could not be read goes to the log; a folder that is gone
// is said in an alert.
void rescanBeforeEachSearch(AppController& controller, std::function<FolderHost*()> currentHost, QWidget* parent);

} // namespace songsieve::ui
