#!/usr/bin/env bash
# The updater against a bare SDL2 window of its size (tools/bare-window), in one run on one private X server
# with one probe: start to the first painted frame (median of seven alternating starts each) and resident
# memory of the idle window after 12 s, with the ratios. TALISKA_DEBUG=startup on the updater shows where
# its start-up time goes.
#   tools/compare-bare-window.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${TALISKA_BUILD_DIR:-$top/build}}
if [[ ${2:-} != --inside ]]; then
    ninja -C "$build" taliska-updater bare-window xprobe >/dev/null
    # A session bus as on a desktop: without one, the session bus library of SDL (both windows) starts a
    # bus daemon of its own at every start, which costs more and varies more than either program.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset" \
        dbus-run-session -- "$0" "$build" --inside
fi
probe=$build/tools/xprobe
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_STATE_HOME=$XDG_RUNTIME_DIR # the runs' history is not the user's
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
ours=("$build/app/taliska-updater" --simulate=current)
bare=("$build/tools/bare-window")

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
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
resident() { # TITLE COMMAND...: kB resident after 12 s idle
    local title=$1 pid kb
    shift
    "$@" 2>/dev/null &
    pid=$!
    "$probe" wait "$title" 10000 >/dev/null
    sleep 12
    kb=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$kb"
}

ours_ms=() bare_ms=()
for _ in 1 2 3 4 5 6 7; do
    ours_ms+=("$(start "Taliska+ Updater" "${ours[@]}")")
    bare_ms+=("$(start "Bare SDL Window" "${bare[@]}")")
done
ours_start=$(median "${ours_ms[@]}")
bare_start=$(median "${bare_ms[@]}")
ours_kb=$(resident "Taliska+ Updater" "${ours[@]}")
bare_kb=$(resident "Bare SDL Window" "${bare[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-44s %10s %10s %7s\n' "measure" "ours" "bare" "ratio"
printf '%-44s %7s ms %7s ms %6sx\n' "start to the first painted frame (median of 7)" "$ours_start" "$bare_start" \
    "$(ratio "$ours_start" "$bare_start")"
printf '%-44s %7.1f MB %7.1f MB %6sx\n' "resident memory of the idle window after 12 s" \
    "$(awk -v k="$ours_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$bare_kb" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$ours_kb" "$bare_kb")"
echo "starts (ms): ours ${ours_ms[*]}; bare ${bare_ms[*]}"
