# shellcheck shell=bash
# The build folder of the Windows scripts. Sourced once they have changed to
# the top of the source tree: sets root (that tree) and build (the script's
# BUILD_DIR argument, build-win by default), made absolute so that it still
# holds where a step changes folder.
root=$(pwd)
build=${1:-build-win}
case "$build" in /*) ;; *) build=$root/$build ;; esac
