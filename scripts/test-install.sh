#!/usr/bin/env bash
# Checks what a Linux desktop gets from an install and from the .deb:
#   1. `cmake --install` into a temporary DESTDIR: the file list and modes, the
#      desktop file and the AppStream metadata validated;
#   2. in temporary XDG data folders, alone and merged with the system's: GIO,
#      Qt and xdg-mime name the volume type for a generated volume and not for
#      other .pak files, and the viewer is the default program for it;
#   3. the manual pages render without warnings and hold every command and
#      option that --help lists; the bash completion offers the commands and
#      options of --help and code pages that olvenpak accepts, and the zsh
#      completion offers the same;
#   4. `cpack -G DEB`: the package's name, its dependencies (resolvable by
#      apt), lintian's verdict, its files, and the unpacked programs run from
#      the unpacked tree.
# Usage: scripts/test-install.sh [BUILD_DIR]   (default: build; built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")

fail() { echo "test-install.sh: $*" >&2; exit 1; }
note() { echo "test-install.sh: $*"; }

version=$(sed -n 's/^project(OlvenPak VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
id=$(sed -n 's/^set(OLVEN_DESKTOP_ID \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] && [ -n "$id" ] || fail "no version or desktop id in CMakeLists.txt"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"${OLVEN_JOBS:-6}" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ------------------------------------------------------------ 1. install
dest=$tmp/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
expected="usr/bin/olven-pak-viewer 755
usr/bin/olvenpak 755
usr/share/applications/$id.desktop 644
usr/share/bash-completion/completions/olvenpak 644
usr/share/doc/olven-pak-viewer/changelog.gz 644
usr/share/doc/olven-pak-viewer/copyright 644
usr/share/file-manager/actions/olven-pak-viewer-extract-here.desktop 644
usr/share/file-manager/actions/olven-pak-viewer-extract-to-folder.desktop 644
usr/share/icons/hicolor/128x128/apps/$id.png 644
usr/share/icons/hicolor/16x16/apps/$id.png 644
usr/share/icons/hicolor/256x256/apps/$id.png 644
usr/share/icons/hicolor/32x32/apps/$id.png 644
usr/share/icons/hicolor/48x48/apps/$id.png 644
usr/share/icons/hicolor/64x64/apps/$id.png 644
usr/share/icons/hicolor/scalable/apps/$id.svg 644
usr/share/kio/servicemenus/$id.extract.desktop 644
usr/share/man/man1/olven-pak-viewer.1.gz 644
usr/share/man/man1/olvenpak.1.gz 644
usr/share/metainfo/$id.metainfo.xml 644
usr/share/mime/packages/olven-pak-viewer.xml 644
usr/share/zsh/vendor-completions/_olvenpak 644"
actual=$(cd "$dest" && find . -type f -printf '%P %m\n' | LC_ALL=C sort)
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") || true
  fail "the installed files differ from the expected list (left: expected, right: installed)"
fi
DESTDIR=$tmp/devtools cmake --install "$build" --prefix /usr --component devtools >/dev/null
[ "$(cd "$tmp/devtools" && find . -type f -printf '%P\n')" = usr/bin/olven-genvolume ] ||
  fail "the devtools component is not exactly olven-genvolume"
for size in 16 32 48 64 128 256; do
  got=$(file -b "$dest/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
  case $got in *"$size x $size"*) ;; *) fail "icon ${size}x${size} is $got" ;; esac
done
desktop-file-validate "$dest/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
note "install: $(echo "$actual" | wc -l) files as expected; desktop file and metainfo valid"

# One licence everywhere: LICENSE's MIT text is the copyright file's licence of
# every file (Expat, as Debian names it), and the metadata's SPDX MIT.
doc=$dest/usr/share/doc/olven-pak-viewer
[ "$(head -n 1 LICENSE)" = "MIT License" ] || fail "LICENSE is not the MIT License"
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
files_all=$(awk -v RS= '/^Files: \*\n/' "$doc/copyright")
grep -qx "Copyright: $holder" <<<"$files_all" && grep -qx "License: Expat" <<<"$files_all" ||
  fail "the copyright file's Files: * paragraph is not '$holder' under Expat: $files_all"
# The Expat paragraph's text, unindented, is LICENSE's text below its copyright line.
diff <(awk -v RS= '/^License: Expat\n/' "$doc/copyright" | sed '1d;s/^ //;s/^\.$//') \
  <(sed '1,/^Copyright (c) /d' LICENSE | sed '1{/^$/d}') >&2 ||
  fail "the copyright file's Expat text differs from LICENSE"
grep -q "<project_license>MIT</project_license>" "$dest/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream metadata does not give the project's licence as MIT"
# The changelog's latest entry is the version being packaged.
gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
got=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$got" = "$version" ] || fail "the changelog's latest entry is $got, the project is $version"
note "licence: MIT in LICENSE, the copyright file and the metadata; changelog at $version"

# ------------------------------------------------- 2. file type and opener
# Two layouts: the install's data folder on its own before the system's (as
# below /usr/local or ~/.local), and merged into one database with the
# system's types (as the package installs it below /usr).
own=$tmp/own
merged=$tmp/merged
mkdir -p "$own" "$merged/mime/packages" "$tmp/empty"
cp -r "$dest/usr/share/mime" "$dest/usr/share/applications" "$dest/usr/share/icons" "$own/"
cp /usr/share/mime/packages/*.xml "$dest/usr/share/mime/packages/"* "$merged/mime/packages/"
update-mime-database "$own/mime" 2>/dev/null
update-mime-database "$merged/mime" 2>/dev/null
update-desktop-database "$own/applications"
type=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$dest/usr/share/applications/$id.desktop")
grep -q "<mime-type type=\"$type\">" "$dest/usr/share/mime/packages/olven-pak-viewer.xml" ||
  fail "the desktop file declares '$type', which the MIME package does not define"

samples=$tmp/samples
mkdir -p "$samples"
"$build/bin/olven-genvolume" --demo "$samples/demo.pak" >/dev/null
cp "$samples/demo.pak" "$samples/renamed.dat"
printf 'PACK\0\0\0\0\0\0\0\0another game' >"$samples/other-game.pak"
head -c 64 /dev/zero >"$samples/zeros.pak"
printf 'G3V0 but not at offset 4' >"$samples/shifted.pak"
with_layout() { # LAYOUT COMMAND...
  case $1 in
  own) set -- env XDG_DATA_HOME="$own" XDG_DATA_DIRS=/usr/share "${@:2}" ;;
  merged) set -- env XDG_DATA_HOME="$tmp/empty" XDG_DATA_DIRS="$merged" "${@:2}" ;;
  esac
  PATH="$dest/usr/bin:$PATH" "$@"
}
# Four readers of the database: GIO (GNOME), Qt (KDE), `mimetype`, and
# xdg-mime, which calls `mimetype` when no desktop runs.
for layout in own merged; do
  for case in "demo.pak yes" "renamed.dat yes" "other-game.pak no" "zeros.pak no" "shifted.pak no"; do
    read -r name claimed <<<"$case"
    file=$samples/$name
    for tool in gio qt mimetype xdg-mime; do
      case $tool in
      gio) got=$(with_layout $layout gio info -a standard::content-type "$file" | sed -n 's/.*content-type: //p') ;;
      qt) got=$(with_layout $layout "$build/bin/olven_mime_probe" "$file") ;;
      mimetype) got=$(with_layout $layout mimetype -b "$file") ;;
      xdg-mime) got=$(with_layout $layout xdg-mime query filetype "$file") ;;
      esac
      if [ "$claimed" = yes ] && [ "$got" != "$type" ]; then fail "$tool ($layout): $name is $got, not $type"; fi
      if [ "$claimed" = no ] && [ "$got" = "$type" ]; then fail "$tool ($layout): $name claimed as $type"; fi
    done
  done
done
got=$(with_layout own xdg-mime query default "$type")
[ "$got" = "$id.desktop" ] || fail "xdg-mime: the default program for $type is '$got'"
# Read whole before matching: grep -q leaving early would fail gio's write.
got=$(with_layout own gio mime "$type")
grep -q "^Default application for .*: $id.desktop" <<<"$got" ||
  fail "gio: $id.desktop is not the default program for $type: $got"
note "file type: $type for volumes by content, not for other .pak files; opens with $id.desktop"

# ------------------------------------------- 2b. the file manager's actions
# KDE's service menu, the menu entry's actions (the same two) and the
# desktop-entry actions of other file managers: on the volume type, captioned
# from the string table, with the program's icon, each the viewer's
# extraction into a new folder beside the volume. A launcher expands %f (gio
# launch stands in for the file manager) to the volume as one argument,
# whatever its name holds; the command then extracts as it says.
table_text() { sed -n "s/.*const char\* $1 = \"\([^\"]*\)\";.*/\1/p" src/pak/base/Strings.h; }
here_text=$(table_text ShellExtractHere)
folder_text=$(table_text ShellExtractToFolder)
[ -n "$here_text" ] && [ -n "$folder_text" ] || fail "no captions of the file manager's actions in Strings.h"
entry_value() { # FILE GROUP KEY: the key's value in that group of a desktop entry
  awk -v group="[$2]" -v key="$3" '/^\[/ { inside = ($0 == group) }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$1"
}
menu=$dest/usr/share/kio/servicemenus/$id.extract.desktop
entry=$dest/usr/share/applications/$id.desktop
[ "$(entry_value "$menu" "Desktop Entry" Type)" = Service ] &&
  [ "$(entry_value "$menu" "Desktop Entry" MimeType)" = "$type;" ] &&
  [ "$(entry_value "$menu" "Desktop Entry" Actions)" = "extractHere;extractToFolder;" ] ||
  fail "the service menu is not one for $type with the two actions: $(cat "$menu")"
desktop_actions() { sed -n '/^\[Desktop Action /,$p' "$1"; }
[ "$(desktop_actions "$menu")" = "$(desktop_actions "$entry")" ] ||
  fail "the service menu's actions differ from the menu entry's"
actions=()
for file in "$menu" "$entry"; do
  actions+=("$file|Desktop Action extractHere|$here_text" "$file|Desktop Action extractToFolder|$folder_text")
done
for name in extract-here extract-to-folder; do
  file=$dest/usr/share/file-manager/actions/olven-pak-viewer-$name.desktop
  [ "$(entry_value "$file" "Desktop Entry" Type)" = Action ] &&
    [ "$(entry_value "$file" "X-Action-Profile volume" MimeTypes)" = "$type;" ] ||
    fail "$(basename "$file") is not a file manager action on $type: $(cat "$file")"
  if [ $name = extract-here ]; then text=$here_text; else text=$folder_text; fi
  actions+=("$file|Desktop Entry|$text")
  [ "$(entry_value "$file" "Desktop Entry" Icon)" = "$id" ] || fail "$(basename "$file") has no icon $id"
done
mkdir -p "$tmp/launch/bin" "$tmp/runtime" "$tmp/actions"
chmod 700 "$tmp/runtime"
cat >"$tmp/launch/bin/olven-pak-viewer" <<'RECORD'
#!/bin/sh
printf '%s\0' "$@" >"$OLVEN_ARGUMENTS.part" && mv "$OLVEN_ARGUMENTS.part" "$OLVEN_ARGUMENTS"
RECORD
chmod +x "$tmp/launch/bin/olven-pak-viewer"
awkward="$tmp/actions/it's \"a\" 100% \$HOME game"
# A volume that reports nothing: a batch run shows what it reports and waits.
"$build/bin/olven-genvolume" --entries 60 --dirs 4 "$awkward.pak" >/dev/null
for action in "${actions[@]}"; do
  IFS='|' read -r file group text <<<"$action"
  [ "$(entry_value "$file" "$group" Name)" = "$text" ] || fail "$(basename "$file") [$group] is not captioned '$text'"
  if [ "$group" = "Desktop Entry" ]; then
    exec_group="X-Action-Profile volume"
  else
    exec_group=$group
    [ "$(entry_value "$file" "$group" Icon)" = "$id" ] || fail "$(basename "$file") [$group] has no icon $id"
  fi
  printf '[Desktop Entry]\nType=Application\nName=launch\nExec=%s\n' \
    "$(entry_value "$file" "$exec_group" Exec)" >"$tmp/launch/action.desktop"
  rm -f "$tmp/launch/arguments"
  OLVEN_ARGUMENTS=$tmp/launch/arguments PATH="$tmp/launch/bin:$PATH" gio launch "$tmp/launch/action.desktop" \
    "$awkward.pak" || fail "gio cannot launch the action of $(basename "$file") [$group]"
  for _ in $(seq 100); do [ -f "$tmp/launch/arguments" ] && break; sleep 0.1; done
  mapfile -d '' -t arguments <"$tmp/launch/arguments" || fail "$(basename "$file") [$group] ran nothing"
  want=(--extract-all --here "$awkward.pak")
  [ "${arguments[*]}" = "${want[*]}" ] && [ ${#arguments[@]} = ${#want[@]} ] ||
    fail "$(basename "$file") [$group] runs olven-pak-viewer $(printf '<%s> ' "${arguments[@]}")"
done
# What the command does: a new folder beside the volume, passing over one of
# its name that is taken (and left as it was).
mkdir "$awkward"
touch "$awkward/keep"
out=$("$dest/usr/bin/olvenpak" extract --quiet "$awkward.pak" "$tmp/reference" 2>&1) && [ -z "$out" ] ||
  fail "olvenpak extract of the actions' volume failed or reported: $out"
for folder in "$awkward (2)" "$awkward (3)"; do
  env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/settings" XDG_RUNTIME_DIR="$tmp/runtime" timeout 120 \
    "$dest/usr/bin/olven-pak-viewer" --extract-all --here "$awkward.pak" ||
    fail "olven-pak-viewer --extract-all --here failed"
  diff -r "$tmp/reference" "$folder" >/dev/null || fail "'$folder' is not the volume's tree"
done
[ "$(ls -A "$awkward")" = keep ] || fail "the action wrote into the folder that was taken"
note "right-click: KDE's service menu, the menu entry's and the file managers' actions extract beside the volume"

# ------------------------------------------------ 3. manual pages, completion
# Commands and long options of a --help text.
help_commands() { sed -n "s/^  $1 \([a-z][a-z-]*\)\( .*\)\?$/\1/p" | sort -u; }
help_options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
for prog in olvenpak olven-pak-viewer; do
  page=$dest/usr/share/man/man1/$prog.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$page" 2>&1 >"$tmp/$prog.txt") ||
    fail "man $prog failed: $warnings"
  [ -z "$warnings" ] || fail "man $prog warns: $warnings"
  grep -q "$prog $version" "$tmp/$prog.txt" || fail "man $prog does not give version $version"
  help=$("$dest/usr/bin/$prog" --help)
  # NAME says what each command does: by its own name, `info` as "describe".
  name_line=$(sed -n '/^NAME/{n;p;q}' "$tmp/$prog.txt")
  for command in $(help_commands "$prog" <<<"$help"); do
    [ "$command" = info ] && command=describe
    grep -qw -- "$command" <<<"$name_line" || fail "man $prog: the NAME line leaves out $command: $name_line"
  done
  for command in $(help_commands "$prog" <<<"$help"); do
    grep -q -- "^ *$prog $command\b" "$tmp/$prog.txt" || fail "man $prog lacks the command $command"
  done
  for option in $(help_options <<<"$help"); do
    grep -q -- "$option\b" "$tmp/$prog.txt" || fail "man $prog lacks the option $option"
  done
done

help=$("$dest/usr/bin/olvenpak" --help)
complete_words() { # the candidates bash completion offers after the given words
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _olvenpak
           printf "%s\n" "${COMPREPLY[@]}" | sort -u' sh \
    "$dest/usr/share/bash-completion/completions/olvenpak" olvenpak "$@"
}
commands=$(help_commands olvenpak <<<"$help")
want=$(printf '%s\n' $commands --help --version | sort -u)
got=$(complete_words "")
[ "$got" = "$want" ] || fail "completion offers '$(echo $got)' for a command, --help lists '$(echo $want)'"
# Each command: every option of its usage line, and nothing --help does not
# list (long forms only; a short one like -j has its long twin).
all_options=$( (help_options <<<"$help"; echo --help) | sort -u)
for command in $commands; do
  want=$( (grep "^  olvenpak $command\b" <<<"$help" | help_options; echo --help) | sort -u)
  got=$(complete_words "$command" --)
  missing=$(comm -23 <(echo "$want") <(echo "$got"))
  unknown=$(comm -13 <(echo "$all_options") <(echo "$got"))
  [ -z "$missing$unknown" ] ||
    fail "completion for $command: missing '$(echo $missing)', not in --help '$(echo $unknown)'"
done
for cp in $(complete_words list --codepage ""); do
  "$dest/usr/bin/olvenpak" list --codepage "$cp" "$samples/demo.pak" >/dev/null ||
    fail "completion offers code page $cp, which olvenpak refuses"
done
# Operands by position, past option values in both spellings.
mkdir -p "$samples/out"
for case in "volumes|info" "volumes|extract --codepage 1250" "root|extract --codepage = 1250 demo.pak" \
  "root|extract demo.pak --quiet" "none|extract demo.pak out" "none|list demo.pak" "volumes|list -- " \
  "root|mount demo.pak" "volumes|mount --cache 64" "none|mount --cache" "volumes|extract -j 4" \
  "root|extract --threads=4 demo.pak" "none|test -j" "none|grep" "volumes|grep -i PATTERN" \
  "none|grep --include P PATTERN demo.pak"; do
  IFS='|' read -r what words <<<"$case"
  case $what in
  volumes) want=$(printf '%s\n' demo.pak other-game.pak out shifted.pak zeros.pak) ;;
  root) want=out ;;
  none) want="" ;;
  esac
  # shellcheck disable=SC2086
  got=$(cd "$samples" && complete_words $words "" | sed '/^$/d')
  [ "$got" = "$want" ] || fail "completion offers '$(echo $got)' after 'olvenpak $words'"
