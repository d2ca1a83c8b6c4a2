#!/usr/bin/env bash
# Builds the viewer and starts it on VOLUME, or on a demo volume that the build
# generates (build/demo.pak) when no volume is named. Installs missing packages
# first (scripts/setup.sh). Further arguments go to the viewer unchanged, so
#   scripts/run-viewer.sh --extract-all VOLUME ROOT
# runs the batch extraction.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "run-viewer: checking packages"
bash scripts/setup.sh
echo "run-viewer: building (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target olven-pak-viewer olven-genvolume olvenpak

args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  build/bin/olven-genvolume --demo build/demo.pak
  echo "run-viewer: no volume named, using the demo volume build/demo.pak"
  args=(build/demo.pak)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-viewer: no display here; starting the viewer in a virtual X server (xvfb-run)."
  echo "run-viewer: it is not visible; stop it with Ctrl+C. scripts/screenshot.sh takes a picture of it."
  exec xvfb-run -a build/bin/olven-pak-viewer "${args[@]}"
fi
echo "run-viewer: starting build/bin/olven-pak-viewer ${args[*]}"
exec build/bin/olven-pak-viewer "${args[@]}"
