#!/usr/bin/env bash
# Installs what the project and its tests need, builds everything and runs every test. Ends with
# one line, "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
# A folder that scripts/run.sh configured without the tests gets them back.
bash scripts/build.sh -DBUILD_TESTING=ON -DSONGSIEVE_BUILD_BENCH=ON
cd "${BUILD_DIR:-build}"
set +e
ctest --output-on-failure -j"$(nproc)" | tee ctest-output.txt
status=${PIPESTATUS[0]}
set -e
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' ctest-output.txt | tail -1)
if [ -n "$summary" ]; then
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  # Tests that skipped themselves are neither.
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' ctest-output.txt || true)
  [ "$skipped" -eq 0 ] || echo "$skipped skipped"
  echo "$((total - failed - skipped)) passed, $failed failed"
else
  echo "0 passed, 1 failed" # ctest itself did not run to its summary
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
