#!/usr/bin/env bash
# The program over the real libusb host updates an emulated outdated unit end to end (designed pauses and
# all), and the unit's flash then holds image A exactly.
#   program-over-libusb.sh EMULATED_UNIT TALISKA_UPDATER GENERATE_FIRMWARE
set -euo pipefail
unit=$1
program=$2
generate=$3
source "$(dirname "$0")/common.sh"

"$generate" "$work/a.bin" "$work/b.bin"
"$unit" --dump "$work/flash.bin" -- "$program" --cli --yes --json >"$work/out.json" 2>"$work/err.txt" ||
    fail "the update did not succeed: $(cat "$work/out.json" "$work/err.txt")"
expected='{"state": "updated", "serial": "SN0001", "installed": "0.1.9", "carried": "0.1.9", "result": 1, "port": "1-1", "reason": null, "log": null}'
[[ $(cat "$work/out.json") == "$expected" ]] || fail "unexpected result: $(cat "$work/out.json")"
cmp -s "$work/a.bin" "$work/flash.bin" || fail "the unit's flash is not image A"

"$unit" --revision 0x0019 --secondary 6 -- "$program" --cli --json >"$work/current.json" 2>/dev/null ||
    fail "an up-to-date unit: $(cat "$work/current.json")"
grep -q '"state": "up-to-date"' "$work/current.json" || fail "up to date: $(cat "$work/current.json")"
echo "the program updated the emulated unit over libusb"
