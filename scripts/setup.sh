#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test dependencies is missing
# on a Debian 12 machine. Safe to run again: installed packages are skipped.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  zlib1g-dev libdeflate-dev libisal-dev libxxhash-dev libre2-dev libpcre2-dev libgtest-dev googletest libbenchmark-dev rapidjson-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libicu-dev libgl1-mesa-dev xvfb xauth
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis icoutils unicode-data python3 python3-six
  util-linux procps file
  librsvg2-bin icoutils
  desktop-file-utils appstream shared-mime-info xdg-utils libglib2.0-bin libfile-mimeinfo-perl man-db dpkg-dev zsh lintian
  libfuse3-dev fuse3
  dosfstools
)
if [ "${1:-}" = "--screenshot" ]; then
  packages+=(imagemagick xdotool)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(libarchive-tools p7zip-full zip unzip hyperfine strace time python3 fuse-zip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
