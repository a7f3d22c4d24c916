#!/usr/bin/env bash
# Several emulated units over the real libusb host, and two of our processes on one unit: no run is ever
# verified on a unit it did not write, every unit's outcome is its own, and one unit has one writer.
#   several-units.sh CASE EMULATED_UNIT TALISKA_UPDATER GENERATE_FIRMWARE
# CASE: held-unit, all, two-processes, window-beside, twins, update-mode.
set -euo pipefail
case_=$1
unit=$2
program=$3
generate=$4
label=$case_
source "$(dirname "$0")/common.sh"
"$generate" "$work/a.bin" "$work/b.bin"
line() { # state serial port installed result
    printf '{"state": "%s", "serial": "%s", "port": "%s", "installed": %s, "carried": "0.1.9", "result": %s}' "$@"
}

case $case_ in
held-unit)
    # The first unit (the one a run takes without a choice) is outdated and slower to come back than the
    # first look after the write; the second is current. The search must wait for the first, never take
    # the second. (Before the unit was held, the run ended "verified" with SN0002.)
    "$unit" --units 2 --dump "$work/flash" --unit 1 --return-delay 2500 --unit 2 --revision 0x0019 --secondary 6 \
        -- "$program" --cli --yes --json >"$work/out.json" 2>"$work/err.txt" ||
        fail "exit $?: $(cat "$work/out.json" "$work/err.txt")"
    expected='{"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null}'
    [[ $(cat "$work/out.json") == "$expected" ]] || fail "$(cat "$work/out.json" "$work/err.txt")"
    cmp -s "$work/a.bin" "$work/flash.SN0001" || fail "SN0001's flash is not image A"
    cmp -s "$work/a.bin" "$work/flash.SN0002" && fail "SN0002 was written"
    ;;
all)
    # Four units at once: one outdated, one current, one slow to come back, one whose write fails.
    status=0
    "$unit" --units 4 --dump "$work/flash" --unit 2 --revision 0x0019 --secondary 6 --unit 3 --return-delay 2500 \
        --unit 4 --write-error-at-block 5 -- \
        "$program" --cli --all --yes --json >"$work/out.json" 2>"$work/err.txt" || status=$?
    [[ $status == 4 ]] || fail "exit $status, not 4 (some but not all): $(cat "$work/out.json" "$work/err.txt")"
    for expected in "$(line updated SN0001 1-1 '"0.1.9"' 1)" "$(line up-to-date SN0002 1-2 '"0.1.9"' null)" \
        "$(line updated SN0003 1-3 '"0.1.9"' 1)" "$(line failed SN0004 1-4 '"0.1.8"' -2)"; do
        grep -qxF "$expected" "$work/out.json" || fail "no line $expected in: $(cat "$work/out.json")"
    done
    [[ $(wc -l <"$work/out.json") == 4 ]] || fail "not one line per unit: $(cat "$work/out.json")"
    cmp -s "$work/a.bin" "$work/flash.SN0001" || fail "SN0001's flash is not image A"
    cmp -s "$work/a.bin" "$work/flash.SN0003" || fail "SN0003's flash is not image A"
    grep -q "SERIAL" "$work/err.txt" || fail "no closing table: $(cat "$work/err.txt")"
    ;;
two-processes)
    # The second starts while the first has switched the unit and waits for it in update mode: it must
    # say that the unit is busy and send nothing, and the unit ends with image A, verified by the first.
    # (The emulation names a process's uevent socket after its descriptor number: the second's low
    # descriptors are taken, so that its socket does not replace the first's.)
    "$unit" --dump "$work/flash.bin" -- bash -c "
        '$program' --cli --yes --json >'$work/one.json' 2>'$work/one.txt' & first=\$!
        sleep 1.5
        (exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null 9</dev/null
         '$program' --cli --yes --json >'$work/two.json' 2>'$work/two.txt'); echo \$? >'$work/two.status'
        wait \$first; echo \$? >'$work/one.status'" || true
    [[ $(cat "$work/one.status") == 0 ]] || fail "the first: $(cat "$work/one.json" "$work/one.txt")"
    grep -q '"state": "updated"' "$work/one.json" || fail "the first: $(cat "$work/one.json")"
    [[ $(cat "$work/two.status") == 1 ]] || fail "the second: $(cat "$work/two.json" "$work/two.txt")"
    grep -q '"state": "busy"' "$work/two.json" || fail "the second: $(cat "$work/two.json")"
    grep -q "SN0001 is being updated by another program" "$work/two.txt" || fail "$(cat "$work/two.txt")"
    # Busy is all it says: not the unit's reading, not a switch it never makes.
    ! grep -q "installed firmware\|update mode:\|Switching" "$work/two.txt" ||
        fail "the second said more than busy: $(cat "$work/two.txt")"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"
    ;;
