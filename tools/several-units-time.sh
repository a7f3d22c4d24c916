#!/usr/bin/env bash
# Wall time of one update against four at once (--cli --all --yes) over the real libusb host on emulated
# units, in one run: the designed pauses of the four overlap, so four should cost little more than one.
#   tools/several-units-time.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${TALISKA_BUILD_DIR:-$top/build}}
unit=$build/tools/emulated-unit/emulated-unit
program=$build/app/taliska-updater
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime # not the user's history nor locks

timed() { # prints the seconds the command took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
one=$(timed "$unit" -- "$program" --cli --all --yes)
four=$(timed "$unit" --units 4 -- "$program" --cli --all --yes)
awk -v one="$one" -v four="$four" 'BEGIN {
    printf "one unit:   %6.2f s\nfour units: %6.2f s\nratio:      %6.2f (goal: at most 1.25)\n", one, four, four / one }'
