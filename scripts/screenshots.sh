#!/usr/bin/env bash
# Takes screenshots of the desktop program under a virtual display: the main window with results,
# the parameters window, the auto-mark window, the confirmation sheet and the summary after a
# deletion, in a light and a dark theme and in German ("-dark", "-de" at the end of the names).
#   scripts/screenshots.sh [FOLDER]     (default: screenshots/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots}")
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR="$BUILD_DIR" bash scripts/build.sh
mkdir -p "$out"
SONGSIEVE_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
  "$BUILD_DIR/tests/test_ui" --gtest_filter='Screenshots.*'
ls -1 "$out"
