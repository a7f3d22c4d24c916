#!/usr/bin/env bash
# The updater against a bare SDL2 window of its size (tools/bare-window), in one run on one private X server
# with one probe: start to the first painted frame (median of seven or more alternating starts each) and
# resident memory of the idle window after 12 s, with the ratios. The updater reads the connected unit before
# its window exists, so its start is measured twice: with the simulated unit on a bus of the real unit's
# speed (250 us a control transfer), and with a unit that answers at once, which leaves the program's own
# cost. TALISKA_DEBUG=startup on the updater shows where its start-up time goes.
#   [STARTS=N] tools/compare-bare-window.sh [BUILD_DIR]
#   [STARTS=N] tools/compare-bare-window.sh BUILD_DIR -- UPDATER... -- BARE_WINDOW...
# STARTS (7 unless set, at least 7) alternating starts of each: more give a steadier median on a busy machine.
# The second form measures the programs that the two commands start (tools/windows/compare-bare-window.sh
# gives the Windows build's under Wine) with the probe of BUILD_DIR; the caller builds them and the probe.
# Those are started once each before the measured starts, which do not count: under Wine that brings up its
# server and services and the desktop process, as a user's session has them.
set -euo pipefail
starts=${STARTS:-7}
if ! [[ $starts =~ ^[1-9][0-9]*$ ]] || ((starts < 7)); then
    echo "compare-bare-window.sh: STARTS must be a whole number of at least 7, not '$starts'" >&2
    exit 2
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${TALISKA_BUILD_DIR:-$top/build}}
inside=false
(($#)) && shift
[[ ${1:-} == --inside ]] && inside=true && shift
usage() {
    echo "usage: compare-bare-window.sh [BUILD_DIR [-- UPDATER... -- BARE_WINDOW...]]" >&2
    exit 2
}
given=("$@") ours=() bare=()
if (($#)); then
    [[ $1 == -- ]] || usage
    shift
    while (($#)) && [[ $1 != -- ]]; do
        ours+=("$1")
        shift
    done
    (($#)) || usage
    shift
    bare=("$@")
    ((${#ours[@]} && ${#bare[@]})) || usage
fi
if ! $inside; then
    ((${#ours[@]})) || ninja -C "$build" taliska-updater bare-window xprobe >/dev/null
    # A session bus as on a desktop: without one, the session bus library of SDL (both windows) starts a
    # bus daemon of its own at every start, which costs more and varies more than either program.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset" \
        dbus-run-session -- "$0" "$build" --inside "${given[@]}"
fi
probe=$build/tools/xprobe
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_STATE_HOME=$XDG_RUNTIME_DIR # the runs' history is not the user's
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
warm_up=true
if ((${#ours[@]} == 0)); then
    ours=("$build/app/taliska-updater" --simulate=current)
    bare=("$build/tools/bare-window")
    warm_up=false
fi
unset TALISKA_SIMULATION_TIME_SCALE # the unit at its own speed, unless a start below says otherwise

start() { # TITLE COMMAND...: milliseconds from the start to the first painted frame
    local title=$1 pid ms
    shift
    "$probe" wait "$title" 10000 >"$XDG_RUNTIME_DIR/probe" &
    local probe_pid=$!
    "$@" 2>/dev/null &
    pid=$!
    wait "$probe_pid"
    read -r _ ms <"$XDG_RUNTIME_DIR/probe"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$ms"
}
shown() { # MS...: ends the script when a window was not painted in time
    local ms
    for ms; do
        [[ -n $ms ]] && continue
        echo "compare-bare-window.sh: a window was not painted within 10 s of its start" >&2
        exit 1
    done
}
median() { # of an odd or even count
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 }
             END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
resident() { # TITLE COMMAND...: kB resident after 12 s idle, and kB of it that the process alone wrote
    local title=$1 pid kb=""
    shift
    "$@" 2>/dev/null &
    pid=$!
    if "$probe" wait "$title" 10000 >/dev/null; then
        sleep 12
        # Both from one reading, so that the second is a part of the first.
        kb=$(awk '/^Rss:/ { rss = $2 } /^Private_Dirty:/ { dirty = $2 } END { if (rss) print rss, dirty }' \
            "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$kb"
}
read_or_end() { # TITLE READING: ends the script when a window gave no memory reading
    if [[ -z $2 ]]; then
        echo "compare-bare-window.sh: the window \"$1\" did not stay open for its memory to be read" >&2
        exit 1
    fi
}

if $warm_up; then
    shown "$(start "Taliska+ Updater" "${ours[@]}")" "$(start "Bare SDL Window" "${bare[@]}")"
fi
ours_ms=() instant_ms=() bare_ms=()
for ((i = 0; i < starts; ++i)); do
    ours_ms+=("$(start "Taliska+ Updater" "${ours[@]}")")
    bare_ms+=("$(start "Bare SDL Window" "${bare[@]}")")
    # Every simulated wait times 0.001: a control transfer's 250 us rounds to none.
    instant_ms+=("$(TALISKA_SIMULATION_TIME_SCALE=0.001 start "Taliska+ Updater" "${ours[@]}")")
    shown "${ours_ms[i]}" "${bare_ms[i]}" "${instant_ms[i]}"
done
ours_start=$(median "${ours_ms[@]}")
instant_start=$(median "${instant_ms[@]}")
bare_start=$(median "${bare_ms[@]}")
ours_memory=$(resident "Taliska+ Updater" "${ours[@]}")
read_or_end "Taliska+ Updater" "$ours_memory"
bare_memory=$(resident "Bare SDL Window" "${bare[@]}")
read_or_end "Bare SDL Window" "$bare_memory"
read -r ours_kb ours_dirty <<<"$ours_memory"
read -r bare_kb bare_dirty <<<"$bare_memory"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-48s %10s %10s %7s\n' "measure" "ours" "bare" "ratio"
printf '%-48s %7s ms %7s ms %6sx\n' "start to the first painted frame (median of $starts)" "$ours_start" "$bare_start" \
    "$(ratio "$ours_start" "$bare_start")"
printf '%-48s %7s ms %7s ms %6sx\n' "  the same with a unit that answers at once" "$instant_start" "$bare_start" \
    "$(ratio "$instant_start" "$bare_start")"
printf '%-48s %7.1f MB %7.1f MB %6sx\n' "resident memory of the idle window after 12 s" \
    "$(awk -v k="$ours_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$bare_kb" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$ours_kb" "$bare_kb")"
# The rest of the resident memory: pages of files (each program and its libraries), which the system keeps
# once for all processes that map them, and the window's image, which the X server shares.
printf '%-48s %7.1f MB %7.1f MB %6sx\n' "  of it written by the process alone" \
    "$(awk -v k="$ours_dirty" 'BEGIN { print k / 1024 }')" "$(awk -v k="$bare_dirty" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$ours_dirty" "$bare_dirty")"
echo "starts (ms): ours ${ours_ms[*]}; at once ${instant_ms[*]}; bare ${bare_ms[*]}"
