#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: olven-pak-viewer.exe under Wine on the
# generated demo volume, shown in a virtual X server (Xvfb) and captured with
# ImageMagick's import. The windows are unmanaged, so Wine draws their frames
# itself; a click on the tree's node "maps" shows red, blue and plain rows.
#   scripts/screenshot-windows.sh [BUILD_DIR]      (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build-dir.sh

bash scripts/setup.sh --screenshot
bash scripts/build-windows.sh "$build" >/dev/null
wine=$root/scripts/wine64.sh # the same address space layout in every run
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
shot=$work/shot.png
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$wine" "$build/bin/olven-genvolume.exe" --demo demo.pak)
# The prefix's server keeps the display its first program had (none, above):
# the viewer gets a server of its own on the virtual display.
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
"$wineserver" -k >/dev/null 2>&1 || true

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  wine=$1 viewer=$2 work=$3 shot=$4
  [ -f "$WINEPREFIX/.olven-ready" ] || "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  cd "$work"
  timeout 60 "$wine" "$viewer" demo.pak &
  running=$!
  window=$(timeout 60 xdotool search --sync --name "Olven - PAK Viewer" | head -n 1)
  [ -n "$window" ] || { echo "screenshot: the viewer did not show its window" >&2; exit 1; }
  sleep 3
  # The third node of the tree, "maps": the window sits at the top left corner.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + 90)) $((Y + 128)) click 1
  sleep 1
  import -window root "$shot"
  kill "$running" 2>/dev/null || true
  wait "$running" 2>/dev/null || true
' screenshot "$wine" "$build/bin/olven-pak-viewer.exe" "$work" "$shot"
"$wineserver" -k >/dev/null 2>&1 || true
mkdir -p docs
convert "$shot" -trim +repage docs/screenshot-windows.png
echo "screenshot: docs/screenshot-windows.png"
