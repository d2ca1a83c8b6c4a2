#!/usr/bin/env bash
# olvenpak mount side by side, in one run, with fuse-zip -r on a zip of the
# same entries and with extraction:
#   1. time from `mount` to a ready mount (its root answers stat) of the
#      1,000,000-entry volume, against `olvenpak info` of it;
#   2. `find MOUNTPOINT | wc -l` over that mount, freshly mounted each run;
#   3. `cat` of every file of the large corpus (six files of 96 MiB) through
#      a fresh mount, against `olvenpak extract -j 1` of the volume;
#   4. 10,000 random 4 KiB reads (pread, fixed seed) in one 96 MiB zlib entry
#      of the large corpus, through a fresh mount, timed from the first read
#      and, beside it, from the open (which fuse-zip answers only once it
#      has inflated the whole entry);
#   5. `ls -lR MOUNTPOINT` of the 1,000,000-entry mount, freshly mounted each
#      run, against `olvenpak list` of the same volume; then on a mount that
#      was listed by `ls -lR` before, and on one that `find` walked before
#      (which lists names without asking for their attributes); and, for
#      scale, `ls -lR` of the same tree extracted to BUILD_DIR's own file
#      system, its inodes in memory (a warm-up run first); and, once, the
#      CPU time ls itself and the server spend on a fresh mount's ls -lR;
#   6. the memory the mount holds: its peak RSS beyond that of `olvenpak info`
#      of the large corpus, while 16 threads read its entries at random (opens,
#      preads of up to 128 KiB) for SECONDS seconds (20 by default), and while
#      it is read in order, at --cache 256 and 64.
# Timed with hyperfine (mean of RUNS runs); the page cache of the volume and
# the zip is warm for every tool alike, the mount's own caches are cold.
#
#   bash bench/mount/run.sh [BUILD_DIR]    (default: build; RUNS=3 by default)
#   CPUS=7-14 bash bench/mount/run.sh ...  (everything, the mounts' threads
#                                           included, on those CPUs only)
#   SECTIONS="4 6" bash bench/mount/run.sh  (only those sections; the
#                                           1,000,000-entry volume is made
#                                           only for 1, 2 and 5)
#
# Needs root or a usable /dev/fuse. The volumes are made by the list and
# extraction benchmarks' generators into BUILD_DIR/bench-mount/ and kept.
set -euo pipefail
if [ -n "${CPUS:-}" ] && [ "${OLVEN_BENCH_PINNED:-}" != "$CPUS" ]; then
  OLVEN_BENCH_PINNED=$CPUS exec taskset -c "$CPUS" bash "$0" "$@"
fi
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
runs=${RUNS:-3}
work=$(realpath -m "$build/bench-mount")
mkdir -p "$work"

sections=" ${SECTIONS:-1 2 3 4 5 6} "
want() { [[ $sections == *" $1 "* ]]; }

bench_need_tools hyperfine fuse-zip fusermount3 python3
bench_build "$build" "${JOBS:-$(nproc)}" olvenpak olven-genvolume olven-bench-corpus
bin=$(realpath "$build/bin")

many=$work/volume-1m.pak
many_zip=$work/volume-1m.zip
if want 1 || want 2 || want 5; then
  bench_million_volume "$bin" "$many"
  if [ ! -f "$many_zip" ]; then
    bench_entries_zip "$bin" "$many" "$many_zip"
  fi
fi
large=$work/large
if [ ! -f "$large/corpus.pak" ]; then
  echo "== generating the large corpus (once)"
  mkdir -p "$large"
  "$bin/olven-bench-corpus" large "$large"
fi

tree=$work/tree-1m
if want 5 && [ ! -d "$tree" ]; then
  echo "== extracting $many for the ls -lR comparison (once)"
  "$bin/olvenpak" extract --quiet "$many" "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

mnt=$work/mnt
out=$work/out
mkdir -p "$mnt"
# A server still busy right after mounting may refuse the first unmount:
# try again until the mount point is free (for at most a minute).
free_mnt="for i in \$(seq 600); do mountpoint -q '$mnt' || break; fusermount3 -u '$mnt' 2>/dev/null || sleep 0.1; done"
unmount() { sh -c "$free_mnt"; }
trap 'unmount; rm -rf "$out"' EXIT
unmount

