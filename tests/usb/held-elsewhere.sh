#!/usr/bin/env bash
# Another program on a unit that we are about to write, over the real libusb host:
#   claim-brief  another program claims the unit's interface and lets go within the claim's bound: the
#                update waits for it, then writes and verifies;
#   claim-long   it keeps the claim past the bound: the run says the unit is held by another program and
#                the flash is as it was;
#   fwupd        the desktop's firmware service, given our quirk file, neither parses nor opens the unit
#                (in update mode and running); without the file it does.
#   held-elsewhere.sh CASE EMULATED_UNIT TALISKA_UPDATER GENERATE_FIRMWARE CLAIM_HOLDER QUIRK_FILE
set -euo pipefail
case_=$1
unit=$2
program=$3
generate=$4
holder=$5
quirk=$6
label=$case_
source "$(dirname "$0")/common.sh"
"$generate" "$work/a.bin" "$work/b.bin"

# The unit in update mode, so that the holder's claim meets our first request. The holder starts first;
# the program's low descriptors are taken (the emulation names a process's uevent socket after its number).
held() { # MS [UNIT_OPTION...]
    local ms=$1
    shift
    "$unit" --dfu-mode --dump "$work/flash.bin" --counts "$work/counts.txt" "$@" -- bash -c "
        '$holder' $ms >'$work/holder.txt' 2>&1 & holder=\$!
        for _ in \$(seq 50); do grep -q held '$work/holder.txt' 2>/dev/null && break; sleep 0.1; done
        (exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null 9</dev/null
         TALISKA_DEBUG=all '$program' --cli --yes --json >'$work/out.json' 2>'$work/err.txt'); echo \$? >'$work/status'
        wait \$holder" || true
    grep -q held "$work/holder.txt" || fail "the holder did not hold: $(cat "$work/holder.txt")"
}

case $case_ in
claim-brief)
    # The claim's bound is 3 s (not shortened by the test's time scale: it waits for another program).
    held 1200
    [[ $(cat "$work/status") == 0 ]] || fail "exit $(cat "$work/status"): $(cat "$work/out.json" "$work/err.txt")"
    grep -q '"state": "updated"' "$work/out.json" || fail "$(cat "$work/out.json")"
    grep -q "held by another program; asking again" "$work/err.txt" || fail "no retry: $(cat "$work/err.txt")"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"
    ;;
claim-long)
    # The unit starts with a flash of its own: any block written, not only a whole image, changes it.
    head -c 65536 "$work/b.bin" >"$work/before.bin"
    held 4500 --flash "$work/before.bin"
    [[ $(cat "$work/status") == 1 ]] || fail "exit $(cat "$work/status"): $(cat "$work/out.json" "$work/err.txt")"
    grep -q '"state": "busy"' "$work/out.json" || fail "$(cat "$work/out.json")"
    grep -q "SN0001 is being updated by another program" "$work/err.txt" || fail "$(cat "$work/err.txt")"
    cmp -s "$work/before.bin" "$work/flash.bin" || fail "the unit's flash changed"
    # Nothing reached the unit: no request to its interface at all (not even a status read), no reset.
    for request in interface reset; do
        grep -qx "$request 0" "$work/counts.txt" || fail "the unit was sent $request: $(cat "$work/counts.txt")"
    done
    ;;
fwupd)
    command -v fwupdtool >/dev/null || fail "fwupdtool is not installed (tools/packages.txt has fwupd)"
    mkdir -p "$work/quirks"
    cp /usr/share/fwupd/quirks.d/* "$work/quirks/"
    probe() { # MODE_OPTION...: fwupd's DFU plugin on the emulated unit, with the quirks of $work/quirks
        local rc=0
        "$unit" "$@" -- env FWUPD_DATADIR_QUIRKS="$work/quirks" fwupdtool get-devices --plugins dfu -v \
            >"$work/fwupd.txt" 2>&1 || rc=$?
        echo "exit $rc" >>"$work/fwupd.txt"
    }
    for mode in --dfu-mode ""; do
        # shellcheck disable=SC2086
        probe $mode
        grep -qiE "DFU v1\.1|2e6a" "$work/fwupd.txt" ||
            fail "without the quirk fwupd did not see the unit ($mode): $(cat "$work/fwupd.txt")"
        cp "$quirk" "$work/quirks/"
        # shellcheck disable=SC2086
        probe $mode
        rm "$work/quirks/$(basename "$quirk")"
        # The plugin ran to its end (exit 2: nothing found) and left the unit alone.
        grep -q "^No detected devices" "$work/fwupd.txt" &&
            grep -qx "exit 2" "$work/fwupd.txt" || fail "fwupd did not run to its end ($mode): $(cat "$work/fwupd.txt")"
        if grep -qiE "DFU v1\.1|subclass open" "$work/fwupd.txt"; then
            fail "fwupd probed the unit despite the quirk ($mode): $(cat "$work/fwupd.txt")"
        fi
    done
    ;;
*) fail "no such case" ;;
esac