twins)
    # Two units that report one serial number: a run without a port refuses to guess; with --port it writes
    # that unit and no other, and verifies it there.
    status=0
    "$unit" --units 2 --unit 2 --serial SN0001 -- "$program" --cli --yes >/dev/null 2>"$work/err.txt" || status=$?
    [[ $status == 2 ]] || fail "exit $status without --port: $(cat "$work/err.txt")"
    grep -q "two units report SN0001; choose one with --port" "$work/err.txt" || fail "$(cat "$work/err.txt")"
    "$unit" --units 2 --dump "$work/flash" --unit 2 --serial SN0001 -- "$program" --cli --yes --json --port 1-2 \
        >"$work/out.json" 2>"$work/err.txt" || fail "exit $?: $(cat "$work/out.json" "$work/err.txt")"
    grep -q '"state": "updated", "serial": "SN0001"' "$work/out.json" || fail "$(cat "$work/out.json")"
    cmp -s "$work/a.bin" "$work/flash.SN0002" || fail "the unit on port 1-2 was not written"
    if cmp -s "$work/a.bin" "$work/flash.SN0001"; then fail "the unit on port 1-1 was written"; fi
    ;;
window-beside)
    # The window writes the unit (UPDATE pressed with the keyboard, where the offer puts the focus); a --cli
    # started while it writes says that the unit is busy and sends nothing; the window's update ends verified.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
    for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
    export DISPLAY=:$(head -n1 "$work/display")
    history() { "$program" --history --json 2>/dev/null || true; }
    "$unit" --dump "$work/flash.bin" -- bash -c "
        '$program' 2>'$work/window.txt' & window=\$!
        for _ in \$(seq 200); do
            for w in \$(xdotool search --classname taliska-updater 2>/dev/null); do
                xdotool getwindowgeometry \$w | grep -q 628x336 && found=\$w
            done
            [[ -n \${found:-} ]] && break; sleep 0.05
        done
        sleep 0.5 # the first look at the unit, done before the window is shown, leaves UPDATE focused
        xdotool windowfocus --sync \$found key Return
        # The window's record follows its phases: the --cli starts once the window writes.
        for _ in \$(seq 400); do
            grep -qs 'writing-image' '$XDG_STATE_HOME/taliska-updater/history.jsonl' && break; sleep 0.05
        done
        # (The window holds more descriptors than a --cli: the --cli's uevent socket must come above them.)
        (for fd in \$(seq 3 60); do eval \"exec \$fd</dev/null\"; done
         '$program' --cli --yes --json >'$work/two.json' 2>'$work/two.txt'); echo \$? >'$work/two.status'
        for _ in \$(seq 300); do
            '$program' --history --json 2>/dev/null | grep -q '\"outcome\": \"verified\"' && break; sleep 0.1
        done
        kill -TERM \$window; wait \$window; echo \$? >'$work/window.status'" || true
    [[ $(cat "$work/two.status" 2>/dev/null) == 1 ]] || fail "the --cli: $(cat "$work/two.json" "$work/two.txt")"
    grep -q '"state": "busy"' "$work/two.json" || fail "the --cli: $(cat "$work/two.json" "$work/two.txt")"
    grep -q "SN0001 is being updated by another program" "$work/two.txt" || fail "$(cat "$work/two.txt")"
    [[ $(cat "$work/window.status" 2>/dev/null) == 0 ]] || fail "the window: $(cat "$work/window.txt")"
    records=$(history)
    grep -q '"outcome": "verified".*"ranFrom": "window"' <<<"$records" || fail "the window's record: $records"
    [[ $(grep -c . <<<"$records") == 1 ]] || fail "the --cli left a record: $records"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"
    ;;
update-mode)
    # A unit found in update mode whose loader reports the carried revision: not up to date, written, and
    # verified only once back in application mode.
    "$unit" --dfu-mode --revision 0x0019 --dump "$work/flash.bin" -- "$program" --cli --yes --json \
        >"$work/out.json" 2>"$work/err.txt" || fail "exit $?: $(cat "$work/out.json" "$work/err.txt")"
    expected='{"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null}'
    [[ $(cat "$work/out.json") == "$expected" ]] || fail "$(cat "$work/out.json" "$work/err.txt")"
    grep -q "installed firmware: unknown" "$work/err.txt" || fail "$(cat "$work/err.txt")"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "$case_: passed"
