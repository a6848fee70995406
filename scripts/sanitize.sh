#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole suite, then with
# ThreadSanitizer and runs the tests of the threaded parts (queue and channel, readers, the stand-in's
# store, the music folder's scan, grouping, sound, deletion, and the reliability tests, whose whole
# sessions run real workers).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
jobs=$(nproc)

BUILD_DIR=build-asan bash scripts/build.sh -DSONGSIEVE_SANITIZE=address,undefined -DSONGSIEVE_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

BUILD_DIR=build-tsan bash scripts/build.sh -DSONGSIEVE_SANITIZE=thread -DSONGSIEVE_BUILD_UI=OFF -DSONGSIEVE_BUILD_BENCH=OFF
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" \
  ctest --output-on-failure -j"$jobs" -L 'core|library|platform|folder|grouping|sound|deletion|reliability')
