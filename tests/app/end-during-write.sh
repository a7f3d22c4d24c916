#!/usr/bin/env bash
# SIGTERM and SIGHUP (a closed terminal) during a --cli update: the write goes on to its end, the outcome is
# printed, and the program ends with the update's status.
#   end-during-write.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime # the units' locks of this test alone
fail() { echo "FAIL: $*" >&2; exit 1; }

TALISKA_SIMULATION_TIME_SCALE=0.3 "$program" --cli --yes --simulate >"$work/out" 2>"$work/err" &
pid=$!
# Once the unit is switching (1.5 s at this pace), as the program's own progress line says.
for _ in $(seq 100); do grep -q "Switching to update mode" "$work/err" && break; sleep 0.02; done
grep -q "Switching to update mode" "$work/err" || fail "the update did not start: $(cat "$work/err")"
kill -TERM "$pid"
sleep 0.2
kill -HUP "$pid"
rc=0
wait "$pid" || rc=$?
[[ $rc == 0 ]] || fail "exit status $rc: $(cat "$work/err")"
grep -q 'Asked to end (SIGTERM) during a firmware update' "$work/err" || fail "no notice: $(cat "$work/err")"
grep -q 'The unit was updated to 0.1.9 and verified.' "$work/out" || fail "no outcome: $(cat "$work/out" "$work/err")"
# The record of the update is complete: the history's last work was done before the program ended.
history=$("$program" --history --json)
grep -q '"outcome": "verified"' <<<"$history" || fail "the record: $history"

echo "SIGTERM and SIGHUP leave a write to finish"
