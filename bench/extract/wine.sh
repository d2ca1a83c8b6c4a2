#!/usr/bin/env bash
# olvenpak.exe extract under Wine, at one thread and at every CPU of the run
# (-j CPUS' count), on a generated volume of 20,000 small files in 100
# directories; the root emptied before each run. Timed with hyperfine (mean
# of RUNS runs after one warm-up); a Wine server of the run's own prefix is
# kept running, so that the times hold the program's start but not Wine's.
# BEFORE=EXE times another olvenpak.exe the same way beside it (an earlier
# build, to compare).
#
#   bash bench/extract/wine.sh [WINDOWS_BUILD_DIR]     (default: build-win; RUNS=5)
#
# CPUS=9-14 runs every measurement on those CPUs only (taskset -c), under
# flock BENCH_LOCK when that is set. The Windows build comes first
# (scripts/build-windows.sh), outside the pinning; its Wine prefix is
# BUILD_DIR/bench-wineprefix, made on first use.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$0")/../.."
source bench/common.sh
build=$(realpath -m "${1:-build-win}")
runs=${RUNS:-5}
work=$build/bench-wine
mkdir -p "$work"

bench_need_tools hyperfine
if [ -z "${OLVEN_BENCH_PINNED:-}" ]; then
  [ -f "$build/bin/olvenpak.exe" ] || bash scripts/build-windows.sh "$build" >/dev/null
  if [ -n "${CPUS:-}" ]; then
    export OLVEN_BENCH_PINNED=1
    if [ -n "${BENCH_LOCK:-}" ]; then
      exec flock "$BENCH_LOCK" taskset -c "$CPUS" bash "$self" "$build"
    fi
    exec taskset -c "$CPUS" bash "$self" "$build"
  fi
fi

export WINEPREFIX=$build/bench-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine=$(realpath scripts/wine64.sh)
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done
[ -d "$WINEPREFIX" ] || "$wine" wineboot -i </dev/null >/dev/null 2>&1
[ -n "$wineserver" ] && "$wineserver" -p
trap '[ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1 || true' EXIT

volume=$work/v.pak
[ -f "$volume" ] || "$wine" "$build/bin/olven-genvolume.exe" --entries 20000 --dirs 100 "Z:$volume" >/dev/null
cpus=$(nproc)
out=$work/out
echo "== olvenpak.exe extract under Wine ($("$wine" --version 2>/dev/null || echo wine)), CPUs $(taskset -pc $$ | sed 's/.*: //'), 20,000 files"
commands=()
for exe in "$build/bin/olvenpak.exe" ${BEFORE:+"$BEFORE"}; do
  name=$( [ "$exe" = "$build/bin/olvenpak.exe" ] && echo this || echo before)
  for threads in 1 "$cpus"; do
    commands+=(-n "$name -j $threads" "'$wine' '$exe' extract --quiet -j $threads 'Z:$volume' 'Z:$out'")
  done
done
hyperfine -N --warmup 1 --runs "$runs" --prepare "rm -rf '$out'" "${commands[@]}" 2>&1 | grep -v "^ *$"
