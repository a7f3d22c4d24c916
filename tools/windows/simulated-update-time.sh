#!/usr/bin/env bash
# A whole simulated update (taliska-updater --cli --simulate --yes, the outdated unit) on Linux against the
# Windows build under Wine, alternating runs: median wall time and CPU time (user + system) of the process
# and all it waited for, and the ratios. Under Wine the Wine server's CPU time during the run is shown
# beside, as it does the system's part of the program's calls. Each time scale is a run of its own:
# TALISKA_SIMULATION_TIME_SCALE times every wait of the simulated unit and of the update (1: the waits of the
# real unit, which the time is mostly made of; 0.001: next to none, which leaves the host's own cost). The
# Wine prefix is the measurement's own, its server and services brought up by an uncounted run first, as a
# user's session has them, on a private X server; the server is ended afterwards.
#   [RUNS=N] [SCALES="1 0.001"] [TALISKA_WINE_PREFIX=DIR] \
#       tools/windows/simulated-update-time.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
# RUNS (5 unless set, at least 3) runs of each on each scale. The prefix is made on first use and kept.
set -euo pipefail
runs=${RUNS:-5}
scales=${SCALES:-1 0.001}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || ((runs < 3)); then
    echo "simulated-update-time.sh: RUNS must be a whole number of at least 3, not '$runs'" >&2
    exit 2
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
windows=$(realpath "${1:-$top/build-windows}")
linux=$(realpath "${2:-${TALISKA_BUILD_DIR:-$top/build}}")
export WINEPREFIX=${TALISKA_WINE_PREFIX:-${TMPDIR:-/tmp}/taliska-measure-wine-$(id -u)}
end_server() { # the prefix's, with all its processes
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
}
if [[ ${3:-} != --inside ]]; then
    # Builds on this machine take turns.
    flock /tmp/taliska-build.lock cmake --build "$linux" --target taliska-updater >/dev/null
    flock /tmp/taliska-build.lock cmake --build "$windows" --target taliska-updater >/dev/null
    end_server # one left from another X server would have its desktop there
    trap end_server EXIT
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$0" "$windows" "$linux" --inside
    exit
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime # not the user's history nor locks
linux_run=("$linux/app/taliska-updater" --cli --simulate --yes)
wine_run=("$top/tools/windows/wine-run.sh" "$WINEPREFIX"
    "$windows/app/taliska-updater.exe" --cli --simulate --yes)

server_pid() { # of the prefix's Wine server
    local d
    for d in /proc/[0-9]*; do
        [[ $(readlink "$d/exe" 2>/dev/null) == */wineserver* ]] || continue
        if tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "${d#/proc/}"
            return
        fi
    done
}
server_cpu() { # seconds of CPU the Wine server has had
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$server/stat"
}
timed() { # SCALE COMMAND...: "WALL CPU" in seconds; ends the script when the update did not end well
    local scale=$1 report
    shift
    TIMEFORMAT='%3R %3U %3S'
    if ! { time TALISKA_SIMULATION_TIME_SCALE=$scale timeout 120 "$@" >"$work/out" 2>"$work/err"; } \
        2>"$work/time" || ! grep -q "verified" "$work/out"; then
        echo "simulated-update-time.sh: this update did not end well (or not within 120 s): $*" >&2
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
    read -r report <"$work/time"
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' <<<"$report"
}
median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

timed 0.001 "${wine_run[@]}" >/dev/null # the uncounted run that brings the Wine session up
timed 0.001 "${linux_run[@]}" >/dev/null
server=$(server_pid)
if [[ -z $server ]]; then
    echo "simulated-update-time.sh: the Wine server of $WINEPREFIX is not running after the first run" >&2
    exit 1
fi

echo "a simulated update (--cli --simulate --yes), median of $runs alternating runs each;" \
    "$(/usr/lib/wine/wine64 --version)"
printf '%-34s %9s %9s %12s\n' "" "wall" "CPU" "Wine server"
for scale in $scales; do
    lw=() lc=() ww=() wc=() sc=()
    for ((i = 0; i < runs; ++i)); do
        timed "$scale" "${linux_run[@]}" >"$work/result"
        read -r w c <"$work/result"
        lw+=("$w") lc+=("$c")
        before=$(server_cpu)
        timed "$scale" "${wine_run[@]}" >"$work/result"
        read -r w c <"$work/result"
        ww+=("$w") wc+=("$c")
        sc+=("$(awk -v a="$before" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }')")
    done
    l_wall=$(median "${lw[@]}") l_cpu=$(median "${lc[@]}")
    w_wall=$(median "${ww[@]}") w_cpu=$(median "${wc[@]}") s_cpu=$(median "${sc[@]}")
    echo "TALISKA_SIMULATION_TIME_SCALE=$scale"
    printf '%-34s %7.3f s %7.3f s\n' "  Linux" "$l_wall" "$l_cpu"
    printf '%-34s %7.3f s %7.3f s %10.2f s\n' "  Windows under Wine" "$w_wall" "$w_cpu" "$s_cpu"
    awk -v lw="$l_wall" -v lc="$l_cpu" -v ww="$w_wall" -v wc="$w_cpu" -v sc="$s_cpu" 'BEGIN {
        r = lc > 0 ? sprintf("%7.1fx", wc / lc) : "      -"
        rs = lc > 0 ? sprintf("%.1fx with the server", (wc + sc) / lc) : ""
        printf "%-34s %8.2fx %s   %s\n", "  ratio Wine / Linux", ww / lw, r, rs }'
    echo "  runs (wall s / CPU s): Linux ${lw[*]} / ${lc[*]}; Wine ${ww[*]} / ${wc[*]}; server ${sc[*]}"
done
