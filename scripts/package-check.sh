#!/usr/bin/env bash
# Builds the Debian package from a Release build (no tests, no benchmarks), installs it with apt,
# runs both programs from the installed paths, and removes the package again. Needs root (or sudo).
#   scripts/package-check.sh        (the build goes to build-release/, or $BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "package-check.sh installs the package it builds: run it as root (sudo is not installed)." >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSONGSIEVE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" >/dev/null
rm -f "$BUILD_DIR"/songsieve_*.deb
if ! (cd "$BUILD_DIR" && cpack -G DEB >cpack.log 2>&1); then
  cat "$BUILD_DIR/cpack.log" >&2
  exit 1
fi
debs=("$BUILD_DIR"/songsieve_*.deb)
[ -f "${debs[0]}" ] || { echo "package-check: cpack made no songsieve_*.deb" >&2; exit 1; }
deb=$(realpath "${debs[0]}")
echo "== $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends

fail() { echo "package-check: $*" >&2; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libxml2 libplist libtag1v5 libsqlite3 libssl3 libjemalloc2 libavformat libchromaprint; do
  grep -q "$lib" <<<"$depends" || fail "Depends names no $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for path in ./usr/bin/songsieve ./usr/bin/songsieve-cli ./usr/share/man/man1/songsieve-cli.1.gz \
            ./usr/share/man/man1/songsieve.1.gz ./usr/share/applications/songsieve.desktop \
            ./usr/share/metainfo/songsieve.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/songsieve.svg \
            ./usr/share/bash-completion/completions/songsieve-cli ./usr/share/zsh/vendor-completions/_songsieve-cli \
            ./usr/share/doc/songsieve/copyright; do
  grep -qxF "$path" <<<"$contents" || fail "the package holds no $path"
done
grep -qx '\./usr/lib/\([^/]*/\)\{0,1\}songsieve/libsongsieve-listening\.so' <<<"$contents" ||
  fail "the package holds no listening module (usr/lib/songsieve/libsongsieve-listening.so)"

remove() { "${SUDO[@]}" apt-get remove -y -qq songsieve >/dev/null 2>&1 || true; }
trap remove EXIT
export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get install -y -qq "$deb" >"$BUILD_DIR/apt.log" 2>&1; then
  cat "$BUILD_DIR/apt.log" >&2
  fail "apt-get install $(basename "$deb") failed"
fi

# The installed programs, in a home of their own so that the demo leaves nothing behind.
home=$(mktemp -d)
trap 'remove; rm -rf "$home"' EXIT
run() { env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"; }
[ "$(command -v songsieve-cli)" = /usr/bin/songsieve-cli ] || fail "songsieve-cli is not the installed one"
file /usr/bin/songsieve-cli 2>/dev/null | grep -q ', stripped' || [ ! -x /usr/bin/file ] ||
  fail "/usr/bin/songsieve-cli is not stripped"
if run songsieve-cli --version >/dev/null 2>&1; then
  run songsieve-cli --version
else
  run songsieve-cli --help >/dev/null || fail "songsieve-cli --help failed"
fi
run songsieve --version || fail "songsieve --version failed"
rows=$(run songsieve-cli search --demo 2>"$home/search.err" | wc -l)
[ "$rows" -gt 1 ] || { cat "$home/search.err" >&2; fail "the search of the demo printed no rows"; }
echo "songsieve-cli search --demo: $((rows - 1)) rows"
# Listening loads the module from where the package put it.
rows=$(run songsieve-cli search --demo --same sound 2>"$home/sound.err" | wc -l)
if [ "$rows" -le 1 ] || grep -q "could not be listened to" "$home/sound.err"; then
  cat "$home/sound.err" >&2
  fail "the search of the demo by sound did not listen to its files"
fi
echo "songsieve-cli search --demo --same sound: $((rows - 1)) rows"
remove
trap 'rm -rf "$home"' EXIT
dpkg-query -W -f='${Status}\n' songsieve 2>/dev/null | grep -q "install ok installed" && fail "the package is still installed"
echo "package check passed"
