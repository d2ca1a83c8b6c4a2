#!/usr/bin/env bash
# Extraction side by side, in one run, on two corpora written both as a
# volume and as a zip holding the same deflate streams:
#   small: 50,000 files of 100 B to 64 KiB in 500 directories, about 10%
#          incompressible and stored;
#   large: six files of 96 MiB.
# Timed with hyperfine (mean of RUNS runs, output folder emptied before
# each): olvenpak extract, unzip -qo, bsdtar -xf, 7z x, cp -r of the
# extracted tree (the cost of creating the files), zlib's streaming inflate
# alone, and zlib's streaming inflate plus writing the files (open, write,
# close: the floor of what extraction with zlib can reach). Then peak memory
# of olvenpak extract beyond the tree (its RSS less that of olvenpak info on
# the same volume) and system calls per file (strace -c) of olvenpak and
# bsdtar on the small corpus.
#
#   bash bench/extract/run.sh [BUILD_DIR]     (default: build; RUNS=3 by default)
#
# The corpora are generated once into BUILD_DIR/bench-extract/ and kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}
work=$(realpath -m "$build/bench-extract")
mkdir -p "$work"

bench_need_tools hyperfine /usr/bin/time unzip bsdtar 7z strace python3
bench_build "$build" "$(nproc)" olvenpak olven-bench-corpus olven-bench-inflate
bin=$(realpath "$build/bin")

for corpus in small large; do
  if [ ! -f "$work/$corpus/corpus.idx" ]; then
    echo "== generating the $corpus corpus (once)"
    mkdir -p "$work/$corpus"
    "$bin/olven-bench-corpus" "$corpus" "$work/$corpus"
  fi
done

out=$work/out
declare -A mean
measure() { # corpus
  local corpus=$1 dir=$work/$1
  # The tree cp -r copies: one extraction, kept.
  if [ ! -d "$dir/tree" ]; then
    "$bin/olvenpak" extract --quiet "$dir/corpus.pak" "$dir/tree"
  fi
  echo "== $corpus corpus: $(du -sh --apparent-size "$dir/tree" | cut -f1) in $(find "$dir/tree" -type f | wc -l) files"
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$corpus.json" \
    --prepare "rm -rf '$out' && mkdir -p '$out'" \
    -n olvenpak "'$bin/olvenpak' extract --quiet '$dir/corpus.pak' '$out'" \
    -n unzip "unzip -qo '$dir/corpus.zip' -d '$out'" \
    -n bsdtar "bsdtar -xf '$dir/corpus.zip' -C '$out'" \
    -n 7z "7z x -y -bd -bso0 -bsp0 '-o$out' '$dir/corpus.zip'" \
    -n "cp -r" "cp -r '$dir/tree/.' '$out/'" \
    -n "zlib inflate" "'$bin/olven-bench-inflate' '$dir/corpus.pak' '$dir/corpus.idx'" \
    -n "zlib inflate + write" "'$bin/olven-bench-inflate' '$dir/corpus.pak' '$dir/corpus.idx' '$out'" \
    >/dev/null
  rm -rf "$out"
  # The extraction must equal what unzip produced.
  "$bin/olvenpak" extract --quiet "$dir/corpus.pak" "$out"
  mkdir -p "$out.zip" && unzip -qo "$dir/corpus.zip" -d "$out.zip"
  diff -r "$out" "$out.zip" >/dev/null || { echo "extracted trees differ"; exit 1; }
  rm -rf "$out" "$out.zip"
  # Peak memory beyond the tree.
  local rss_extract rss_info
  rss_extract=$( { /usr/bin/time -f '%M' "$bin/olvenpak" extract --quiet "$dir/corpus.pak" "$out" ; } 2>&1 | tail -n 1)
  rss_info=$( { /usr/bin/time -f '%M' "$bin/olvenpak" info "$dir/corpus.pak" >/dev/null ; } 2>&1 | tail -n 1)
  rm -rf "$out"
  echo "$corpus peak RSS: olvenpak extract ${rss_extract} KiB; olvenpak info (reader and tree) ${rss_info} KiB"
}

measure small
measure large

# System calls per file on the small corpus.
files=$(wc -l <"$work/small/corpus.idx")
calls() { strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1; awk '/total$/ {print $4}' "$work/strace.txt"; }
rm -rf "$out" && mkdir -p "$out"
c_olven=$(calls "$bin/olvenpak" extract --quiet "$work/small/corpus.pak" "$out")
awk 'NR > 2 && $NF != "total" && $4 ~ /^[0-9]+$/ && $4 > 1000 {printf "    olvenpak %s: %.2f per file\n", $NF, $4 / '"$files"'}' \
  "$work/strace.txt" >"$work/strace-olvenpak.txt"
rm -rf "$out" && mkdir -p "$out"
c_bsdtar=$(calls bsdtar -xf "$work/small/corpus.zip" -C "$out")
rm -rf "$out"

python3 - "$work/small.json" "$work/large.json" "$c_olven" "$c_bsdtar" "$files" <<'EOF'
import json, sys
small, large = (json.load(open(p))["results"] for p in sys.argv[1:3])
c_olven, c_bsdtar, files = (int(x) for x in sys.argv[3:6])
def by_name(results):
    return {r["command"]: r["mean"] for r in results}
s, l = by_name(small), by_name(large)
print()
print("| tool | small corpus (s) | x bsdtar | large corpus (s) | x bsdtar |")
print("|---|---:|---:|---:|---:|")
for name in s:
    print(f"| {name} | {s[name]:.2f} | {s[name] / s['bsdtar']:.2f} | {l[name]:.2f} | {l[name] / l['bsdtar']:.2f} |")
print()
print(f"system calls per file, small corpus: olvenpak {c_olven / files:.1f}, bsdtar {c_bsdtar / files:.1f}")
EOF
cat "$work/strace-olvenpak.txt"
