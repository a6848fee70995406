#!/usr/bin/env bash
# Installs the Debian packages Songsieve needs to build and run; with --tests also those the tests,
# the benchmarks and the sanitizer builds need. Idempotent; needs root or sudo when something is
# missing.
#   scripts/install-deps.sh [--tests]
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libxml2-dev libplist-dev libtag1-dev libsqlite3-dev libssl-dev libjemalloc-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libchromaprint-dev
)
case "${1:-}" in
  --tests)
    packages+=(
      googletest libgtest-dev libgmock-dev libbenchmark-dev python3
      clang libclang-rt-14-dev
      xvfb xauth
      appstream desktop-file-utils groff-base
      espeak-ng sox ffmpeg libchromaprint-tools
      chromium
    ) ;;
  '') ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  {
    echo "Songsieve needs these Debian packages, which are not installed:"
    echo "  ${missing[*]}"
    echo "Installing them needs root, and sudo is not installed. As root, run:"
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "then run this command again."
  } >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
