#!/usr/bin/env bash
# The Windows zip and installer under Wine (scripts/test-windows.sh runs it
# after its other steps, in its Wine session):
#   - the zip holds one folder with the programs that the install rules name
#     and the README, licence, copyright file and changelog, and its olvenpak.exe runs;
#   - a silent install (/S) per user and one for all users, each with
#     /AddToPath, over a .pak file type that another program owns;
#   - the files in the install folder are the built ones, Apps & features has
#     the uninstaller, the Start menu has the viewer, "Open with" lists the
#     viewer for .pak while the other program stays .pak's default;
#   - the programs run from their installed place (olvenpak.exe --version, also
#     found through the PATH; the viewer's batch run writes the tree that the
#     Linux olvenpak extracts), and the command registered to open .pak files
#     through the ProgID starts the viewer with a volume it loads (its window
#     is captioned with the volume's name, olven-wincheck open-with);
#   - the ProgID's two right-click verbs (captioned from the string table,
#     with the icon), their registered commands run as the shell runs them on
#     a volume whose name has a space: each extracts into a new folder beside
#     it ("N verb (2)", then "N verb (3)"), passing over "N verb", which is
#     taken and left as it was;
#   - the silent uninstall (the QuietUninstallString of Apps & features)
#     leaves neither the install folder nor the Start menu entry, and the
#     registry keys the install writes to are as they were before it.
# The viewer's runs need a display: test-windows.sh's, or one of this
# script's own when it runs alone.
#
#   scripts/test-windows-packages.sh [BUILD_DIR]      (default: build-win; after scripts/build-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build-dir.sh

fail() { printf '\ntest-windows-packages.sh: FAILED: %s\n' "$*" >&2; exit 1; }
note() { echo "test-windows-packages: $*"; }

# wine64 through the launcher that lays the address space out alike in
# every run (without it, about one start in two thousand ends before the
# program runs).
wine=$root/scripts/wine64.sh
"$wine" --version >/dev/null 2>&1 || fail "wine64 is missing (apt-get install wine64)"
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX/drive_c" ] || fail "no Wine prefix in $WINEPREFIX (scripts/test-windows.sh makes it)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$build/olven-pak-viewer-$version-windows-x64-setup.exe
stage=$build/package/stage
[ -f "$setup" ] && [ -d "$stage/bin" ] || fail "no installer $setup (scripts/build-windows.sh makes it)"
[ -f "$stage/bin/olven-pak-viewer.exe" ] || fail "no olven-pak-viewer.exe in $stage/bin: the packages carry the viewer"
wincheck=$build/bin/olven-wincheck.exe
[ -f "$wincheck" ] || fail "no $wincheck (scripts/build-windows.sh builds it)"
work=$build/installer-test
rm -rf "$work"
mkdir -p "$work"

w() { timeout 120 "$wine" "$@" </dev/null; }
# A Windows path of the prefix as a Linux path; a variable of Wine's expanded.
unix_path() { w winepath -u "$1" | tr -d '\r'; }
expand() { w cmd /c echo "$1" | tr -d '\r'; }
# reg_get KEY [NAME]: the data of a value (the key's default without NAME);
# status 1 when the key or the value is missing.
reg_get() {
  local out name='(Default)'
  if [ -z "${2:-}" ]; then
    out=$(w reg query "$1" /ve 2>/dev/null) || return 1
  else
    out=$(w reg query "$1" /v "$2" 2>/dev/null) || return 1
    name=$2
  fi
  tr -d '\r' <<<"$out" | awk -v prefix="    $name    " '
    index($0, prefix) == 1 {
      rest = substr($0, length(prefix) + 1)
      if (!sub(/^REG_[A-Z_]+    /, "", rest)) sub(/^REG_[A-Z_]+$/, "", rest)
      print rest; found = 1
    }
    END { exit !found }'
}
reg_missing() { ! w reg query "$1" >/dev/null 2>&1; }
want_value() { # KEY NAME EXPECTED
  local got
  got=$(reg_get "$1" "$2") || fail "$1 has no value $2"
  [ "$got" = "$3" ] || fail "$1 $2 is '$got', not '$3'"
}
# The registry keys the installer writes below, exported as they are.
snapshot() { # ROOT DIR
  local key i=0
  mkdir -p "$2"
  for key in "$1\\Software\\Classes" "$1\\Software\\Microsoft\\Windows\\CurrentVersion" "$(env_key "$1")"; do
    i=$((i + 1))
    w reg export "$key" "$2/$i.reg" /y >/dev/null 2>&1 || echo "missing" >"$2/$i.reg"
    iconv -f UTF-16 -t UTF-8 "$2/$i.reg" >"$2/$i.txt" 2>/dev/null || cp "$2/$i.reg" "$2/$i.txt"
  done
}
env_key() {
  case $1 in
  HKCU) echo 'HKCU\Environment' ;;
  HKLM) echo 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' ;;
  esac
}

