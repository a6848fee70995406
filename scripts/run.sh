#!/usr/bin/env bash
# Builds Songsieve and runs it on its demo library: the desktop program when a display is
# available, the console program otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >&2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/songsieve ]; then
  exec build/songsieve --demo
fi
exec build/songsieve-cli search --demo
