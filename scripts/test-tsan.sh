#!/usr/bin/env bash
# Builds the mount's library units, olvenpak and their tests with
# ThreadSanitizer and runs them: the view, the reader and the FUSE server are
# used from several threads at once.
#
#   bash scripts/test-tsan.sh [BUILD_DIR]     (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
jobs=${OLVEN_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLVEN_BUILD_VIEWER=OFF \
  -DOLVEN_BUILD_BENCH=OFF -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" -j"$jobs" --target olvenpak olven_mount_tests olven_fuse_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$build" -j"$jobs" --timeout 600 -R '^(MountTree|MountTreeDepth|RandomInflate|MountReader|EntryCache|FuseMount)'
