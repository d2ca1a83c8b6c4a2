#!/usr/bin/env bash
# olvenpak for scripts, each against its peers side by side in one run:
#   cat:      olvenpak cat of the large corpus (six zlib entries of 96 MiB) to
#             /dev/null, against unzip -p and bsdtar -xOf of the zip holding
#             the same deflate streams;
#   diff:     olvenpak diff --content of two versions of the small corpus
#             (50,000 files, 300 changed: 200 in their bytes only, 100 in their
#             size too), against olvenpak test of one of them;
#   patterns: olvenpak extract --include '*.txt' of the small corpus (1,000 of
#             its 50,000 files), against the whole extraction.
# Timed with hyperfine (mean of RUNS runs); the corpora come from
# olven-bench-corpus, generated once into BUILD_DIR/bench-tools/ and kept.
#
#   bash bench/tools/run.sh [BUILD_DIR]     (default: build; RUNS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-5}
work=$(realpath -m "$build/bench-tools")
mkdir -p "$work"

bench_need_tools hyperfine unzip bsdtar python3
bench_build "$build" "$(nproc)" olvenpak olven-bench-corpus
bin=$(realpath "$build/bin")

for corpus in large small-v1 small-v2; do
  if [ ! -f "$work/$corpus/corpus.pak" ]; then
    echo "== generating the $corpus corpus (once)"
    mkdir -p "$work/$corpus"
    "$bin/olven-bench-corpus" "$corpus" "$work/$corpus"
  fi
done
echo "== $(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)"

large=$work/large
entries=$(for i in 0 1 2 3 4 5; do printf 'large%d.dat ' "$i"; done)
# The same bytes from all three, in the same order.
# shellcheck disable=SC2086
cmp <("$bin/olvenpak" cat "$large/corpus.pak" $entries) <(unzip -p "$large/corpus.zip") ||
  { echo "olvenpak cat and unzip -p differ"; exit 1; }
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/cat.json" \
  -n "olvenpak cat" "'$bin/olvenpak' cat '$large/corpus.pak' $entries >/dev/null" \
  -n "unzip -p" "unzip -p '$large/corpus.zip' >/dev/null" \
  -n "bsdtar -xOf" "bsdtar -xOf '$large/corpus.zip' >/dev/null"

v1=$work/small-v1/corpus.pak
v2=$work/small-v2/corpus.pak
changed=$("$bin/olvenpak" diff --content "$v1" "$v2" | wc -l) || true
echo "== diff --content reports $changed changed entries"
# diff ends with status 1 when the volumes differ, as they do.
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/diff.json" -i \
  -n "olvenpak diff --content" "'$bin/olvenpak' diff --content '$v1' '$v2' >/dev/null" \
  -n "olvenpak test" "'$bin/olvenpak' test '$v1' >/dev/null" \
  -n "olvenpak diff (stored fields)" "'$bin/olvenpak' diff '$v1' '$v2' >/dev/null"

out=$work/out
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/include.json" \
  --prepare "rm -rf '$out'" \
  -n "extract --include '*.txt'" "'$bin/olvenpak' extract --quiet --include '*.txt' '$v1' '$out'" \
  -n "extract (all)" "'$bin/olvenpak' extract --quiet '$v1' '$out'" \
  -n "test --include '*.txt'" "'$bin/olvenpak' test --include '*.txt' '$v1' >/dev/null"
rm -rf "$out"
"$bin/olvenpak" extract --quiet --include '*.txt' "$v1" "$out"
echo "== extract --include '*.txt' wrote $(find "$out" -type f | wc -l) files, $(du -sh --apparent-size "$out" | cut -f1)"
rm -rf "$out"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def means(name):
    return {r["command"]: r["mean"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
cat = means("cat")
faster = min(cat["unzip -p"], cat["bsdtar -xOf"])
print("| What | Mean (s) | Ratio |")
print("|---|---:|---:|")
for k, v in cat.items():
    print(f"| {k} | {v:.3f} | {v / faster:.2f} x the faster peer |")
diff = means("diff")
for k, v in diff.items():
    print(f"| {k} | {v:.3f} | {v / diff['olvenpak test']:.2f} x test |")
inc = means("include")
for k, v in inc.items():
    print(f"| {k} | {v:.3f} | {v / inc['extract (all)']:.3f} x the whole extraction |")
PY
