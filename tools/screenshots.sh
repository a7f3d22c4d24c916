#!/usr/bin/env bash
# Takes the README's pictures of the updater window: the program runs under a private X server (Xvfb)
# against simulated units, is clicked through with xdotool, and each screen is read back from the server.
#   tools/screenshots.sh [OUT_DIR]      (default: docs/screenshots)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TALISKA_BUILD_DIR:-$top/build}
if [[ ${1:-} != --inside ]]; then
    "$top/tools/setup.sh"
    out=$(realpath -m "${1:-$top/docs/screenshots}")
    mkdir -p "$out"
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp" "$0" --inside "$out"
fi
out=$2
program=$build/app/taliska-updater
probe=$build/tools/xprobe
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_STATE_HOME=$XDG_RUNTIME_DIR # the update history of these runs is not the user's
# Shorter waits of the simulated unit; the screens are the same.
export TALISKA_SIMULATION_TIME_SCALE=0.3
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

pid=
window=
open() { # SCENARIO
    "$program" --simulate="$1" &
    pid=$!
    read -r window _ < <("$probe" wait "Taliska+ Updater" 10000)
    sleep 0.3
}
shot() { # NAME
    sleep "${2:-0.3}"
    "$probe" shot "$window" "$out/$1.png"
    echo "$out/$1.png"
}
click() { # X Y
    xdotool mousemove --window "$window" "$1" "$2" click 1 mousemove --window "$window" 5 330
}
close() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

open absent
shot connect
close

open current
shot up-to-date
close

open outdated
shot update-available
click 594 28 # the logo
shot about
click 300 150
click 544 297 # UPDATE
shot updating 2.5
shot succeeded 8
close

open write-fails
click 544 297
shot failed 6
close

# The question when the window is closed during an update, above the window.
open outdated
click 544 297
sleep 1
"$probe" close "$window"
read -r box _ < <("$probe" wait "TALISKA+ UPDATER" 5000)
sleep 0.3
"$probe" shot "$box" "$out/quit-question.png"
echo "$out/quit-question.png"
xdotool key Return # No: the update goes on, and the program ends after it
close
