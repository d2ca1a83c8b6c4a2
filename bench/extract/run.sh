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
# Then, for the parallel engine: olvenpak extract at 1, 2, 4, 8 and all
# threads on both corpora; every command pinned to two cores (PAIR, by
# default the last two CPUs the run may use); olvenpak test against unzip -tq and 7z t; tar -xf of the extracted
# tree as an uncompressed tar (the file-creation floor); peak memory also for
# a volume with one 2 GiB entry (the huge corpus).
# Two parallel floors come with each corpus, what this machine needs to
# create its files with every CPU of the run writing: the tree cut into one
# part per CPU (its top-level entries dealt out by size), then one tar -xf
# per part at once (from a tar of each part) and one cp -r per part at once.
#
# GOALS=1 measures only the rows of the extraction goals, in one run:
# olvenpak extract, bsdtar, one tar -xf, both floors and cp -r on both
# corpora; olvenpak, bsdtar and tar -xf pinned to PAIR; the CPU time of
# olvenpak test -j 1 on the large corpus beside the single-stream decoders;
# peak memory beyond the tree.
#
#   bash bench/extract/run.sh [BUILD_DIR]     (default: build; RUNS=3 by default)
#
# CPUS=7-14 runs every measurement on those CPUs only (taskset -c), under
# flock BENCH_LOCK when that is set, so that builds elsewhere on the machine
# keep off them; the build itself (JOBS jobs, all CPUs by default) comes
# first, outside the pinning. PAIR=13,14 chooses the two-core table's CPUs.
# The corpora are generated once into BUILD_DIR/bench-extract/ and kept.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}
work=$(realpath -m "$build/bench-extract")
mkdir -p "$work"

bench_need_tools hyperfine /usr/bin/time unzip bsdtar 7z strace python3
if [ -z "${OLVEN_BENCH_PINNED:-}" ]; then
  bench_build "$build" "${JOBS:-$(nproc)}" olvenpak olven-bench-corpus olven-bench-inflate
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target olven-bench-engines >/dev/null 2>&1 || true
fi
bin=$(realpath "$build/bin")

for corpus in small large huge; do
  if [ ! -f "$work/$corpus/corpus.pak" ]; then
    echo "== generating the $corpus corpus (once)"
    mkdir -p "$work/$corpus"
    "$bin/olven-bench-corpus" "$corpus" "$work/$corpus"
  fi
done

if [ -n "${CPUS:-}" ] && [ -z "${OLVEN_BENCH_PINNED:-}" ]; then
  export OLVEN_BENCH_PINNED=1
  if [ -n "${BENCH_LOCK:-}" ]; then
    exec flock "$BENCH_LOCK" taskset -c "$CPUS" bash "$self" "$@"
  fi
  exec taskset -c "$CPUS" bash "$self" "$@"
fi
# The two cores of the pinned table: by default the last two this run has.
pair=${PAIR:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[-2:])))')}
echo "== measuring on CPUs $(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))'); two-core table on $pair"

out=$work/out
declare -A mean

# The tree of CORPUS cut into one part per CPU of the run: each part's
# top-level names in part-N.list, and part-N.tar holding them.
parts=$(nproc)
make_parts() { # corpus
  local dir=$work/$1 p=$work/$1/parts-$parts list
  [ -d "$p" ] && return
  rm -rf "$p.tmp" && mkdir -p "$p.tmp"
  python3 - "$dir/tree" "$p.tmp" "$parts" <<'EOF'
import os, sys
tree, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def size(path):
    if not os.path.isdir(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(d, f)) + 4096 for d, _, fs in os.walk(path) for f in fs)
# The largest first, each into the part that holds least so far.
names = sorted(os.listdir(tree), key=lambda name: -size(os.path.join(tree, name)))
load, lists = [0] * n, [[] for _ in range(n)]
for name in names:
    i = load.index(min(load))
    load[i] += size(os.path.join(tree, name))
    lists[i].append(name)
