#!/usr/bin/env bash
# Takes docs/screenshot.png: the viewer on the generated demo volume, shown in
# a virtual X server (Xvfb) and captured with ImageMagick's import. The window
# is made wide enough for every column; xdotool then opens the directory
# "maps", the preview pane (F3) and the find field (Ctrl+F, "island"), and
# selects the picture, so that red, blue and plain rows show beside the
# preview.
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
settings=$(mktemp -d)
trap 'rm -rf "$shot" "$settings"' EXIT
# No window manager runs in the virtual server: the window sits at the top
# left corner without a frame, and the black rest of the screen is trimmed.
# The viewer's remembered settings go to a folder of this run only.
XDG_CONFIG_HOME=$settings xvfb-run -a -s "-screen 0 2400x1080x24" bash -c '
  set -e
  "$1"/bin/olven-pak-viewer "$2" &
  viewer=$!
  wait_s=${OLVEN_SCREENSHOT_WAIT:-2}
  window=$(xdotool search --sync --onlyvisible --name "Olven - PAK Viewer" | head -n 1)
  xdotool windowsize "$window" 2200 560
  xdotool windowfocus --sync "$window"
  sleep "$wait_s"
  key() { xdotool key --window "$window" --delay 150 "$@"; sleep 0.3; }
  # The window sits at 0,0 with the layout of this fixed size: a click on
  # the tree row of "maps" (the third node), F3, Ctrl+F and the pattern,
  # then a click on the second row left by the filter (the picture).
  xdotool mousemove 80 104 click 1
  sleep 0.5
  key F3
  key ctrl+f
  xdotool type --window "$window" --delay 80 island
  sleep 0.5
  xdotool mousemove 300 127 click 1
  sleep "$wait_s"
  import -window root "$3"
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
' screenshot "$build" "$volume" "$shot"
convert "$shot" -trim +repage docs/screenshot.png
echo "screenshot: docs/screenshot.png"
