#!/usr/bin/env bash
# diff and extract of deep trees: chains of directories nested DEPTHS deep
# (default 10000 20000 40000 200000), each named "d", so that the paths grow
# with the depth. For each: `olvenpak diff V V` (wall time, user time, peak
# RSS), `olvenpak info V` (the peak RSS of reading one volume, for scale) and
# `olvenpak extract V OUT` (wall, user and system time: the system calls are
# linear, what the tool itself spends is the user time), and the extraction
# of the same chain with an empty file at the bottom (made with every folder
# above it). One run each, the output folder removed before each extraction.
#
#   bash bench/tools/depth.sh [BUILD_DIR]      (default: build)
#   flock /tmp/olven-bench.lock taskset -c 9-14 bash bench/tools/depth.sh build-rel
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
work=$(realpath -m "$build/bench-depth")
mkdir -p "$work"
bench_build "$build" "${JOBS:-$(nproc)}" olvenpak olven-genvolume
bin=$(realpath "$build/bin")

measure() { # LABEL COMMAND...
  local label=$1
  shift
  /usr/bin/time -f "$label: %e s wall, %U s user, %S s system, %M KiB peak RSS" "$@" >/dev/null
}

for depth in ${DEPTHS:-10000 20000 40000 200000}; do
  volume=$work/d$depth.pak
  [ -f "$volume" ] || "$bin/olven-genvolume" --nested "$depth" --name d "$volume"
  measure "info    $depth deep" "$bin/olvenpak" info "$volume"
  measure "diff    $depth deep" "$bin/olvenpak" diff "$volume" "$volume"
  rm -rf "$work/out"
  measure "extract $depth deep" "$bin/olvenpak" extract --quiet "$volume" "$work/out"
  rm -rf "$work/out"
  with_file=$work/d$depth-f.pak
  [ -f "$with_file" ] || "$bin/olven-genvolume" --nested "$depth" --name d --file f "$with_file"
  measure "extract $depth deep, a file at the bottom" "$bin/olvenpak" extract --quiet "$with_file" "$work/out"
  rm -rf "$work/out"
done
