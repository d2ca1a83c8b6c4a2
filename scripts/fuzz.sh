#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each on a fresh
# copy of the seed corpus; fails on the first finding.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/seeds"
if [ -x "$build/bin/olven-genvolume" ]; then
  "$build/bin/olven-genvolume" --seeds "$work/seeds" >/dev/null 2>&1 || true
fi
if [ -z "$(ls -A "$work/seeds")" ]; then
  printf 'G3V0' >"$work/seeds/empty"
fi

for target in "$build"/bin/fuzz_*; do
  name=$(basename "$target")
  echo "fuzz: $name for ${seconds}s on $(ls "$work/seeds" | wc -l) seeds"
  mkdir -p "$work/$name"
  cp "$work/seeds"/* "$work/$name/"
  (cd "$work" && "$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$work/$name" 2>"$work/$name.log") || {
    tail -n 60 "$work/$name.log"
    echo "fuzz: $name found a problem"
    exit 1
  }
  grep -E "^(stat::number_of_executed_units|Done)" "$work/$name.log" || true
done
