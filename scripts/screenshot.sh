#!/usr/bin/env bash
# Takes docs/screenshot.png: the viewer on the generated demo volume, shown in
# a virtual X server (Xvfb) and captured with ImageMagick's import.
#   scripts/screenshot.sh [VOLUME]
# OLVEN_BUILD_DIR names the build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${OLVEN_BUILD_DIR:-build}
bash scripts/setup.sh --screenshot
echo "screenshot: building ($build/)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target olven-pak-viewer olven-genvolume

volume=${1:-}
if [ -z "$volume" ]; then
  volume=$build/demo.pak
  "$build"/bin/olven-genvolume --demo "$volume"
fi

mkdir -p docs
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT
# No window manager runs in the virtual server: the window sits at the top
# left corner without a frame, and the black rest of the screen is trimmed.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1"/bin/olven-pak-viewer "$2" &
  viewer=$!
  sleep "${OLVEN_SCREENSHOT_WAIT:-3}"
  import -window root "$3"
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
' screenshot "$build" "$volume" "$shot"
convert "$shot" -trim +repage docs/screenshot.png
echo "screenshot: docs/screenshot.png"
