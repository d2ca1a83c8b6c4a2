#!/usr/bin/env bash
# Installs the .deb with apt-get into a fresh, minimal Debian 12 (debootstrap,
# from the Debian mirror) and runs both programs there: proves that the
# package's dependencies bring in everything the programs need. Needs root and
# the network to the mirror; takes a few minutes, so it is not part of
# scripts/test.sh.
# Usage: scripts/test-deb-fresh.sh [BUILD_DIR]   (default: build; packaged here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
# The mirror this machine's apt already uses, unless OLVEN_DEBIAN_MIRROR names one.
mirror=${OLVEN_DEBIAN_MIRROR:-$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)}
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)

fail() { echo "test-deb-fresh.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (apt-get install debootstrap)"

version=$(sed -n 's/^project(OlvenPak VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake --build "$build" -j"${OLVEN_JOBS:-6}" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed (run cpack -G DEB in $build)"
deb=$build/olven-pak-viewer_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"

tmp=$(mktemp -d)
root=$tmp/root
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "test-deb-fresh.sh: debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$tmp/debootstrap.log" 2>&1 ||
  { tail -20 "$tmp/debootstrap.log"; fail "debootstrap"; }
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
"$build/bin/olven-genvolume" --demo "$root/tmp/demo.pak" >/dev/null
chroot "$root" sh -c "apt-get update -q >/dev/null &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" >"$tmp/apt.log" 2>&1 ||
  { tail -20 "$tmp/apt.log"; fail "apt-get install of the package"; }

run() { chroot "$root" env HOME=/tmp XDG_RUNTIME_DIR=/tmp "$@"; }
[ "$(run olvenpak --version)" = "olvenpak $version" ] || fail "olvenpak --version"
[ "$(run olven-pak-viewer --version)" = "olven-pak-viewer $version" ] || fail "olven-pak-viewer --version"
run olvenpak test /tmp/demo.pak >/dev/null || fail "olvenpak test of a generated volume"
# The viewer starts, loads and paints a volume on Qt's offscreen platform and
# is closed by the timeout: every library and plugin it needs is there.
status=0
run timeout 5 env QT_QPA_PLATFORM=offscreen olven-pak-viewer /tmp/demo.pak >"$tmp/viewer.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$tmp/viewer.log"; fail "the viewer ended with status $status"; }
# The same on X11 (the platform plugin the package asks for), in a virtual X
# server installed after the package so that it cannot have brought in what
# the package lacks.
chroot "$root" sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth" \
  >"$tmp/apt-x.log" 2>&1 || { tail -20 "$tmp/apt-x.log"; fail "apt-get install xvfb"; }
status=0
run xvfb-run -a timeout 5 env QT_QPA_PLATFORM=xcb olven-pak-viewer /tmp/demo.pak >"$tmp/viewer.log" 2>&1 ||
  status=$?
[ "$status" -eq 124 ] || { cat "$tmp/viewer.log"; fail "the viewer on X11 ended with status $status"; }
[ -f "$root/usr/share/mime/application/x-olven-pak.xml" ] || fail "the MIME database has no volume type"
echo "test-deb-fresh.sh: $(basename "$deb") installs and runs on a fresh Debian 12"
