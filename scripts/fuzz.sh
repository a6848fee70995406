#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ (AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ (or $BUILD_DIR) and runs each for a bounded time over its seed corpus.
#   scripts/fuzz.sh [seconds per target] [target...]     (default: 60 seconds, every target)
# New inputs found go to build-fuzz/corpus/<target>/; crashes to build-fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xml_walk xml_nodes host_scripts preferences hfs_path library_store)
case "$seconds" in (''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number" >&2; exit 2;; esac

bash scripts/install-deps.sh --tests
BUILD_DIR=${BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSONGSIEVE_FUZZ=ON -DSONGSIEVE_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DSONGSIEVE_BUILD_UI=OFF -DSONGSIEVE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

status=0
for t in "${targets[@]}"; do
  corpus="$BUILD_DIR/corpus/$t"
  crashes="$BUILD_DIR/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$t for ${seconds}s"
  # The seeds are read, never written: new inputs go to the build's corpus folder.
  if ! ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" "fuzz/corpus/$t"; then
    echo "fuzz_$t found a fault; the input is in $crashes" >&2
    status=1
  fi
done
exit $status
