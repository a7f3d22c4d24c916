#!/usr/bin/env bash
# Units that behave as DFU 1.1 allows rather than as designed, over the real libusb host: the program
# updates and verifies each (its real pauses and all), and the stock dfu-util downloads to the same unit.
#   dfu11-variants.sh VARIANT EMULATED_UNIT TALISKA_UPDATER GENERATE_FIRMWARE
# VARIANT: dfu-error, wait-for-reset, alt-settings, slow-return, pulled-out.
set -euo pipefail
variant=$1
unit=$2
program=$3
generate=$4
label=$variant
source "$(dirname "$0")/common.sh"

"$generate" "$work/a.bin" "$work/b.bin"
updated='{"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null}'

# The program, then dfu-util, against a unit with these options.
both() {
    local dfu_args=$1
    shift
    local start=$SECONDS
    "$unit" "$@" --dump "$work/flash.bin" -- "$program" --cli --yes --json >"$work/out.json" 2>"$work/err.txt" ||
        fail "the update did not succeed: $(cat "$work/out.json" "$work/err.txt")"
    [[ $(cat "$work/out.json") == "$updated" ]] || fail "unexpected result: $(cat "$work/out.json" "$work/err.txt")"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "after the program the unit's flash is not image A"
    echo "$variant: the program updated and verified the unit in $((SECONDS - start)) s"

    # A unit that waits for a reset gets it from dfu-util, comes back as another device, and dfu-util then
    # ends with its I/O error status (74) after "Done!", as it does on the kernel's usbdevfs.
    local status=0
    # shellcheck disable=SC2086
    "$unit" "$@" --dump "$work/dfu.bin" -- dfu-util $dfu_args -a 0 -D "$work/a.bin" >"$work/dfu.log" 2>&1 ||
        status=$?
    if [[ $variant == wait-for-reset ]]; then
        grep -q 'Resetting USB' "$work/dfu.log" && grep -q 'Done!' "$work/dfu.log" ||
            fail "dfu-util did not reset the unit: $(tail -5 "$work/dfu.log")"
    elif ((status != 0)); then
        fail "dfu-util: $(tail -5 "$work/dfu.log")"
    fi
    cmp -s "$work/a.bin" "$work/dfu.bin" || fail "after dfu-util the unit's flash is not image A"
    echo "$variant: dfu-util downloaded to the same unit"
}

case $variant in
dfu-error) both "" --dfu-error ;;
wait-for-reset) both "" --wait-for-reset ;;
alt-settings) both "" --alt-settings 3 ;;
# Slower than the designed pauses after the write, within the search bound.
slow-return) both "-E 8" --return-delay "$(scaled 7000)" ;;
pulled-out)
    # Pulled out at block 40 of image A, plugged in again a second later: the first run fails, the unit
    # comes up in update mode in dfuERROR, and a second run writes and verifies it.
    "$unit" --remove-at-block 40 --replug-after 1000 --dump "$work/flash.bin" -- bash -c '
        "$1" --cli --yes --json >"$2/first.json" 2>"$2/first.txt"
        echo $? >"$2/first.rc"
        sleep 2
        "$1" --list --json >"$2/list.json" 2>/dev/null || true
        "$1" --cli --yes --json >"$2/second.json" 2>"$2/second.txt"' _ "$program" "$work" ||
        fail "the second run did not succeed: $(cat "$work/second.json" "$work/second.txt")"
    [[ $(cat "$work/first.rc") == 1 ]] || fail "the first run: exit $(cat "$work/first.rc"), $(cat "$work/first.json")"
    grep -q '"state": "failed"' "$work/first.json" || fail "the first run: $(cat "$work/first.json")"
    grep -q '"mode": "update"' "$work/list.json" || fail "not back in update mode: $(cat "$work/list.json")"
    [[ $(cat "$work/second.json") == "$updated" ]] || fail "the second run: $(cat "$work/second.json")"
    cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"
    echo "$variant: a failed run, then a second one that updated and verified the unit"
    ;;
*) fail "unknown variant" ;;
esac
