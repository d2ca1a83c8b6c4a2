#!/usr/bin/env bash
# The Windows build, tested headless under wine64:
#   1. cross-builds the library, olvenpak.exe and the test suites (scripts/build-windows.sh);
#   2. runs the cross-built GoogleTest suites under Wine (ctest);
#   3. runs olvenpak.exe and the Linux olvenpak over generated volumes (the demo volume,
#      the fuzz seeds, the round-trip volume): list, list --json, info, info --json, test,
#      test --json, patterns, diff, grep and extract must print the same and end with the same
#      status (line ends aside: the Windows console convention is CR LF), and cat must
#      write the very same bytes;
#   4. the round trip: the volume extracted under Wine carries its stored attributes and
#      times as Wine reports them (olven-wincheck, from inside Wine), and the same files
#      with the same contents as the Linux extraction;
#   5. links the host made below a root (Wine makes none of its own) stop olvenpak.exe's
#      extraction with nothing outside the root changed; the shipped programs are
#      stripped, their symbols beside them, with manifests that declare long paths and
#      version resources; olven-pak-viewer.exe imports only system DLLs, and its
#      unattended --extract-all writes the same tree as the Linux olvenpak extract;
#   6. the zip and the installer: the zip's files, silent install, the installed programs,
#      silent uninstall (scripts/test-windows-packages.sh).
# The viewer's windows (the window tests of step 2, the batch runs of step 5) need a
# display: a virtual X server (Xvfb) of this run's own, on a free display number.
#
#   scripts/test-windows.sh [BUILD_DIR]      (default: build-win)
#
# The Wine prefix lives in BUILD_DIR/wineprefix; its user locale has no digit grouping,
# like the C locale the Linux runs use. Fails loudly at the first difference.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build-dir.sh
jobs=${OLVEN_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6

fail() { printf '\ntest-windows.sh: FAILED: %s\n' "$*" >&2; exit 1; }
step() { printf '\n=== test-windows: %s\n' "$*"; }
started=$(date +%s)

# ---------------------------------------------------------------- Wine
# wine64 through the launcher that lays the address space out alike in
# every run (without it, about one start in two thousand ends before the
# program runs).
wine=$root/scripts/wine64.sh
"$wine" --version >/dev/null 2>&1 || fail "wine64 is missing (apt-get install wine64)"
wineserver=""
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
done

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# UTF-8 file names on the Linux side (Wine maps ANSI names through the locale's
# character set), no digit grouping, as in the Linux tests.
export LC_ALL=C.UTF-8

# The whole run is bounded: the script runs itself under a time limit and
# stops this prefix's Wine processes afterwards, however the run ended.
limit=${OLVEN_WINDOWS_TEST_SECONDS:-570}
if [ -z "${OLVEN_WINDOWS_TEST_INNER:-}" ]; then
  status=0
  OLVEN_WINDOWS_TEST_INNER=1 timeout --kill-after=15 "$limit" bash "$root/scripts/test-windows.sh" "$build" || status=$?
  [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1 || true
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "the Windows tests did not finish within $limit s"
  fi
  exit "$status"
fi

step "cross build"
timeout 480 bash scripts/build-windows.sh "$build" || fail "the Windows build failed (scripts/build-windows.sh)"
bin=$build/bin
for program in olvenpak.exe olven-pak-viewer.exe olven-genvolume.exe olven-wincheck.exe; do
  [ -f "$bin/$program" ] || fail "$bin/$program was not built"
done

step "Wine prefix $WINEPREFIX"
if [ ! -f "$WINEPREFIX/.olven-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 180 "$wine" wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot could not create the prefix"
  # No digit grouping for the user, as in the C locale of the Linux runs.
  timeout 60 "$wine" reg add 'HKCU\Control Panel\International' /v sGrouping /d 0 /f </dev/null >/dev/null 2>&1 ||
    fail "cannot set the prefix's digit grouping"
  timeout 60 "$wine" reg add 'HKCU\Control Panel\International' /v sThousand /d '' /f </dev/null >/dev/null 2>&1 ||
    fail "cannot set the prefix's thousands separator"
  [ -n "$wineserver" ] && timeout 60 "$wineserver" -w
  touch "$WINEPREFIX/.olven-ready"
fi
# The display of the viewer's windows: Xvfb picks a free display number and tells it.
command -v Xvfb >/dev/null || fail "Xvfb is missing (apt-get install xvfb)"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$display_file")
rm -f "$display_file"
# One server and one set of Wine's own services for all the runs below, started with
# no terminal or pipe of ours open: a service that inherited a test's output pipe
# would keep ctest waiting. Stopped (this prefix's only) on the way out, with the
# display.
if [ -n "$wineserver" ]; then
  "$wineserver" -k >/dev/null 2>&1 || true # one left by an interrupted run
  "$wineserver" -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start"
fi
trap '[ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1; kill "$xvfb" 2>/dev/null; true' EXIT
trap 'exit 143' TERM INT
timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1 || fail "Wine did not start in $WINEPREFIX"
# Windows that Wine frames itself: with no window manager on the display, a managed
# window would make every hiding wait for one (two seconds each).
timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 ||
  fail "cannot make the prefix's windows unmanaged"

run_wine() { timeout 120 "$wine" "$@"; }

# ---------------------------------------------------------------- unit tests
step "GoogleTest suites under Wine"
log=$(mktemp)
if ! timeout 480 ctest --test-dir "$build" -j"$jobs" --timeout 300 --output-on-failure >"$log" 2>&1; then
  # What the failing tests printed in this run, before anything is run again.
  awk '/\*\*\*(Failed|Exception|Timeout)|\*\*\*Not Run| Failed +[0-9.]+ sec/ { keep = 1 }
       /^ *Start +[0-9]+:|^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* +Passed/ { keep = 0 }
       keep' "$log" | tail -n 400
  # A failed test whose program printed nothing at all never ran: every test
  # program prints its banner first. Under load Wine now and then fails to
  # start a program (seen as a failure within 0.01 s, without a line); only
  # when every failure is of that kind are those programs run once more.
  failed=$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); silent = 0 }
                /^Output:$/ { getline; getline; silent = ($0 == "<end of output>") }
                /^Test Failed\.$/ { print (silent ? "silent" : "ran") " " name }' \
    "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
  if [ -n "$failed" ] && ! grep -q "^ran " <<<"$failed"; then
    echo "test-windows: Wine started these test programs without running them; they run once more:"
    sed 's/^silent /  /' <<<"$failed"
    if ! timeout 300 ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 60 >"$log" 2>&1; then
      tail -n 150 "$log"
      rm -f "$log"
      fail "tests failed under Wine (ctest in $build)"
    fi
  else
    timeout 300 ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 60 2>&1 | tail -n 150
    sed -n '/tests passed/,$p' "$log"
    rm -f "$log"
    fail "tests failed under Wine (ctest in $build)"
  fi
fi
grep -E "tests passed|Skipped" "$log" || true
grep -q "tests passed, 0 tests failed" "$log" || { rm -f "$log"; fail "ctest in $build did not report success"; }
rm -f "$log"

# ---------------------------------------------------------------- Linux reference
step "Linux olvenpak for the comparison"
host=$build/host
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DOLVEN_BUILD_TESTS=OFF -DOLVEN_BUILD_VIEWER=OFF \
  -DOLVEN_BUILD_BENCH=OFF >/dev/null || fail "configuring the Linux reference build failed"
cmake --build "$host" -j"$jobs" --target olvenpak olven-genvolume >/dev/null ||
  fail "building the Linux reference olvenpak failed"

work=$build/roundtrip
rm -rf "$work"
mkdir -p "$work/volumes" "$work/linux" "$work/windows" || fail "cannot make $work"
vols=$work/volumes

step "generated volumes"
mkdir -p "$vols/seeds"
"$host/bin/olven-genvolume" --demo "$vols/demo.pak" || fail "olven-genvolume --demo failed"
"$host/bin/olven-genvolume" --seeds "$vols/seeds" >/dev/null || fail "olven-genvolume --seeds failed"
(cd "$vols" && run_wine "$bin/olven-wincheck.exe" make roundtrip.pak) || fail "olven-wincheck make failed"
# The generator writes the same bytes on both systems.
(cd "$vols" && run_wine "$bin/olven-genvolume.exe" --demo demo-windows.pak) || fail "olven-genvolume.exe failed"
cmp -s "$vols/demo.pak" "$vols/demo-windows.pak" || fail "olven-genvolume.exe wrote another demo volume than on Linux"
rm -f "$vols/demo-windows.pak"

# Runs one olvenpak command on both systems in DIR and compares the output.
# Wine has been seen, once in many runs, to lose a process's stderr: a
# mismatch is retried once under Wine before it counts.
compared=0
compare_once() {
  local dir=$1; shift
  local out=$work/out
  win_rc=0
  (cd "$dir" && run_wine "$bin/olvenpak.exe" "$@" >"$out/windows.stdout" 2>"$out/windows.stderr") || win_rc=$?
  [ "$win_rc" -eq 124 ] && fail "olvenpak.exe $* did not end within 120 s"
  sed -i 's/\r$//' "$out/windows.stdout" "$out/windows.stderr"
  mismatch=""
  if [ "$lin_rc" -ne "$win_rc" ]; then
    mismatch="exit status $lin_rc on Linux, $win_rc under Wine"
    return
  fi
  for stream in stdout stderr; do
    if ! diff -u "$out/linux.$stream" "$out/windows.$stream" >"$out/diff"; then
      mismatch="$stream differs between Linux and Wine"
      return
    fi
  done
}
compare() {
  local dir=$1; shift
  local out=$work/out
  mkdir -p "$out"
  lin_rc=0
  (cd "$dir" && "$host/bin/olvenpak" "$@" >"$out/linux.stdout" 2>"$out/linux.stderr") || lin_rc=$?
  local what="olvenpak $* (in $dir)"
  compare_once "$dir" "$@"
  if [ -n "$mismatch" ]; then
    echo "test-windows: $what: $mismatch; running it once more under Wine"
    compare_once "$dir" "$@"
  fi
  if [ -n "$mismatch" ]; then
    cat "$out/linux.stderr" "$out/windows.stderr" >&2
    [ -f "$out/diff" ] && head -n 40 "$out/diff" >&2
    fail "$what: $mismatch"
  fi
  compared=$((compared + 1))
}

step "olvenpak.exe and olvenpak print the same"
for volume in "$vols/demo.pak" "$vols/roundtrip.pak" "$vols"/seeds/*; do
  [ -f "$volume" ] || continue
  dir=$(dirname "$volume")
  name=$(basename "$volume")
  compare "$dir" list "$name"
  compare "$dir" list --json "$name"
  compare "$dir" info "$name"
  compare "$dir" info --json "$name"
  compare "$dir" test "$name"
done
for codepage in 437 1251 932; do
  compare "$vols" list --codepage "$codepage" roundtrip.pak
  compare "$vols" list --json --codepage "$codepage" roundtrip.pak
done
# Patterns, the byte map of test, diff and cat over the same volumes.
for volume in "$vols/demo.pak" "$vols/roundtrip.pak" "$vols"/seeds/*; do
  [ -f "$volume" ] || continue
  dir=$(dirname "$volume")
  name=$(basename "$volume")
  compare "$dir" test --json "$name"
  compare "$dir" list --include '*.txt' --exclude 'maps/**' "$name"
  compare "$dir" diff --content "$name" "$vols/demo.pak"
  compare "$dir" diff --json --content "$vols/demo.pak" "$name"
  compare "$dir" grep -i 'a|e' "$name"
done
compare "$vols" list --json --include 'docs/*' --include '**/*.BMP' demo.pak
compare "$vols" test --include 'maps/**' demo.pak
compare "$vols" diff demo.pak roundtrip.pak
compare "$vols" grep --json -F island demo.pak
compare "$vols" grep --include 'docs/*' '^[A-Z][a-z]+' demo.pak
compare "$vols" cat demo.pak docs/missing.txt docs
# cat writes bytes: compared as they are, CR LF and all, with no line ends changed.
cat_once() {
  local out=$work/out
  win_rc=0
  (cd "$vols" && run_wine "$bin/olvenpak.exe" cat "$@" >"$out/windows.cat" 2>"$out/windows.stderr") || win_rc=$?
}
mkdir -p "$work/out"
for entries in "docs/readme.txt" "config.ini docs\\license.txt maps/island.bmp config.ini"; do
  # shellcheck disable=SC2086
  (cd "$vols" && "$host/bin/olvenpak" cat demo.pak $entries >"$work/out/linux.cat") || fail "olvenpak cat $entries failed"
  # shellcheck disable=SC2086
  cat_once demo.pak $entries
  [ "$win_rc" -eq 0 ] || fail "olvenpak.exe cat $entries: exit status $win_rc"
  cmp -s "$work/out/linux.cat" "$work/out/windows.cat" || fail "olvenpak.exe cat $entries wrote other bytes than on Linux"
  compared=$((compared + 1))
done
echo "test-windows: $compared commands alike"

step "extraction round trip"
for side in linux windows; do
  cp "$vols"/seeds/*.pak "$work/$side/" && cp "$vols"/*.pak "$work/$side/" || fail "cannot copy the volumes"
done
extracted=0
for volume in $(cd "$work/linux" && ls *.pak | sed 's/\.pak$//'); do
  lin_rc=0 win_rc=0
  (cd "$work/linux" && "$host/bin/olvenpak" extract "$volume.pak" "$volume" >"$work/linux/$volume.log" 2>&1) ||
    lin_rc=$?
  (cd "$work/windows" && run_wine "$bin/olvenpak.exe" extract "$volume.pak" "$volume" \
    >"$work/windows/$volume.log" 2>&1) || win_rc=$?
  sed -i 's/\r$//' "$work/windows/$volume.log"
  [ "$lin_rc" -eq "$win_rc" ] || fail "olvenpak extract $volume.pak: exit status $lin_rc on Linux, $win_rc under Wine"
  if ! diff -u "$work/linux/$volume.log" "$work/windows/$volume.log" >&2; then
    fail "olvenpak extract $volume.pak: the output differs between Linux and Wine"
  fi
  # Attributes and times first: reading the files afterwards may move their access times.
  if [ "$win_rc" -eq 0 ] &&
    ! (cd "$work/windows" && run_wine "$bin/olven-wincheck.exe" check "$volume.pak" "$volume"); then
    fail "olvenpak.exe extract $volume.pak: the extracted files lack their stored attributes or times"
  fi
  if [ -e "$work/linux/$volume" ] || [ -e "$work/windows/$volume" ]; then
    if ! diff -r "$work/linux/$volume" "$work/windows/$volume" >&2; then
      fail "olvenpak extract $volume.pak: the extracted files differ between Linux and Wine"
    fi
  fi
  extracted=$((extracted + 1))
done
# The same with patterns: only what they take, and the directories on the way to it.
for side in linux windows; do rm -rf "$work/$side/demo-txt"; done
lin_rc=0 win_rc=0
(cd "$work/linux" && "$host/bin/olvenpak" extract --include '*.txt' demo.pak demo-txt >"$work/linux/txt.log" 2>&1) ||
  lin_rc=$?
(cd "$work/windows" && run_wine "$bin/olvenpak.exe" extract --include '*.txt' demo.pak demo-txt \
  >"$work/windows/txt.log" 2>&1) || win_rc=$?
sed -i 's/\r$//' "$work/windows/txt.log"
[ "$lin_rc" -eq "$win_rc" ] || fail "olvenpak extract --include: exit status $lin_rc on Linux, $win_rc under Wine"
diff -u "$work/linux/txt.log" "$work/windows/txt.log" >&2 || fail "olvenpak extract --include: the output differs"
diff -r "$work/linux/demo-txt" "$work/windows/demo-txt" >&2 || fail "olvenpak extract --include: the files differ"
[ -z "$(find "$work/linux/demo-txt" -type f ! -name '*.txt')" ] || fail "olvenpak extract --include wrote other files"
extracted=$((extracted + 1))
echo "test-windows: $extracted volumes extracted alike"

# Links below the root: Wine makes no junction and no symbolic link of its own, and
# follows those its host made whatever the flags; they must stop the extraction,
# with nothing written, removed or changed outside the root.
step "links the host made below the root"
links=$work/links
rm -rf "$links"
mkdir -p "$links/out" "$links/outside" || fail "cannot make $links"
printf keep >"$links/outside/victim"
ln -s ../outside "$links/out/d"
ln -s ../outside/victim "$links/out/f.txt"
(cd "$links" && run_wine "$bin/olven-wincheck.exe" make-links links.pak) || fail "olven-wincheck make-links failed"
for link in f.txt d; do
  link_rc=0
  (cd "$links" && run_wine "$bin/olvenpak.exe" extract links.pak out >"$links/log" 2>&1) || link_rc=$?
  sed -i 's/\r$//' "$links/log"
  [ "$link_rc" -eq 1 ] || fail "olvenpak.exe extract through the host's link $link: exit status $link_rc"
  grep -qF "Error: Cannot extract through the link \"Z:${links//\//\\}\\out\\$link\"" "$links/log" ||
    { cat "$links/log" >&2; fail "olvenpak.exe extract through the host's link $link: not refused"; }
  [ "$(ls -A "$links/outside")" = victim ] && [ "$(cat "$links/outside/victim")" = keep ] ||
    fail "olvenpak.exe extract through the host's link $link changed the folder outside the root"
  [ -L "$links/out/$link" ] || fail "olvenpak.exe extract removed the host's link $link"
  rm "$links/out/$link"
done
echo "test-windows: the host's links stop the extraction, nothing outside the root changes"

step "the programs: stripped, their manifests; the viewer: system DLLs only, and --extract-all as olvenpak extract"
# Every DLL the program imports comes with Windows.
imports=$(x86_64-w64-mingw32-objdump -p "$bin/olven-pak-viewer.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case "$dll" in
  kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | bcrypt.dll | comctl32.dll | comdlg32.dll | shell32.dll | \
    ole32.dll | msvcrt.dll | winmm.dll) ;;
  *) fail "olven-pak-viewer.exe imports $dll, which Windows does not bring" ;;
  esac
done
# The shipped programs: stripped, with their symbols beside them in the build
# folder, a manifest that declares long paths and a version resource.
# (Each tool's output is kept first: grep -q ending a pipe early fails it under pipefail.)
for program in olvenpak.exe olven-pak-viewer.exe; do
  symbols=$(x86_64-w64-mingw32-nm "$bin/$program" 2>&1 || true)
  [[ "$symbols" == *"no symbols"* ]] || fail "$program ships with its symbols"
  sections=$(x86_64-w64-mingw32-objdump -h "$bin/$program")
  [[ "$sections" == *gnu_debuglink* ]] || fail "$program names no symbol file"
  symbols=$(x86_64-w64-mingw32-nm "$bin/$program.debug" 2>&1 || true)
  grep -qE " T (wmain|wWinMain)$" <<<"$symbols" || fail "$program.debug does not hold the program's symbols"
  manifest=$(wrestool -x --raw -t 24 "$bin/$program")
  grep -q "<longPathAware[^>]*>true</longPathAware>" <<<"$manifest" ||
    fail "$program's manifest does not declare long paths"
  resources=$(wrestool -l "$bin/$program")
  [[ "$resources" == *type=version* ]] || fail "$program has no version resource"
done
# The volumes whose load and extraction report nothing (olvenpak extract printed
# nothing and succeeded): a batch run shows the log dialog otherwise and waits for
# the user.
batch=0
for volume in $(cd "$work/linux" && ls *.pak | sed 's/\.pak$//'); do
  [ -s "$work/linux/$volume.log" ] && continue
  [ -d "$work/linux/$volume" ] || continue
  rm -rf "$work/windows/$volume-viewer"
  viewer_rc=0
  (cd "$work/windows" && timeout 60 "$wine" "$bin/olven-pak-viewer.exe" --extract-all "$volume.pak" \
    "$volume-viewer" </dev/null >/dev/null 2>&1) || viewer_rc=$?
  [ "$viewer_rc" -eq 0 ] || fail "olven-pak-viewer.exe --extract-all $volume.pak ended with $viewer_rc"
  if ! (cd "$work/windows" && run_wine "$bin/olven-wincheck.exe" check "$volume.pak" "$volume-viewer"); then
    fail "olven-pak-viewer.exe --extract-all $volume.pak: the files lack their stored attributes or times"
  fi
  if ! diff -r "$work/linux/$volume" "$work/windows/$volume-viewer" >&2; then
    fail "olven-pak-viewer.exe --extract-all $volume.pak: the files differ from the Linux olvenpak extract"
  fi
  batch=$((batch + 1))
done
[ "$batch" -ge 2 ] || fail "only $batch volumes for the viewer's batch run"
echo "test-windows: the viewer's batch run extracts $batch volumes as olvenpak does"

step "the zip and the installer"
bash "$root/scripts/test-windows-packages.sh" "$build" || fail "the zip and installer tests failed (scripts/test-windows-packages.sh)"

step "passed in $(($(date +%s) - started)) s"
