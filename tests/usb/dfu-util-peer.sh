#!/usr/bin/env bash
# The stock dfu-util against an emulated unit: it lists the unit in both modes, and a download — from
# application mode through detach and re-enumeration, and straight in update mode — leaves exactly the image
# in the unit's flash.
#   dfu-util-peer.sh EMULATED_UNIT GENERATE_FIRMWARE
set -euo pipefail
unit=$1
generate=$2
source "$(dirname "$0")/common.sh"

"$generate" "$work/a.bin" "$work/b.bin"

out=$("$unit" -- dfu-util -l 2>&1)
grep -Eq 'Found Runtime: \[2e6a:1820\] ver=0018, .*serial="SN0001"' <<<"$out" || fail "list in application mode: $out"
out=$("$unit" --dfu-mode --serial XY42 --revision 0x0017 -- dfu-util -l 2>&1)
grep -Eq 'Found DFU: \[2e6a:1822\] ver=0017, .*serial="XY42"' <<<"$out" || fail "list in update mode: $out"
grep -q 'unhandled usbdevfs' <<<"$out" && fail "a request the emulation does not know: $out"

"$unit" --dfu-mode --dump "$work/dfu.bin" -- dfu-util -a 0 -D "$work/a.bin" >"$work/dfu.log" 2>&1 ||
    fail "download in update mode: $(tail -3 "$work/dfu.log")"
cmp -s "$work/a.bin" "$work/dfu.bin" || fail "download in update mode: the flash differs"

"$unit" --dump "$work/app.bin" -- dfu-util -a 0 -D "$work/a.bin" >"$work/app.log" 2>&1 ||
    fail "download from application mode: $(tail -3 "$work/app.log")"
grep -q 'Device will detach and reattach' "$work/app.log" || fail "no detach: $(cat "$work/app.log")"
cmp -s "$work/a.bin" "$work/app.bin" || fail "download from application mode: the flash differs"
echo "dfu-util agrees with the unit model"
