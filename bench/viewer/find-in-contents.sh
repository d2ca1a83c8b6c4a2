#!/usr/bin/env bash
# The viewer's Find in Contents of the small corpus (olven-bench-corpus small:
# 50,000 files), side by side in one run with olvenpak grep and olvenpak test
# of it, for the string and the regular expression of bench/grep/run.sh. The
# viewer's figures are Google Benchmark's (bench/viewer/qt/ContentSearchBench.cpp,
# offscreen, the real window, from the command to the matches painted), the
# tool's hyperfine's (mean of RUNS runs).
#
#   bash bench/viewer/find-in-contents.sh [BUILD_DIR]    (default: build-rel; RUNS=5)
#
# CPUS=9-14 runs every measurement on those CPUs only, under flock BENCH_LOCK
# when that is set, so that benchmarks sharing the CPUs take turns.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build-rel}
runs=${RUNS:-5}
work=$(realpath -m "$build/bench-find")
mkdir -p "$work"

bench_need_tools hyperfine python3
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOLVEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target olvenpak olven-bench-corpus olven_bench_viewer >/dev/null
bin=$(realpath "$build/bin")
bench_corpora "$bin" "$work" small
volume=$work/small/corpus.pak

fixed=kathubazen
regex='\bthu[a-z]*zen\b'
bench_runner
cores=$("${run[@]}" nproc)
echo "== $cores processors for the run (${CPUS:-all}); load average $(cut -d' ' -f1-3 /proc/loadavg)"
for pattern in "$fixed" "$regex"; do
  echo "== '$pattern': $("$bin/olvenpak" grep "$pattern" "$volume" | cut -d: -f1 | uniq | wc -l) entries match"
done

"${run[@]}" hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/grep.json" -i \
  -n "olvenpak test" "'$bin/olvenpak' test '$volume' >/dev/null" \
  -n "olvenpak grep -F" "'$bin/olvenpak' grep -F '$fixed' '$volume' >/dev/null" \
  -n "olvenpak grep (regex)" "'$bin/olvenpak' grep '$regex' '$volume' >/dev/null"
OLVEN_SEARCH_VOLUME=$volume bench_viewer "$bin" 'FindInContents' "$work/viewer.json"
echo "== load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" bench/viewer <<'PY'
import json, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from aggregates import aggregates
tool = {r["command"]: r for r in json.load(open(f"{work}/grep.json"))["results"]}
viewer = aggregates(f"{work}/viewer.json")
test = tool["olvenpak test"]["mean"]
print("| What | Figure (s) | x test |")
print("|---|---:|---:|")
for name in ("olvenpak test", "olvenpak grep -F", "olvenpak grep (regex)"):
    print(f"| {name} (hyperfine, mean) | {tool[name]['mean']:.3f} (sd {tool[name]['stddev']:.3f}) | {tool[name]['mean'] / test:.2f} |")
for name, what in (("BM_FindInContentsFixed", "string"), ("BM_FindInContentsRegular", "regular expression")):
    v = viewer[name]
    print(f"| viewer: Find in Contents, {what}, shown (median of 5) | {v['median']:.3f} (sd {v['stddev']:.3f}) | {v['median'] / test:.2f} |")
PY
