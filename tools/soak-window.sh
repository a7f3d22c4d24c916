#!/usr/bin/env bash
# A longer run of the window on a private X server (Xvfb): every --simulate scenario, CYCLES times over
# (default 50), with the waits scaled down. Each run starts the program, clicks UPDATE (and RETRY after a
# refused switch), lets the update end, and samples the process's resident memory every 50 ms; each cycle's
# largest peak is printed, and the script fails when a later cycle's peak grows past the first cycles' by
# more than the noise allowance (2 MB).
#   tools/soak-window.sh [CYCLES]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TALISKA_BUILD_DIR:-$top/build}
cycles=${1:-50}
if [[ ${2:-} != --inside ]]; then
    "$top/tools/setup.sh"
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset" "$0" "$cycles" --inside
fi
program=$build/app/taliska-updater
probe=$build/tools/xprobe
export XDG_RUNTIME_DIR TALISKA_SIMULATION_TIME_SCALE=0.05
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_STATE_HOME=$XDG_RUNTIME_DIR # the update history of these runs is not the user's
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
scenarios=(outdated current newer boot-fails write-fails no-return wrong-secondary busy absent)

# Runs one scenario; prints the peak resident memory in kB.
run() {
    local scenario=$1 peak=0 rss
    "$program" --simulate="$scenario" 2>/dev/null &
    local pid=$!
    local window
    window=$("$probe" wait "Taliska+ Updater" 10000 | awk '{print $1}')
    # UPDATE (RESCAN without a unit); an up-to-date unit's window has QUIT there instead.
    [[ $scenario == current || $scenario == newer ]] ||
        xdotool mousemove --window "$window" 544 297 click 1 mousemove --window "$window" 5 330
    for _ in $(seq 1 60); do # 3 s: the scaled update, its searches and a RETRY
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
        ((rss > peak)) && peak=$rss
        sleep 0.05
        [[ $scenario == boot-fails && $_ == 20 ]] &&
            xdotool mousemove --window "$window" 544 297 click 1 mousemove --window "$window" 5 330
    done
    kill -KILL "$pid" 2>/dev/null || echo "the window of $scenario ended by itself" >&2
    wait "$pid" 2>/dev/null || true
    echo "$peak"
}

first=0
for cycle in $(seq 1 "$cycles"); do
    max=0
    for scenario in "${scenarios[@]}"; do
        peak=$(run "$scenario")
        ((peak > max)) && max=$peak
    done
    awk -v c="$cycle" -v m="$max" 'BEGIN { printf "cycle %3d: largest peak %6.1f MB\n", c, m / 1024 }'
    if ((cycle <= 3)); then
        ((max > first)) && first=$max
    elif ((max > first + 2048)); then
        echo "FAIL: cycle $cycle peaks at $max kB, the first cycles at $first kB" >&2
        exit 1
    fi
done
echo "resident memory stayed flat over $cycles cycles of ${#scenarios[@]} scenarios"