# Commands hyperfine runs through sh.
ours() { echo "'$bin/olvenpak' mount '$1' '$mnt' 2>/dev/null && stat -c %i '$mnt' >/dev/null"; }
theirs() { echo "fuse-zip -r '$1' '$mnt' && stat -c %i '$mnt' >/dev/null"; }
remount_ours() { echo "$free_mnt; $(ours "$1")"; }
remount_theirs() { echo "$free_mnt; $(theirs "$1")"; }
hf() { hyperfine --runs "$runs" --style basic "$@" >/dev/null; }
mean() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join("%s=%.3f" % (x["command"], x["mean"]) for x in r))' "$1"; }

if want 1; then
echo "== 1. ready mount of the 1,000,000-entry volume"
hf --export-json "$work/1-mount.json" --prepare "$free_mnt" \
  -n "olvenpak info" "'$bin/olvenpak' info '$many' >/dev/null" \
  -n "olvenpak mount" "$(ours "$many")" \
  -n "fuse-zip -r" "$(theirs "$many_zip")"
mean "$work/1-mount.json"
unmount
fi

if want 2; then
echo "== 2. find | wc -l over it"
hf --export-json "$work/2-find.json" \
  -n "olvenpak mount" --prepare "$(remount_ours "$many")" "find '$mnt' | wc -l" \
  -n "fuse-zip -r" --prepare "$(remount_theirs "$many_zip")" "find '$mnt' | wc -l"
echo "entries: olvenpak $(unmount; sh -c "$(ours "$many")"; find "$mnt" | wc -l)," \
  "fuse-zip $(unmount; sh -c "$(theirs "$many_zip")"; find "$mnt" 2>/dev/null | wc -l)"
mean "$work/2-find.json"
unmount
fi

if want 3; then
echo "== 3. cat of every file of the large corpus"
bytes=$(du -sb --apparent-size "$large/corpus.pak" | cut -f1)
hf --export-json "$work/3-cat.json" \
  -n "olvenpak extract -j 1" --prepare "rm -rf '$out'" "'$bin/olvenpak' extract --quiet -j 1 '$large/corpus.pak' '$out'" \
  -n "olvenpak mount" --prepare "$(remount_ours "$large/corpus.pak")" "find '$mnt' -type f -exec cat {} + >/dev/null" \
  -n "fuse-zip -r" --prepare "$(remount_theirs "$large/corpus.zip")" "find '$mnt' -type f -exec cat {} + >/dev/null"
mean "$work/3-cat.json"
unmount
fi

if want 4; then
echo "== 4. 10,000 random 4 KiB reads in a 96 MiB zlib entry"
reads=$work/reads.py
cat >"$reads" <<'EOF'
import os, random, sys, time
path, count, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
opening = time.monotonic()
fd = os.open(path, os.O_RDONLY)
opened = time.monotonic() - opening
size = os.fstat(fd).st_size
rnd = random.Random(42)
start = time.monotonic()
done = 0
for _ in range(count):
    off = rnd.randrange(0, size - 4096)
    if len(os.pread(fd, 4096, off)) != 4096:
        sys.exit("short read")
    done += 1
    if time.monotonic() - start > limit:
        break
took = time.monotonic() - start
print("%d reads in %.2f s: %.0f reads/s; with the open (%.2f s): %.0f reads/s"
      % (done, took, done / took, opened, done / (opened + took)))