for i, part in enumerate(lists):
    with open(f"{out}/part-{i}.list", "w") as f:
        f.write("".join(name + "\n" for name in sorted(part)))
EOF
  for list in "$p.tmp"/part-*.list; do
    tar -cf "${list%.list}.tar" -C "$dir/tree" -T "$list"
  done
  mv "$p.tmp" "$p"
}
# Both floors of CORPUS as hyperfine arguments, into the array floor_args.
floors() { # corpus
  local dir=$work/$1 p=$work/$1/parts-$parts
  floor_args=(
    -n "tar -xf, $parts parts at once"
    "for t in '$p'/part-*.tar; do tar -xf \"\$t\" -C '$out' & done; wait"
    -n "cp -r, $parts parts at once"
    "cd '$dir/tree' && for l in '$p'/part-*.list; do xargs -d '\\n' -a \"\$l\" cp -r -t '$out' & done; wait"
  )
}
measure() { # corpus
  local corpus=$1 dir=$work/$1
  # The tree cp -r copies: one extraction, kept.
  if [ ! -d "$dir/tree" ]; then
    "$bin/olvenpak" extract --quiet "$dir/corpus.pak" "$dir/tree"
  fi
  [ -f "$dir/tree.tar" ] || tar -cf "$dir/tree.tar" -C "$dir/tree" .
  make_parts "$corpus"
  floors "$corpus"
  echo "== $corpus corpus: $(du -sh --apparent-size "$dir/tree" | cut -f1) in $(find "$dir/tree" -type f | wc -l) files"
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$corpus.json" \
    --prepare "rm -rf '$out' && mkdir -p '$out'" \
    -n olvenpak "'$bin/olvenpak' extract --quiet '$dir/corpus.pak' '$out'" \
    -n unzip "unzip -qo '$dir/corpus.zip' -d '$out'" \
    -n bsdtar "bsdtar -xf '$dir/corpus.zip' -C '$out'" \
    -n 7z "7z x -y -bd -bso0 -bsp0 '-o$out' '$dir/corpus.zip'" \
    -n "cp -r" "cp -r '$dir/tree/.' '$out/'" \
    -n "tar -xf (uncompressed tree)" "tar -xf '$dir/tree.tar' -C '$out'" \
    "${floor_args[@]}" \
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

# ------------------------------------------------------------------- goals
if [ -n "${GOALS:-}" ]; then
  goals() { # corpus
    local corpus=$1 dir=$work/$1 pin="taskset -c $pair"
    [ -d "$dir/tree" ] || "$bin/olvenpak" extract --quiet "$dir/corpus.pak" "$dir/tree"
    [ -f "$dir/tree.tar" ] || tar -cf "$dir/tree.tar" -C "$dir/tree" .
    make_parts "$corpus"
    floors "$corpus"
    hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$corpus-goals.json" \
      --prepare "rm -rf '$out' && mkdir -p '$out'" \
      -n olvenpak "'$bin/olvenpak' extract --quiet '$dir/corpus.pak' '$out'" \
      -n bsdtar "bsdtar -xf '$dir/corpus.zip' -C '$out'" \
      -n "tar -xf" "tar -xf '$dir/tree.tar' -C '$out'" \
      "${floor_args[@]}" \
      -n "cp -r" "cp -r '$dir/tree/.' '$out/'" \
      -n "olvenpak, 2 cores" "$pin '$bin/olvenpak' extract --quiet '$dir/corpus.pak' '$out'" \
      -n "bsdtar, 2 cores" "$pin bsdtar -xf '$dir/corpus.zip' -C '$out'" \
      -n "tar -xf, 2 cores" "$pin tar -xf '$dir/tree.tar' -C '$out'" \
      >/dev/null
    rm -rf "$out"
  }
  goals small
  goals large
  # CPU time (user + system) of one-thread test of the large corpus, best of RUNS.
  test_cpu=$(for _ in $(seq "$runs"); do
    { /usr/bin/time -f '%U %S' "$bin/olvenpak" test -j 1 "$work/large/corpus.pak" >/dev/null; } 2>&1 | tail -n 1
  done | awk '{ t = $1 + $2; if (best == "" || t < best) best = t } END { printf "%.2f", best }')
  echo "== single-stream decoders on the large corpus (one thread, output dropped)"
  engines=$("$bin/olven-bench-engines" "$work/large/corpus.pak" "$work/large/corpus.idx" "$runs")
  echo "$engines"
  libdeflate_s=$(awk '$1 == "libdeflate" { gsub(/\(/, "", $4); print $4 }' <<<"$engines")
  rss=()
  for corpus in small large; do
    rss_extract=$( { /usr/bin/time -f '%M' "$bin/olvenpak" extract --quiet "$work/$corpus/corpus.pak" "$out" ; } 2>&1 | tail -n 1)
    rss_info=$( { /usr/bin/time -f '%M' "$bin/olvenpak" info "$work/$corpus/corpus.pak" >/dev/null ; } 2>&1 | tail -n 1)
    rm -rf "$out"
    rss+=("$(( (rss_extract - rss_info) / 1024 ))")
  done
  python3 - "$work" "$parts" "$pair" "$test_cpu" "$libdeflate_s" "${rss[@]}" <<'EOF'
import json, sys
work, parts, pair, test_cpu, libdeflate_s, rss_small, rss_large = sys.argv[1:8]
test_cpu, libdeflate_s = float(test_cpu), float(libdeflate_s)
def load(name):
    return {r["command"]: r["mean"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
s, l = load("small-goals"), load("large-goals")
tar_parts, cp_parts = f"tar -xf, {parts} parts at once", f"cp -r, {parts} parts at once"
print()
print(f"| what | small corpus (s) | large corpus (s) |")
print("|---|---:|---:|")
for name in s:
    print(f"| {name} | {s[name]:.2f} | {l[name]:.2f} |")
print()
print("| goal | figure |")
print("|---|---:|")
print(f"| {parts} cores, small corpus: <= 1.5 x {tar_parts} | {s['olvenpak'] / s[tar_parts]:.2f} x |")
print(f"| {parts} cores, large corpus: <= 1.5 x {cp_parts} | {l['olvenpak'] / l[cp_parts]:.2f} x |")
print(f"| 2 cores ({pair}), small / large: <= 1.0 x one tar -xf | "
      f"{s['olvenpak, 2 cores'] / s['tar -xf, 2 cores']:.2f} x / {l['olvenpak, 2 cores'] / l['tar -xf, 2 cores']:.2f} x |")
print(f"| CPU time of olvenpak test -j 1, large corpus: <= 1.15 x libdeflate's decode | "
      f"{test_cpu:.2f} s / {libdeflate_s:.2f} s = {test_cpu / libdeflate_s:.2f} x |")
print(f"| peak RSS beyond the tree, small / large: <= 64 MiB | {rss_small} / {rss_large} MiB |")
EOF
  exit 0
fi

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

# ------------------------------------------------------------ parallel engine
cores=$(nproc)
echo
echo "== single-stream decompressors on the large corpus (one thread, output dropped)"
if [ -x "$bin/olven-bench-engines" ]; then
  "$bin/olven-bench-engines" "$work/large/corpus.pak" "$work/large/corpus.idx" "$runs"
  echo "== the same on the small corpus"
  "$bin/olven-bench-engines" "$work/small/corpus.pak" "$work/small/corpus.idx" "$runs"
fi

echo
echo "== olvenpak extract by thread count ($cores cores), mean of $runs runs"
scaling() { # corpus
  local dir=$work/$1
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$1-scaling.json" \
    --prepare "rm -rf '$out' && mkdir -p '$out'" -L threads "$(printf '%s\n' 1 2 4 8 "$cores" | sort -nu | paste -sd,)" \
    -n "{threads} threads" "'$bin/olvenpak' extract --quiet -j {threads} '$dir/corpus.pak' '$out'" >/dev/null
}
scaling small
scaling large

echo "== pinned to two cores (taskset -c $pair), mean of $runs runs"
pinned() { # corpus
  local dir=$work/$1 pin="taskset -c $pair"
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$1-pinned.json" \
    --prepare "rm -rf '$out' && mkdir -p '$out'" \
    -n olvenpak "$pin '$bin/olvenpak' extract --quiet '$dir/corpus.pak' '$out'" \
    -n unzip "$pin unzip -qo '$dir/corpus.zip' -d '$out'" \
    -n bsdtar "$pin bsdtar -xf '$dir/corpus.zip' -C '$out'" \
    -n 7z "$pin 7z x -y -bd -bso0 -bsp0 '-o$out' '$dir/corpus.zip'" \
    -n "tar -xf (uncompressed tree)" "$pin tar -xf '$dir/tree.tar' -C '$out'" >/dev/null
}
pinned small
pinned large

echo "== test of a volume against unzip -tq and 7z t, mean of $runs runs"
testing() { # corpus
  local dir=$work/$1
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$1-test.json" -i \
    -n "olvenpak test" "'$bin/olvenpak' test '$dir/corpus.pak'" \
    -n "unzip -tq" "unzip -tq '$dir/corpus.zip'" \
    -n "7z t" "7z t -bd -bso0 -bsp0 '$dir/corpus.zip'" >/dev/null
}
testing small
testing large
rm -rf "$out"

echo "== peak RSS of olvenpak extract (KiB): the tree (olvenpak info) and the run"
for corpus in small large huge; do
  rss_extract=$( { /usr/bin/time -f '%M' "$bin/olvenpak" extract --quiet "$work/$corpus/corpus.pak" "$out" ; } 2>&1 | tail -n 1)
  rss_info=$( { /usr/bin/time -f '%M' "$bin/olvenpak" info "$work/$corpus/corpus.pak" >/dev/null ; } 2>&1 | tail -n 1)
  rm -rf "$out"
  echo "    $corpus: extract $rss_extract, info $rss_info, beyond the tree $(( (rss_extract - rss_info) / 1024 )) MiB"
done

echo "== system calls per file, small corpus (strace -c)"
rm -rf "$out" && mkdir -p "$out"
c_tar=$(calls tar -xf "$work/small/tree.tar" -C "$out")
rm -rf "$out" && mkdir -p "$out"
c_one=$(calls "$bin/olvenpak" extract --quiet -j 1 "$work/small/corpus.pak" "$out")
rm -rf "$out"
per() { awk "BEGIN {printf \"%.1f\", $1 / $files}"; }
echo "    olvenpak (all threads) $(per "$c_olven"), olvenpak -j 1 $(per "$c_one"), bsdtar $(per "$c_bsdtar"), tar -xf $(per "$c_tar")"

python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
def load(name):
    return {r["command"]: r["mean"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
print()
print("| threads | small corpus (s) | large corpus (s) |")
print("|---|---:|---:|")
s, l = load("small-scaling"), load("large-scaling")
for name in s:
    print(f"| {name} | {s[name]:.2f} | {l[name]:.2f} |")
for what in ("pinned", "test"):
    s, l = load(f"small-{what}"), load(f"large-{what}")
    ref = "bsdtar" if what == "pinned" else "unzip -tq"
    print()
    print(f"| {what} | small corpus (s) | x {ref} | large corpus (s) | x {ref} |")
    print("|---|---:|---:|---:|---:|")
    for name in s:
        print(f"| {name} | {s[name]:.2f} | {s[name] / s[ref]:.2f} | {l[name]:.2f} | {l[name] / l[ref]:.2f} |")
EOF
