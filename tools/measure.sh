#!/usr/bin/env bash
# Measures the program as a user runs it, on a private X server (Xvfb) with a simulated unit:
#   - start to the first painted frame (median of five starts),
#   - CPU of the idle window over ten seconds (the window's 40 ms tick keeps running),
#   - resident memory of the idle window.
# The CPU of a full repaint is a benchmark: build/bench/updater_window_bench.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TALISKA_BUILD_DIR:-$top/build}
if [[ ${1:-} != --inside ]]; then
    "$top/tools/setup.sh"
    exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset" "$0" --inside
fi
program=$build/app/taliska-updater
probe=$build/tools/xprobe
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_STATE_HOME=$XDG_RUNTIME_DIR # the update history of these runs is not the user's
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

starts=()
for _ in 1 2 3 4 5; do
    "$probe" wait "Taliska+ Updater" 10000 >"$XDG_RUNTIME_DIR/probe" &
    probe_pid=$!
    "$program" --simulate=current &
    pid=$!
    wait "$probe_pid"
    read -r _ ms <"$XDG_RUNTIME_DIR/probe"
    starts+=("$ms")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
median=$(printf '%s\n' "${starts[@]}" | sort -n | sed -n 3p)
echo "start to first painted frame: ${median} ms (median of ${starts[*]})"

"$program" --simulate=current &
pid=$!
"$probe" wait "Taliska+ Updater" 10000 >/dev/null
sleep 2
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu)
sleep 10
after=$(cpu)
awk -v a="$before" -v b="$after" -v t="$ticks" 'BEGIN { printf "idle CPU with the tick: %.2f %% of one core\n", (b - a) / t / 10 * 100 }'
grep -E '^(VmRSS|VmHWM)' "/proc/$pid/status" | awk '{printf "%s %.1f MB\n", $1, $2 / 1024}'
kill "$pid"
wait "$pid" 2>/dev/null || true

# The longest time the GUI thread was busy with one message during whole updates at the unit's real pace:
# one that succeeds and one whose unit does not come back (the longest search).
for scenario in outdated no-return; do
    log=$XDG_RUNTIME_DIR/$scenario.log
    TALISKA_DEBUG=all "$program" --simulate=$scenario 2>"$log" &
    pid=$!
    window=$("$probe" wait "Taliska+ Updater" 10000 | awk '{print $1}')
    xdotool mousemove --window "$window" 544 297 click 1 mousemove --window "$window" 5 330
    sleep 50 # the write, the pauses and the search bound
    "$probe" close "$window"
    wait "$pid" || true
    echo "$scenario: $(grep -o 'longest step of the GUI thread: .*' "$log")"
done