EOF
first=$(cd "$large" && "$bin/olvenpak" list --json corpus.pak | python3 -c '
import json, sys
next(sys.stdin)
for line in sys.stdin:
    e = json.loads(line)
    if not e["Flags"] & 0x10 and e["Compression"] == 2:
        print(e["path"].replace("\\", "/")); break')
for tool in ours theirs; do
  unmount
  if [ $tool = ours ]; then sh -c "$(ours "$large/corpus.pak")"; else sh -c "$(theirs "$large/corpus.zip")"; fi
  # fuse-zip may take minutes for these; it is stopped after 120 s.
  printf '%s: ' "$([ $tool = ours ] && echo 'olvenpak mount' || echo 'fuse-zip -r')"
  python3 "$reads" "$mnt/$first" 10000 120
done
unmount
fi

if want 5; then
echo "== 5. ls -lR over the 1,000,000-entry mount"
cat "$many" >/dev/null # the volume back in the page cache after section 4
hf --export-json "$work/5-ls.json" \
  -n "olvenpak list" --prepare true "'$bin/olvenpak' list '$many' >/dev/null" \
  -n "ls -lR mount" --prepare "$(remount_ours "$many")" "ls -lR '$mnt' >/dev/null" \
  -n "ls -lR mount, again" --prepare "$(remount_ours "$many"); ls -lR '$mnt' >/dev/null" "ls -lR '$mnt' >/dev/null" \
  -n "ls -lR mount after find" --prepare "$(remount_ours "$many"); find '$mnt' >/dev/null" "ls -lR '$mnt' >/dev/null"
mean "$work/5-ls.json"
hf --export-json "$work/5-ls-disk.json" --warmup 1 \
  -n "ls -lR extracted tree ($(stat -f -c %T "$tree"))" "ls -lR '$tree' >/dev/null"
mean "$work/5-ls-disk.json"
# Where a fresh mount's ls -lR spends its time: ls's own CPU (user and
# system, the kernel's work for it included) and the server's, once each.
unmount
"$bin/olvenpak" mount --foreground "$many" "$mnt" 2>/dev/null &
server=$!
until [ "$(stat -c %i "$mnt" 2>/dev/null)" = 1 ]; do
  kill -0 "$server" 2>/dev/null || { echo "the mount of $many ended before it was ready" >&2; exit 1; }
  sleep 0.1
done
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" '{printf "%.2f", ($14 + $15) / t}' "/proc/$1/stat"; }
server_before=$(cpu_of "$server")
ls_times=$( { /usr/bin/time -f "%e %U %S" ls -lR "$mnt" >/dev/null; } 2>&1 | tail -n 1)
server_after=$(cpu_of "$server")
read -r ls_wall ls_user ls_sys <<<"$ls_times"
echo "ls -lR of a fresh mount: ${ls_wall} s, ls's own CPU ${ls_user} s user + ${ls_sys} s system;" \
  "the server's CPU $(python3 -c "print('%.2f' % ($server_after - $server_before))") s"
fusermount3 -u "$mnt"
wait "$server" || true
unmount
fi

if want 6; then
echo "== 6. peak RSS of the mount beyond olvenpak info"
seconds=${SECONDS_READ:-20}
random_reads=$work/random.py
cat >"$random_reads" <<'EOF2'
import os, random, sys, threading, time
root, seconds = sys.argv[1], float(sys.argv[2])
files = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs]
end = time.monotonic() + seconds
def reader(seed):
    rnd = random.Random(seed)
    while time.monotonic() < end:
        fd = os.open(rnd.choice(files), os.O_RDONLY)
        size = os.fstat(fd).st_size
        for _ in range(50):
            os.pread(fd, rnd.randrange(1, 131072), rnd.randrange(0, size))
        os.close(fd)
threads = [threading.Thread(target=reader, args=(n,)) for n in range(16)]
for t in threads: t.start()
for t in threads: t.join()
EOF2
info_kib=$(/usr/bin/time -f %M "$bin/olvenpak" info "$large/corpus.pak" 2>&1 >/dev/null | tail -n 1)
echo "olvenpak info: peak RSS $info_kib KiB"
for cache in 256 64; do
  unmount
  "$bin/olvenpak" mount --foreground --cache "$cache" "$large/corpus.pak" "$mnt" 2>/dev/null &
  server=$!
  until [ "$(stat -c %i "$mnt" 2>/dev/null)" = 1 ]; do
  kill -0 "$server" 2>/dev/null || { echo "the mount of $many ended before it was ready" >&2; exit 1; }
  sleep 0.1
done
  python3 "$random_reads" "$mnt" "$seconds"
  random_kib=$(awk '/VmHWM/ {print $2}' "/proc/$server/status")
  find "$mnt" -type f -exec cat {} + >/dev/null
  ordered_kib=$(awk '/VmHWM/ {print $2}' "/proc/$server/status")
  fusermount3 -u "$mnt"
  wait "$server" || true
  echo "--cache $cache: 16 random readers for $seconds s: peak RSS $random_kib KiB," \
    "$(((random_kib - info_kib) / 1024)) MiB beyond info; then cat of every file: $(((ordered_kib - info_kib) / 1024)) MiB beyond info"
done
unmount
fi

echo "cores: $(nproc) (${CPUS:-not pinned}); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
