# shellcheck shell=bash
# Steps the benchmark scripts share. Sourced by them once they have changed
# to the top of the source tree, under `set -euo pipefail`.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the benchmark tools (scripts/setup.sh --bench) unless every
# TOOL is already found.
bench_need_tools() { # TOOL...
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      bash "$bench_root/scripts/setup.sh" --bench
      break
    fi
  done
}

# Configures BUILD_DIR as a Release build of the library and the command-line
# tool unless it is configured already, then builds TARGET with JOBS jobs.
bench_build() { # BUILD_DIR JOBS TARGET...
  local build=$1 jobs=$2
  shift 2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOLVEN_BUILD_VIEWER=OFF -DOLVEN_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j"$jobs" --target "$@" >/dev/null
}

# Generates the 1,000,000-entry volume at VOLUME unless it is there.
bench_million_volume() { # BIN_DIR VOLUME
  if [ ! -f "$2" ]; then
    echo "== generating $2"
    "$1/olven-genvolume" --entries 1000000 --dirs 10000 "$2"
  fi
}

# Writes ZIP holding exactly VOLUME's entries (directories as "name/"), each
# file with one byte, so that both list the same number of entries.
bench_entries_zip() { # BIN_DIR VOLUME ZIP
  echo "== generating $3 (takes a while, once)"
  "$1/olvenpak" list --json "$2" | python3 -c '
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    next(sys.stdin)  # the root
    for line in sys.stdin:
        e = json.loads(line)
        name = e["path"].replace("\\", "/")
        if e["Flags"] & 0x10:
            z.writestr(name + "/", b"")
        else:
            z.writestr(name, b"x")
' "$3.tmp"
  mv "$3.tmp" "$3"
}

# Generates each CORPUS of olven-bench-corpus into WORK/CORPUS unless it is
# there (its corpus.pak), so that a corpus is made once and kept.
bench_corpora() { # BIN_DIR WORK CORPUS...
  local bin=$1 work=$2 corpus
  shift 2
  for corpus in "$@"; do
    if [ ! -f "$work/$corpus/corpus.pak" ]; then
      echo "== generating the $corpus corpus (once)"
      mkdir -p "$work/$corpus"
      "$bin/olven-bench-corpus" "$corpus" "$work/$corpus"
    fi
  done
}

# The command every measurement runs under, in the array run: with CPUS,
# taskset -c CPUS, under flock BENCH_LOCK when that is set too, so that
# benchmarks sharing the CPUs take turns; nothing without CPUS.
bench_runner() {
  run=()
  if [ -n "${CPUS:-}" ]; then
    run=(taskset -c "$CPUS")
    if [ -n "${BENCH_LOCK:-}" ]; then run=(flock "$BENCH_LOCK" "${run[@]}"); fi
  fi
}

# Runs the viewer's benchmarks (olven_bench_viewer) matching FILTER on the
# offscreen platform under "${run[@]}", five repetitions each, their
# aggregates written to JSON (bench/viewer/aggregates.py reads them).
bench_viewer() { # BIN_DIR FILTER JSON
  QT_QPA_PLATFORM=offscreen "${run[@]}" "$1/olven_bench_viewer" --benchmark_filter="$2" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_out="$3" \
    --benchmark_out_format=json
}
