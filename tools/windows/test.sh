#!/usr/bin/env bash
# The Windows half of the test suite: builds the Windows program and its tests, then runs them under Wine on a
# private X server. Arguments go to ctest.
set -euo pipefail
top=$(cd -P "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TALISKA_WINDOWS_BUILD_DIR:-$top/build-windows}
[[ $build == /* ]] || build=$PWD/$build
"$top/tools/windows/build.sh"
# Wine draws the windows on an X server of the tests' own.
exec 3< <(Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb=$!
read -r -t 30 number <&3 || { echo "windows tests: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
prefix=$build/wine
cleanup() {
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# The Wine session and its services start here, before CTest: inside a test's time they can hold it for minutes.
timeout 300 "$top/tools/windows/wine-run.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
cd "$build"
if ! ctest --output-on-failure --timeout 120 -j"$(nproc)" "$@"; then
    # Seen once in a clean-clone run: Wine's start of a test program failed at once, with no output of the program's
    # own. The failed tests run once more, one at a time, and the half fails when any fails again; both runs
    # stay in the log.
    echo "windows tests: the failed tests once more, one at a time" >&2
    ctest --output-on-failure --timeout 120 --rerun-failed
fi
