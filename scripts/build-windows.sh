#!/usr/bin/env bash
# Cross-builds the library, the command-line tool `olvenpak.exe`, the viewer
# `olven-pak-viewer.exe` and the test suites for 64-bit Windows with MinGW-w64
# (Debian packages g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev; GoogleTest
# is built here from Debian's sources in /usr/src/googletest, RE2 and PCRE2 from
# Debian's source packages of the libre2-dev and libpcre2-dev the Linux build
# links; the viewer's icon is rendered with rsvg-convert and icotool).
#
#   scripts/build-windows.sh [BUILD_DIR]      (default: build-win)
#
# The programs land in BUILD_DIR/bin: olvenpak.exe, olven-pak-viewer.exe and the
# test programs.
# They are self-contained (static runtime and zlib) and need no DLL beside them.
# The zip and the installer for users land in BUILD_DIR (scripts/package-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build-dir.sh
jobs=${OLVEN_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

fail() { echo "build-windows.sh: $*" >&2; exit 1; }

command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  fail "x86_64-w64-mingw32-g++-posix is missing (apt-get install g++-mingw-w64-x86-64-posix)"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] ||
  fail "zlib for MinGW is missing (apt-get install libz-mingw-w64-dev)"
command -v rsvg-convert >/dev/null && command -v icotool >/dev/null ||
  fail "rsvg-convert and icotool render the viewer's icon (apt-get install librsvg2-bin icoutils)"
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  fail "GoogleTest sources are missing in /usr/src/googletest (apt-get install googletest)"
re2_version=$(dpkg-query -W -f='${source:Version}' libre2-dev 2>/dev/null) ||
  fail "libre2-dev is missing: its version names the RE2 source to build (apt-get install libre2-dev)"
pcre2_version=$(dpkg-query -W -f='${source:Version}' libpcre2-dev 2>/dev/null) ||
  fail "libpcre2-dev is missing: its version names the PCRE2 source to build (apt-get install libpcre2-dev)"
[ -d /usr/share/unicode ] && command -v dpkg-source >/dev/null && python3 -c 'import six' 2>/dev/null ||
  fail "RE2's tables are made from Unicode data (apt-get install unicode-data dpkg-dev python3-six)"

deps=$build/deps
stamp=$deps/.googletest-$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
if [ ! -f "$stamp" ]; then
  echo "build-windows.sh: building GoogleTest for Windows"
  rm -rf "$build/deps-build" "$deps"
  cmake -S /usr/src/googletest -B "$build/deps-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null ||
    fail "configuring GoogleTest failed"
  cmake --build "$build/deps-build" -j"$jobs" >/dev/null || fail "building GoogleTest failed"
  cmake --install "$build/deps-build" >/dev/null || fail "installing GoogleTest failed"
  touch "$stamp"
fi

# RE2 and PCRE2 for Windows: Debian's source packages of the same versions as
# the Linux libraries, fetched with apt-get through a source list of this
# build's own (the system's lists as deb-src; the system's apt configuration is
# left as it is).
apt=$build/deps-apt
apt_options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
apt_ready=
# Unpacks Debian's source package PACKAGE=VERSION into DIR/src.
fetch_source() { # PACKAGE VERSION DIR
  if [ -z "$apt_ready" ]; then
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    touch "$apt/sources.list"
    [ -f /etc/apt/sources.list ] && sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/sources.list"
    for list in /etc/apt/sources.list.d/*.sources; do
      [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" >"$apt/sources.list.d/$(basename "$list")"
    done
    apt-get "${apt_options[@]}" -q update >"$apt/update.log" 2>&1 || { cat "$apt/update.log"; fail "apt-get update of the source lists failed"; }
    apt_ready=1
  fi
  rm -rf "$3"
  mkdir -p "$3"
  # apt has checked the files against the archive's signed index; dpkg-source
  # would look for the uploader's key as well, which needs debian-keyring.
  (cd "$3" && apt-get "${apt_options[@]}" -q source --download-only "$1=$2" >/dev/null &&
    dpkg-source --no-check -x ./"$1"_*.dsc src >/dev/null) || fail "fetching $1's source $2 failed"
}

# RE2's Unicode tables are made from Debian's Unicode data as Debian's own
# build makes them.
re2_stamp=$deps/.re2-$re2_version
if [ ! -f "$re2_stamp" ]; then
  echo "build-windows.sh: building RE2 $re2_version for Windows"
  fetch_source re2 "$re2_version" "$build/deps-re2"
  make -C "$build/deps-re2/src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc \
    re2/unicode_groups.cc >/dev/null || fail "making RE2's tables failed"
  cmake -S "$build/deps-re2/src" -B "$build/deps-re2/build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DRE2_BUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null || fail "configuring RE2 failed"
  cmake --build "$build/deps-re2/build" -j"$jobs" >/dev/null || fail "building RE2 failed"
  cmake --install "$build/deps-re2/build" >/dev/null || fail "installing RE2 failed"
  touch "$re2_stamp"
fi

# PCRE2: the 8-bit library with its compiler to machine code (JIT), static.
pcre2_stamp=$deps/.pcre2-$pcre2_version
if [ ! -f "$pcre2_stamp" ]; then
  echo "build-windows.sh: building PCRE2 $pcre2_version for Windows"
  fetch_source pcre2 "$pcre2_version" "$build/deps-pcre2"
  cmake -S "$build/deps-pcre2/src" -B "$build/deps-pcre2/build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null || fail "configuring PCRE2 failed"
  cmake --build "$build/deps-pcre2/build" -j"$jobs" >/dev/null || fail "building PCRE2 failed"
  cmake --install "$build/deps-pcre2/build" >/dev/null || fail "installing PCRE2 failed"
  touch "$pcre2_stamp"
fi
gtest_dir=$(dirname "$(find "$deps" -name GTestConfig.cmake | head -n 1)")
[ -n "$gtest_dir" ] && [ -d "$gtest_dir" ] || fail "GTestConfig.cmake not found below $deps"

# The header-only libraries come from the Debian packages; their headers are
# copied beside GoogleTest, so that the cross compiler never sees the host's
# /usr/include.
headers=$deps/headers
rm -rf "$headers"
mkdir -p "$headers/include" "$headers/cmake/RapidJSON" "$headers/cmake/nlohmann_json"
if [ -d /usr/include/rapidjson ]; then
  cp -r /usr/include/rapidjson "$headers/include/"
  cat >"$headers/cmake/RapidJSON/RapidJSONConfig.cmake" <<EOF
set(RAPIDJSON_INCLUDE_DIRS "$headers/include")
set(RapidJSON_INCLUDE_DIRS "$headers/include")
EOF
fi
if [ -d /usr/include/nlohmann ]; then
  cp -r /usr/include/nlohmann "$headers/include/"
  cat >"$headers/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$headers/include")
endif()
EOF
fi

echo "build-windows.sh: configuring $build"
cmake -S "$root" -B "$build" --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DOLVEN_WIN_DEPS="$deps" -DGTest_DIR="$gtest_dir" \
  -DRapidJSON_DIR="$headers/cmake/RapidJSON" -Dnlohmann_json_DIR="$headers/cmake/nlohmann_json" \
  -DOLVEN_BUILD_VIEWER=OFF -DOLVEN_BUILD_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null ||
  fail "configuring the Windows build failed"
echo "build-windows.sh: building"
cmake --build "$build" -j"$jobs" || fail "the Windows build failed"
# The zip and the installer for users, from what the install rules name.
bash "$root/scripts/package-windows.sh" "$build" || fail "making the Windows packages failed"
echo "build-windows.sh: done; programs in $build/bin"
