#!/bin/sh
# wine64 with the address space laid out alike in every run (setarch -R), as
# every Windows program of the build and its tests runs under Wine here.
#
# Debian's wine64 has no preloader: the fixed addresses Windows programs need
# (the shared user data page at 0x7FFE0000 above all) are reserved only once
# the loader runs. The loader sits at 0x7D000000 and the kernel puts its heap
# anywhere in the gigabyte above it; about one start in two thousand the heap
# covers that page, and Wine ends with status 1 before the program runs, its
# one line ("failed to map the shared user data") on a channel WINEDEBUG=-all
# silences. Without randomization the heap starts right above the loader.
#
#   scripts/wine64.sh PROGRAM [ARGUMENTS...]      (the environment as for wine64)
for wine in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$wine" ] && [ -x "$wine" ]; then
    exec setarch "$(uname -m)" -R "$wine" "$@"
  fi
done
echo "wine64.sh: wine64 is missing (apt-get install wine64)" >&2
exit 127
