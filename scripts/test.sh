#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the library, CLI and viewer tests (GUI tests on Qt's offscreen platform);
#      then the install, the desktop files and the .deb (scripts/test-install.sh);
#   2. the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer, and the
#      library, CLI and extraction tests with ThreadSanitizer;
#   3. each libFuzzer target for a bounded time on the seed corpus;
#   4. the Windows build of the library and CLI, its tests and a CLI round trip under Wine.
# Installs missing packages first (scripts/setup.sh). Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fuzz_seconds=${OLVEN_FUZZ_SECONDS:-60}
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
passed=0

step() { printf '\n=== %s\n' "$*"; }
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  if ! ctest --test-dir "$dir" -j"$jobs" --timeout 600 2>&1 | tee "$log"; then
    rm -f "$log"; echo "test.sh: tests failed in $dir"; exit 1
  fi
  if ! grep -q "tests passed, 0 tests failed" "$log"; then
    rm -f "$log"; echo "test.sh: ctest in $dir did not report success"; exit 1
  fi
  local n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  passed=$((passed + n))
  rm -f "$log"
}

step "Installing missing packages"
bash scripts/setup.sh

step "Build (release with debug info) and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
run_ctest build
step "Install, desktop integration and package"; bash scripts/test-install.sh build; passed=$((passed + 1))

step "Build with AddressSanitizer + UndefinedBehaviorSanitizer and tests"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DOLVEN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

step "Build with ThreadSanitizer and the library, CLI and extraction tests"; bash scripts/test-tsan.sh; passed=$((passed + 1))

step "Fuzz targets, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVEN_FUZZ=ON \
  -DOLVEN_BUILD_TESTS=OFF -DOLVEN_BUILD_VIEWER=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"
passed=$((passed + $(ls build-fuzz/bin/fuzz_* | wc -l)))

if [ -f scripts/test-windows.sh ]; then
  step "Windows build under Wine"
  bash scripts/test-windows.sh
  passed=$((passed + 1))
fi

step "Summary"
echo "all: ${passed} passed, 0 failed"
