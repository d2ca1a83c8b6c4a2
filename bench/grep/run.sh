#!/usr/bin/env bash
# olvenpak grep of the extraction benchmark's small corpus (50,000 files of
# 100 B to 64 KiB, 1.6 GB of text and random bytes), side by side in one run
# with olvenpak test of it (the goal's measure) and with its peers:
# bsdtar -xOf of the zip holding the same deflate streams into grep -c, and
# grep -r over the tree extracted once. Two searches: a fixed string (goal:
# at most 1.3 x olvenpak test) and a regular expression (at most 2 x). The
# peers run in the C locale, byte for byte as olvenpak searches.
#
#   bash bench/grep/run.sh [BUILD_DIR]    (default: build; RUNS=5 by default)
#
# CPUS=9-14 runs every measurement on those CPUs only, under flock BENCH_LOCK
# when that is set, so that benchmarks sharing the CPUs take turns.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-5}
work=$(realpath -m "$build/bench-grep")
mkdir -p "$work"

bench_need_tools hyperfine bsdtar python3
bench_build "$build" "$(nproc)" olvenpak olven-bench-corpus
bin=$(realpath "$build/bin")
bench_corpora "$bin" "$work" small
volume=$work/small/corpus.pak
zip=$work/small/corpus.zip
tree=$work/small-tree
if [ ! -d "$tree" ]; then
  echo "== extracting the corpus for grep -r (once)"
  "$bin/olvenpak" extract --quiet "$volume" "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

fixed=kathubazen
regex='\bthu[a-z]*zen\b'
run=()
if [ -n "${CPUS:-}" ]; then
  run=(taskset -c "$CPUS")
  [ -n "${BENCH_LOCK:-}" ] && run=(flock "$BENCH_LOCK" "${run[@]}")
fi
cores=$("${run[@]}" nproc)
echo "== $cores processors for the run (${CPUS:-all}); load average $(cut -d' ' -f1-3 /proc/loadavg)"
export LC_ALL=C

# The same count of matching lines from every searcher.
for pattern in "$fixed" "$regex"; do
  ours=$("$bin/olvenpak" grep -E "$pattern" "$volume" | wc -l)
  theirs=$(grep -rE "$pattern" "$tree" | wc -l)
  [ "$ours" = "$theirs" ] || { echo "olvenpak grep finds $ours lines of '$pattern', grep -r $theirs"; exit 1; }
  echo "== '$pattern': $ours lines"
done

# grep exits with 1 where a file holds no match.
"${run[@]}" hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/grep.json" -i \
  -n "olvenpak test" "'$bin/olvenpak' test '$volume' >/dev/null" \
  -n "olvenpak grep -F (string)" "'$bin/olvenpak' grep -F '$fixed' '$volume' >/dev/null" \
  -n "bsdtar -xOf \\| grep -c -F" "bsdtar -xOf '$zip' | grep -c -F '$fixed' >/dev/null" \
  -n "grep -r -F over the tree" "grep -r -F '$fixed' '$tree' >/dev/null" \
  -n "olvenpak grep (regex)" "'$bin/olvenpak' grep '$regex' '$volume' >/dev/null" \
  -n "bsdtar -xOf \\| grep -c -E" "bsdtar -xOf '$zip' | grep -c -E '$regex' >/dev/null" \
  -n "grep -r -E over the tree" "grep -r -E '$regex' '$tree' >/dev/null"

python3 - "$work/grep.json" "$cores" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
test = results["olvenpak test"]["mean"]
print(f"| What ({sys.argv[2]} cores) | Mean (s) | sd (s) | x olvenpak test |")
print("|---|---:|---:|---:|")
for name, r in results.items():
    print(f"| {name} | {r['mean']:.3f} | {r['stddev']:.3f} | {r['mean'] / test:.2f} |")
PY