product="Olven PAK Viewer"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\OlvenPakViewer'
progid=Olven.PakVolume
other=OtherGame.Pak
texts=(README.md LICENSE.txt COPYRIGHT.txt CHANGELOG.txt)
table_text() { sed -n "s/.*const char\* $1 = \"\([^\"]*\)\";.*/\1/p" src/pak/base/Strings.h; }
here_text=$(table_text ShellExtractHere)
to_folder_text=$(table_text ShellExtractToFolder)
[ -n "$here_text" ] && [ -n "$to_folder_text" ] || fail "no captions of the extract verbs in Strings.h"

if [ -z "${DISPLAY:-}" ]; then
  # The viewer's window needs a display from Wine's first process on (test-windows.sh
  # gives its own; run alone, this script starts one).
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  # Wine's processes go before their display does.
  wineserver=""
  for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
  done
  trap '[ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1; kill "$xvfb" 2>/dev/null; true' EXIT
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || fail "Xvfb did not start"
  DISPLAY=:$(head -n 1 "$display_file")
  export DISPLAY
  rm -f "$display_file"
fi
# What the viewer's batch run must write: the Linux olvenpak's extraction
# (both built by test-windows.sh), of a volume that reports nothing (the
# batch run would show its log and wait; opened in the window, the log would
# cover it).
host=$build/host/bin
[ -x "$host/olvenpak" ] && [ -x "$host/olven-genvolume" ] || fail "no Linux olvenpak in $host (test-windows.sh builds it)"
"$host/olven-genvolume" --entries 200 --dirs 10 "$work/batch.pak" >/dev/null || fail "olven-genvolume failed"
out=$("$host/olvenpak" extract "$work/batch.pak" "$work/linux-batch" 2>&1) && [ -z "$out" ] ||
  fail "olvenpak extract of the batch volume failed or reported: $out"

