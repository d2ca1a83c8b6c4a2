#!/usr/bin/env bash
# Opening and listing the 1,000,000-entry volume, side by side with unzip -l
# on a zip of the same entries, in one run:
#   1. TOlvenPakVolume::Open (Google Benchmark, median of 5 repetitions);
#   2. peak RSS of `olvenpak info VOL` (open and count) per entry (/usr/bin/time -v);
#   3. `olvenpak list --json VOL > /dev/null` against `unzip -l ZIP > /dev/null` (hyperfine).
# Goals: Open <= 0.3 s, <= 200 bytes of peak RSS per entry, list --json faster than unzip -l.
#
#   bash bench/list/run.sh [BUILD_DIR]      (default: build; configured and built if needed)
#
# The volume (olven-genvolume --entries 1000000 --dirs 10000) and the zip are
# generated once into BUILD_DIR/bench-list/ and kept for later runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/common.sh
build=${1:-build}
work=$build/bench-list
mkdir -p "$work"

bench_need_tools hyperfine /usr/bin/time unzip python3
bench_build "$build" "$(nproc)" olvenpak olven-genvolume olven_bench_list

bin=$build/bin
volume=$work/volume-1m.pak
zip=$work/volume-1m.zip

bench_million_volume "$bin" "$volume"
if [ ! -f "$zip" ] || [ "$zip" -ot "$volume" ]; then
  bench_entries_zip "$bin" "$volume" "$zip"
fi

entries=$("$bin/olvenpak" info --json "$volume" | python3 -c \
  'import json,sys; j=json.load(sys.stdin); print(1 + j["Directories"] + j["Files"])')
zip_entries=$(unzip -Z1 "$zip" | wc -l)
echo "== volume: $entries entries (root included); zip: $zip_entries entries"
echo "== machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"

echo
echo "== 1. TOlvenPakVolume::Open"
OLVEN_BENCH_VOLUME=$volume "$bin/olven_bench_list" --benchmark_filter='BM_Open' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/open.json" --benchmark_out_format=json
open_ms=$(python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("%.1f" % b["real_time"])' "$work/open.json")

echo
echo "== 2. peak RSS of olvenpak info (open and count)"
/usr/bin/time -v "$bin/olvenpak" info "$volume" >/dev/null 2>"$work/time.txt"
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
bytes_per_entry=$(python3 -c "print('%.0f' % ($rss_kb * 1024 / $entries))")
echo "peak RSS ${rss_kb} KB = ${bytes_per_entry} bytes per entry"

echo
echo "== 3. olvenpak list --json against unzip -l (output to /dev/null)"
hyperfine --warmup 1 --runs 10 --export-json "$work/list.json" \
  "$bin/olvenpak list --json $volume" "unzip -l $zip"
read -r list_s unzip_s < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("%.3f %.3f" % (r[0]["median"], r[1]["median"]))' "$work/list.json")

verdict() { if python3 -c "import sys; sys.exit(0 if $1 else 1)"; then echo "met"; else echo "MISSED"; fi; }
echo
echo "== summary"
printf '%-44s %12s   goal %-12s %s\n' "Open of $entries entries (median)" "${open_ms} ms" "<= 300 ms" \
  "$(verdict "$open_ms <= 300")"
printf '%-44s %12s   goal %-12s %s\n' "peak RSS per entry (olvenpak info)" "${bytes_per_entry} B" "<= 200 B" \
  "$(verdict "$bytes_per_entry <= 200")"
printf '%-44s %12s   goal %-12s %s\n' "olvenpak list --json (median)" "${list_s} s" "< unzip -l" \
  "$(verdict "$list_s < $unzip_s")"
printf '%-44s %12s\n' "unzip -l, same entry count (median)" "${unzip_s} s"