done
# zsh offers what bash offers.
zsh_dir=$dest/usr/share/zsh/vendor-completions
[ -f "$zsh_dir/_olvenpak" ] || fail "no zsh completion in $zsh_dir"
zsh_cases=("" "list --codepage 125" "info " "extract --codepage 1250 " "extract demo.pak " "list -- "
  "mount --cache 64 " "mount demo.pak " "extract -j 4 " "test --threads 2 " "grep -i PATTERN ")
for command in $commands; do zsh_cases+=("$command --"); done
for line in "${zsh_cases[@]}"; do
  # shellcheck disable=SC2086
  if [[ $line == *" " || -z $line ]]; then words=($line ""); else words=($line); fi
  want=$(cd "$samples" && complete_words "${words[@]}" | sed '/^$/d')
  got=$(cd "$samples" && timeout 30 zsh -f "$root/scripts/zsh-candidates.zsh" "$zsh_dir" "olvenpak $line") ||
    fail "zsh completion of 'olvenpak $line' did not finish"
  [ "$got" = "$want" ] || fail "zsh offers '$(echo $got)' after 'olvenpak $line', bash '$(echo $want)'"
done
note "manual pages and completion (bash, zsh) cover every command and option of --help"

# ------------------------------------------------------------- 4. package
pkg=$tmp/pkg
(cd "$build" && cpack -G DEB -B "$pkg" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$pkg/olven-pak-viewer_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$pkg")"
depends=$(dpkg-deb -f "$deb" Depends)
libs="libc6 libstdc++6 zlib1g libqt6core6 libqt6widgets6 qt6-qpa-plugins libqt6multimedia6"
libs+=" gstreamer1.0-plugins-base gstreamer1.0-plugins-good"
if grep -q "^  olvenpak mount " <<<"$help"; then
  libs+=" libfuse3-3"
  grep -q "\bfuse3\b" <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the package does not recommend fuse3 for mount"
fi
for lib in $libs; do
  grep -q "\b$lib\b" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  &/p'
# Debian's own package checks: no error, no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>"$tmp/lintian.err" >"$tmp/lintian.log" ||
  { cat "$tmp/lintian.log" "$tmp/lintian.err"; fail "lintian"; }
# Every dependency names a package that apt can resolve (without installing).
apt-get install -s "$deb" >"$tmp/apt.log" 2>&1 && grep -q "^Inst olven-pak-viewer " "$tmp/apt.log" ||
  { cat "$tmp/apt.log"; fail "apt-get cannot install the package's dependencies"; }
unpacked=$tmp/unpacked
dpkg-deb -x "$deb" "$unpacked"
diff <(cd "$dest" && find . -type f | sort) <(cd "$unpacked" && find . -type f | sort) ||
  fail "the package's files differ from the install's"
[ "$("$unpacked/usr/bin/olvenpak" --version)" = "olvenpak $version" ] || fail "unpacked olvenpak --version"
[ "$(env -u DISPLAY "$unpacked/usr/bin/olven-pak-viewer" --version)" = "olven-pak-viewer $version" ] ||
  fail "unpacked olven-pak-viewer --version"
"$unpacked/usr/bin/olvenpak" list "$samples/demo.pak" >"$tmp/list.unpacked"
"$build/bin/olvenpak" list "$samples/demo.pak" >"$tmp/list.built"
cmp -s "$tmp/list.unpacked" "$tmp/list.built" || fail "unpacked olvenpak list differs from the built one"
note "package: $(basename "$deb"), $(wc -l <"$tmp/list.unpacked") lines listed by the unpacked olvenpak"