# ---------------------------------------------------------------- the zip
zip=$build/olven-pak-viewer-$version-windows-x64.zip
[ -f "$zip" ] || fail "no zip $zip (scripts/build-windows.sh makes it)"
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
folder=olven-pak-viewer-$version-windows-x64
want=$( (cd "$stage/bin" && ls *.exe; printf '%s\n' "${texts[@]}") | sed "s|^|$folder/|" | LC_ALL=C sort)
got=$(cd "$work/zip" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the zip holds '$(echo $got)', not '$(echo $want)'"
for file in "$stage"/bin/*.exe "${texts[@]/#/$stage/}"; do
  cmp -s "$file" "$work/zip/$folder/$(basename "$file")" || fail "the zip's $(basename "$file") is not the built one"
done
got=$(w "$work/zip/$folder/olvenpak.exe" --version | tr -d '\r') || fail "the zip's olvenpak.exe failed"
[ "$got" = "olvenpak $version" ] || fail "the zip's olvenpak.exe --version says '$got'"
note "zip: $(echo "$want" | wc -l) files in $folder, olvenpak.exe runs from it"

# ---------------------------------------------------------------- the installer
# An install left by an interrupted run goes first, the way it would go.
for hive in HKCU HKLM; do
  if quiet=$(reg_get "$hive\\$uninstall_key" QuietUninstallString); then
    note "removing the install an earlier run left ($quiet)"
    uninstaller=${quiet#\"}
    uninstaller=${uninstaller%%\"*}
    read -r -a arguments <<<"${quiet#\"$uninstaller\"}"
    left=$(unix_path "$(reg_get "$hive\\$uninstall_key" InstallLocation)")
    w "$uninstaller" "${arguments[@]}" || true
    for _ in $(seq 60); do
      [ -e "$left" ] || break
      sleep 1
    done
  fi
done

# A user's PATH longer than the installer may safely rewrite (it holds
# strings of 1024 characters).
long_path="C:\\$(printf 'x%.0s' $(seq 1000))"
# mode, root key, installer, the folder it installs into (the mode's own
# folder with the product's name, or one given with /D=), the Start menu's
# folder, the PATH before it (the user's, or none; the
# system's is Wine's own)
cases=("CurrentUser|HKCU|$setup|%LOCALAPPDATA%\\Programs|%APPDATA%|C:\\keep\\bin"
  "AllUsers|HKLM|$setup|%ProgramW6432%|%ProgramData%|system"
  "CurrentUser|HKCU|$setup|C:\\Games\\OlvenPak|%APPDATA%|"
  "CurrentUser|HKCU|$setup|%LOCALAPPDATA%\\Programs|%APPDATA%|$long_path")
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r mode hive installer programs_dir start_dir user_path <<<"$case"
  n=$((n + 1))
  case $programs_dir in
  %*) instdir="$(expand "$programs_dir")\\$product" ;;
  *) instdir=$programs_dir ;; # given with /D=, which takes no quotes (hence no spaces here)
  esac
  startmenu="$(expand "$start_dir")\\Microsoft\\Windows\\Start Menu\\Programs\\$product.lnk"
  classes="$hive\\Software\\Classes"
  # Another program owns .pak files; for the user it also lists itself under
  # OpenWithProgids, for all users .pak has its default value alone.
  w reg add "$classes\\.pak" /ve /d "$other" /f >/dev/null
  if [ "$hive" = HKCU ]; then
    w reg add "$classes\\.pak\\OpenWithProgids" /v "$other" /d "" /f >/dev/null
  fi
  if [ -n "$user_path" ] && [ "$user_path" != system ]; then
    w reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null
  fi
  path_before=$(reg_get "$(env_key "$hive")" Path) || path_before=""
  if [ -z "$path_before" ]; then
    path_after="$instdir\\bin"
  elif [ ${#path_before} -gt 900 ]; then
    path_after=$path_before # too long to rewrite safely: left as it was
  else
    path_after="$path_before;$instdir\\bin"
  fi
  options=(/S "/$mode" /AddToPath)
  case $programs_dir in %*) ;; *) options+=("/D=$instdir") ;; esac
  what="${options[*]}, PATH of ${#path_before} characters"
  snapshot "$hive" "$work/$n-before"

  rc=0
  w "$installer" "${options[@]}" || rc=$?
  [ "$rc" -eq 0 ] || fail "$what: the silent install ended with $rc"
  want_value "$hive\\$uninstall_key" InstallLocation "$instdir"
  dir=$(unix_path "$instdir")
  for text in "${texts[@]}"; do
    cmp -s "$stage/$text" "$dir/$text" || fail "$what: $instdir\\$text is not the built $text"
  done
  for program in "$stage"/bin/*.exe; do
    cmp -s "$program" "$dir/bin/$(basename "$program")" || fail "$what: bin\\$(basename "$program") is not the built one"
  done
  [ "$(ls "$dir/bin" | wc -l)" -eq "$(ls "$stage/bin" | wc -l)" ] || fail "$what: bin holds more than the programs"
  # Apps & features
  want_value "$hive\\$uninstall_key" DisplayName "$product"
  want_value "$hive\\$uninstall_key" DisplayVersion "$version"
  want_value "$hive\\$uninstall_key" UninstallString "\"$instdir\\Uninstall.exe\" /$mode"
  want_value "$hive\\$uninstall_key" QuietUninstallString "\"$instdir\\Uninstall.exe\" /$mode /S"
  icon=$(reg_get "$hive\\$uninstall_key" DisplayIcon)
  [ -f "$(unix_path "$icon")" ] || fail "$what: the DisplayIcon $icon is missing"
  # The programs from where they are installed, and olvenpak through the PATH.
  got=$(w "$dir/bin/olvenpak.exe" --version | tr -d '\r') || fail "$what: the installed olvenpak.exe failed"
  [ "$got" = "olvenpak $version" ] || fail "$what: the installed olvenpak.exe --version says '$got'"
  want_value "$(env_key "$hive")" Path "$path_after"
  if [ "$path_after" != "$path_before" ]; then
    got=$(w cmd /c "olvenpak --version" | tr -d '\r')
    [ "$got" = "olvenpak $version" ] || fail "$what: olvenpak through the PATH says '$got'"
  fi

  # The viewer: its Start menu entry, Open with beside the other program,
  # which stays .pak's default, its batch run, and the registered command
  # opening a volume in the window.
  [ -f "$(unix_path "$startmenu")" ] || fail "$what: no Start menu entry $startmenu"
  command="\"$instdir\\bin\\olven-pak-viewer.exe\" \"%1\""
  want_value "$classes\\$progid\\shell\\open\\command" "" "$command"
  want_value "$classes\\.pak\\OpenWithProgids" "$progid" ""
  if [ "$hive" = HKCU ]; then want_value "$classes\\.pak\\OpenWithProgids" "$other" ""; fi
  want_value "$classes\\.pak" "" "$other"
  want_value "$classes\\Applications\\olven-pak-viewer.exe\\SupportedTypes" .pak ""
  (cd "$work" && w "$dir/bin/olven-pak-viewer.exe" --extract-all batch.pak "$n-batch" >"$work/$n-batch.log" 2>&1) ||
    fail "$what: the installed viewer's batch run failed: $(cat "$work/$n-batch.log")"
  diff -r "$work/linux-batch" "$work/$n-batch" >&2 ||
    fail "$what: the installed viewer's batch run wrote another tree than olvenpak on Linux"
  registered=$(reg_get "$classes\\$progid\\shell\\open\\command")
  (cd "$work" && w "$wincheck" open-with "$registered" batch.pak "batch.pak - Olven - PAK Viewer" \
    >"$work/$n-open.log" 2>&1) ||
    fail "$what: the registered command $registered did not open batch.pak in the viewer: $(cat "$work/$n-open.log")"

  # The right-click's verbs beside open: caption, icon, and their registered
  # commands, each the viewer's unattended extraction into a new folder.
  for verb in "extracthere|$here_text" "extractfolder|$to_folder_text"; do
    IFS='|' read -r key caption <<<"$verb"
    want_value "$classes\\$progid\\shell\\$key" "" "$caption"
    want_value "$classes\\$progid\\shell\\$key" Icon "$instdir\\olven-pak-viewer.ico"
    want_value "$classes\\$progid\\shell\\$key\\command" "" \
      "\"$instdir\\bin\\olven-pak-viewer.exe\" --extract-all --here \"%1\""
  done
  cp "$work/batch.pak" "$work/$n verb.pak"
  mkdir "$work/$n verb"
  touch "$work/$n verb/keep"
  for verb in "extracthere|$n verb (2)" "extractfolder|$n verb (3)"; do
    IFS='|' read -r key folder <<<"$verb"
    registered=$(reg_get "$classes\\$progid\\shell\\$key\\command")
    (cd "$work" && w "$wincheck" run-verb "$registered" "$n verb.pak" >"$work/$n-$key.log" 2>&1) ||
      fail "$what: the verb $key ($registered) failed: $(cat "$work/$n-$key.log")"
    diff -r "$work/linux-batch" "$work/$folder" >&2 ||
      fail "$what: the verb $key wrote another tree into '$folder' than olvenpak on Linux"
  done
  [ "$(ls -A "$work/$n verb")" = keep ] || fail "$what: a verb wrote into the folder that was taken"

  # Uninstalled the way Apps & features does it silently. The uninstaller
  # runs a copy of itself and returns at once; it is done when the folder is gone.
  quiet=$(reg_get "$hive\\$uninstall_key" QuietUninstallString)
  uninstaller=${quiet#\"}
  uninstaller=${uninstaller%%\"*}
  read -r -a arguments <<<"${quiet#\"$uninstaller\"}"
  w "$uninstaller" "${arguments[@]}" || fail "$what: the silent uninstall ($quiet) did not start"
  for _ in $(seq 60); do
    [ -e "$dir" ] || break
    sleep 1
  done
  [ ! -e "$dir" ] || fail "$what: the uninstall left $instdir: $(cd "$dir" && find . | head)"
  [ ! -e "$(unix_path "$startmenu")" ] || fail "$what: the uninstall left the Start menu entry"
  snapshot "$hive" "$work/$n-after"
  for file in "$work/$n-before"/*.txt; do
    diff -u "$file" "$work/$n-after/$(basename "$file")" >&2 ||
      fail "$what: the uninstall left the registry changed (- before the install, + after the uninstall)"
  done
  note "$what: installed into $instdir, run there, uninstalled by $quiet without a trace"

  w reg delete "$classes\\.pak" /f >/dev/null
  if [ -n "$user_path" ] && [ "$user_path" != system ]; then
    w reg delete 'HKCU\Environment' /v Path /f >/dev/null
  fi
done
note "passed"
