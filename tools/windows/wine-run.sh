#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# Every start goes through here (the build's generators, CTest, the tests' own helpers), so that each runs in
# the build's own Wine prefix, made on first use, with the Wine server and its background services already up:
# services that start inside a test's time limit can hold CTest for minutes. The prefix carries the tests'
# Japanese face in its fonts folder, where the program looks for faces its own font lacks. The server ends
# a minute after its last program.
set -euo pipefail
prefix=$1
shift
[[ $prefix == /* ]] || prefix=$PWD/$prefix
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
# No runtime installers are offered: the programs are native code.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
face=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
if [[ ! -f $prefix/.ready ]]; then
    mkdir -p "$prefix"
    exec 7>"$prefix/.lock"
    flock 7
    if [[ ! -f $prefix/.ready ]]; then
        # Bounded: a prefix that cannot be made must not hold a build or a test run.
        timeout 300 "$wine" wineboot --init </dev/null >/dev/null 2>&1 || { echo "wine-run: no Wine prefix at $prefix" >&2; exit 1; }
        timeout 120 /usr/lib/wine/wineserver -w || true
        [[ -f $face ]] && cp "$face" "$prefix/drive_c/windows/Fonts/"
        touch "$prefix/.ready"
    fi
    exec 7>&-
fi
/usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 || true # a server already up keeps running
exec "$wine" "$@"
