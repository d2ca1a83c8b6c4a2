#!/usr/bin/env bash
# The viewer's comparison of the small corpus's two versions (olven-bench-corpus
# small-v1 and small-v2: 50,000 files, 300 changed), side by side in one run
# with olvenpak diff of them: by stored fields (goal: shown in at most 1 s) and
# with contents (goal: at most 1.5 x olvenpak diff --content). The viewer's
# figures are Google Benchmark's (bench/viewer/qt/CompareBench.cpp, offscreen,
# the real window), the tool's hyperfine's (mean of RUNS runs).
#
#   bash bench/viewer/compare.sh [BUILD_DIR]    (default: build-rel; RUNS=10)
#
# CPUS=9-14 runs every measurement on those CPUs only, under flock BENCH_LOCK
# when that is set, so that benchmarks sharing the CPUs take turns.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build-rel}
runs=${RUNS:-10}
work=$(realpath -m "$build/bench-compare")
mkdir -p "$work"

bench_need_tools hyperfine python3
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOLVEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target olvenpak olven-bench-corpus olven_bench_viewer >/dev/null
bin=$(realpath "$build/bin")
bench_corpora "$bin" "$work" small-v1 small-v2
old=$work/small-v1/corpus.pak
new=$work/small-v2/corpus.pak

bench_runner
cores=$("${run[@]}" nproc)
echo "== $cores processors for the run (${CPUS:-all}); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== olvenpak diff --content reports $("$bin/olvenpak" diff --content "$old" "$new" | wc -l) lines"

# diff ends with status 1 when the volumes differ, as they do.
"${run[@]}" hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/diff.json" -i \
  -n "olvenpak diff --content" "'$bin/olvenpak' diff --content '$old' '$new' >/dev/null" \
  -n "olvenpak diff (stored fields)" "'$bin/olvenpak' diff '$old' '$new' >/dev/null"
OLVEN_COMPARE_OLD=$old OLVEN_COMPARE_NEW=$new bench_viewer "$bin" 'Compare' "$work/viewer.json"
echo "== load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" bench/viewer <<'PY'
import json, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from aggregates import aggregates
diff = {r["command"]: r for r in json.load(open(f"{work}/diff.json"))["results"]}
viewer = aggregates(f"{work}/viewer.json")
content = diff["olvenpak diff --content"]["mean"]
stored = viewer["BM_CompareStoredFields"]["median"]
both = viewer["BM_CompareWithContents"]["median"]
print("| What | Figure (s) | Goal |")
print("|---|---:|---|")
print(f"| olvenpak diff --content (hyperfine, mean of its runs) | {content:.3f} (sd {diff['olvenpak diff --content']['stddev']:.3f}) | |")
print(f"| olvenpak diff, stored fields | {diff['olvenpak diff (stored fields)']['mean']:.3f} | |")
print(f"| viewer: Compare With..., stored fields, shown and painted (median of 5) | {stored:.3f} (sd {viewer['BM_CompareStoredFields']['stddev']:.3f}) | <= 1 s |")
print(f"| viewer: Compare With..., then Compare Contents, shown (median of 5) | {both:.3f} (sd {viewer['BM_CompareWithContents']['stddev']:.3f}) | {both / content:.2f} x diff --content, <= 1.5 x |")
PY
