#!/usr/bin/env bash
# Builds the two programs and runs Songsieve on its demo library: the desktop program when a
# display can really be opened, the console program's search otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/install-deps.sh

# Qt wants a private runtime folder and says so when there is none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi

log="$BUILD_DIR/run-build.log"
mkdir -p "$BUILD_DIR"
# A folder configured before (by scripts/test.sh, say) keeps its options; a new one gets no tests.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  if ! cmake -S . -B "$BUILD_DIR" -G Ninja -DBUILD_TESTING=OFF -DSONGSIEVE_BUILD_BENCH=OFF >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi

# ninja's lines go to the log; its progress shows on one line of the terminal.
targets=(songsieve-cli)
ui=$(sed -n 's/^SONGSIEVE_BUILD_UI:BOOL=//p' "$BUILD_DIR/CMakeCache.txt")
[ "$ui" = OFF ] || targets+=(songsieve songsieve-display-probe)
progress() {
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 2 ] && [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      printf '\rBuilding Songsieve %s ' "${BASH_REMATCH[1]}" >&2
    fi
  done
  if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}
set +e
NINJA_STATUS="[%f/%t] " cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}" 2>&1 | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "The build failed; its output is above (and in $log)." >&2
  exit 1
fi

# A display that is set but gone (a stale DISPLAY, no server, no Xwayland) would abort the
# desktop program: the probe opens it first, as the program would.
if [ -x "$BUILD_DIR/songsieve" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
   (timeout 10 "$BUILD_DIR/songsieve-display-probe" >/dev/null 2>&1; exit $?) 2>/dev/null; then
  exec "$BUILD_DIR/songsieve" --demo
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The display ${DISPLAY:-$WAYLAND_DISPLAY} cannot be opened; the console program searches the demo library instead." >&2
fi
exec "$BUILD_DIR/songsieve-cli" search --demo
