#!/usr/bin/env bash
# Makes the Windows packages for users from a finished Windows build
# (scripts/build-windows.sh calls it last):
#   BUILD_DIR/olven-pak-viewer-VERSION-windows-x64.zip        the programs, README, licence, changelog
#   BUILD_DIR/olven-pak-viewer-VERSION-windows-x64-setup.exe  the installer (NSIS)
# Both take what `cmake --install` puts into BUILD_DIR/package/stage: the
# programs of the install rules (bin/*.exe, so a program with an install rule
# comes in by itself; the viewer and olvenpak must be among them), the text
# files beside them and the program icon.
#
#   scripts/package-windows.sh [BUILD_DIR]      (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build-dir.sh

fail() { echo "package-windows.sh: $*" >&2; exit 1; }

# table_text NAME: the text of str::NAME in the string table.
table_text() {
  local text
  text=$(sed -n "s/.*const char\* $1 = \"\([^\"]*\)\";.*/\1/p" "$root/src/pak/base/Strings.h")
  [ -n "$text" ] || fail "no text $1 in src/pak/base/Strings.h"
  printf '%s' "$text"
}

# make_installer STAGE OUTFILE: the installer of the programs in STAGE/bin, the
# text files and the icon in STAGE ($version set).
make_installer() {
  local stage=$1 out=$2 nsh program here to_folder
  here=$(table_text ShellExtractHere)
  to_folder=$(table_text ShellExtractToFolder)
  nsh=$(mktemp --suffix=.nsh)
  {
    echo '!macro PROGRAMS'
    for program in "$stage"/bin/*.exe; do echo "  File \"\${STAGE}\\bin\\$(basename "$program")\""; done
    echo '!macroend'
    echo '!macro PROGRAMS_UN'
    for program in "$stage"/bin/*.exe; do echo "  Delete \"\$INSTDIR\\bin\\$(basename "$program")\""; done
    echo '!macroend'
  } >"$nsh"
  if ! makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DPROGRAMS="$nsh" \
    -DOUTFILE="$out" -DEXTRACT_HERE="$here" -DEXTRACT_TO_FOLDER="$to_folder" \
    "$root/data/windows/olven-pak-viewer.nsi" \
    >"$nsh.log" 2>&1; then
    cat "$nsh.log" >&2
    rm -f "$nsh" "$nsh.log"
    fail "makensis failed"
  fi
  rm -f "$nsh" "$nsh.log"
}

command -v makensis >/dev/null || fail "makensis is missing (apt-get install nsis)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
release_date=$(sed -n 's/^set(OLVEN_RELEASE_DATE \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] && [ -n "$release_date" ] || fail "no version in $build/CMakeCache.txt or no release date"

package=$build/package
stage=$package/stage
rm -rf "$package"
mkdir -p "$package"
cmake --install "$build" --prefix "$stage" >/dev/null || fail "cmake --install into $stage failed"
programs=()
for program in "$stage"/bin/*.exe; do
  [ -f "$program" ] && programs+=("$(basename "$program")")
done
for program in olvenpak.exe olven-pak-viewer.exe; do
  [ -f "$build/bin/$program" ] || fail "$program was not built; the packages carry it"
  [ -f "$stage/bin/$program" ] || fail "$program is built, but the install put it not into $stage/bin (no install rule?)"
done
[ -f "$stage/olven-pak-viewer.ico" ] || fail "the install put no olven-pak-viewer.ico into $stage"
texts=(README.md LICENSE.txt COPYRIGHT.txt CHANGELOG.txt)
for text in "${texts[@]}"; do
  [ -f "$stage/$text" ] || fail "the install put no $text into $stage"
done
name=olven-pak-viewer-$version-windows-x64

# The zip unpacks into one folder: the programs and the text files side by side.
rm -f "$build/$name.zip"
mkdir -p "$package/zip/$name"
for program in "${programs[@]}"; do cp "$stage/bin/$program" "$package/zip/$name/"; done
for text in "${texts[@]}"; do cp "$stage/$text" "$package/zip/$name/"; done
# The members in a fixed order, dated the release day.
mapfile -t members < <(cd "$package/zip" && find "$name" -type f | LC_ALL=C sort)
(cd "$package/zip" && cmake -E tar cf "$build/$name.zip" --format=zip --mtime="$release_date 00:00:00 UTC" \
  -- "${members[@]}") || fail "making $name.zip failed"

# The installer installs each program of the stage, the viewer's Start menu
# entry and "Open with".
rm -f "$build/$name-setup.exe"
make_installer "$stage" "$build/$name-setup.exe"
echo "package-windows.sh: $build/$name.zip (${programs[*]}) and $build/$name-setup.exe"
