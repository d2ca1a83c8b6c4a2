#!/usr/bin/env bash
# The library, the command-line tool and their tests (reader, command line,
# extraction) built with ThreadSanitizer (clang), and those tests run: the
# extraction's worker threads, the output budget and the in-order writer
# must show no data race. Usage: scripts/test-tsan.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
jobs=${OLVEN_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVEN_TSAN=ON \
  -DOLVEN_BUILD_VIEWER=OFF -DOLVEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$dir" -j"$jobs" --timeout 900 --output-on-failure 2>&1 | tee "$log" | grep -E "tests passed|\(Failed\)|\(Timeout\)|ThreadSanitizer" || true
grep -q "tests passed, 0 tests failed" "$log" || { echo "test-tsan.sh: ThreadSanitizer tests failed"; exit 1; }
