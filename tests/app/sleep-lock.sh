#!/usr/bin/env bash
# The shutdown and sleep lock during a write, against a mock logind (python3-dbusmock's template) on a
# private bus that stands in for the system bus: taken once the update starts, with what, mode and reason as
# designed, and released when it ends. Without logind the update goes on and the diagnostics say why.
#   sleep-lock.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
# The update history goes to the test's folder, never to the user's.
export XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime # the units' locks of this test alone
bus_pid= mock_pid=
cleanup() {
    [[ -n $mock_pid ]] && kill "$mock_pid" 2>/dev/null
    [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dbus-daemon --session --nofork --print-address=3 --print-pid=4 3>"$work/address" 4>"$work/pid" &
for _ in $(seq 100); do [[ -s $work/address && -s $work/pid ]] && break; sleep 0.05; done
bus_pid=$(cat "$work/pid")
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/address")
/usr/bin/python3 -m dbusmock --system --template logind >"$work/mock.log" 2>&1 &
mock_pid=$!
inhibitors() {
    dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
        org.freedesktop.login1.Manager.ListInhibitors 2>/dev/null
}
for _ in $(seq 100); do inhibitors >/dev/null && break; sleep 0.05; done
inhibitors >/dev/null || fail "the mock logind did not start"

# A simulated update at a tenth of its real pace: long enough to look at the lock while it writes.
TALISKA_SIMULATION_TIME_SCALE=0.1 "$program" --cli --yes --simulate >"$work/out" 2>"$work/err" &
pid=$!
seen=
for _ in $(seq 200); do
    if inhibitors | grep -q '"shutdown:sleep:handle-lid-switch:handle-suspend-key:handle-hibernate-key"'; then
        seen=$(inhibitors)
        break
    fi
    sleep 0.02
done
wait "$pid" || fail "the update failed: $(cat "$work/err")"
[[ -n $seen ]] || fail "no lock was taken during the write"
grep -q '"Taliska+ Updater"' <<<"$seen" || fail "who: $seen"
grep -q '"block"' <<<"$seen" || fail "mode: $seen"
grep -q 'must not lose power' <<<"$seen" || fail "why: $seen"
for _ in $(seq 100); do inhibitors | grep -q '"shutdown:sleep:handle-lid-switch:handle-suspend-key:handle-hibernate-key"' || break; sleep 0.05; done
inhibitors | grep -q '"shutdown:sleep:handle-lid-switch:handle-suspend-key:handle-hibernate-key"' && fail "the lock outlived the update"

# No logind on the bus: the update still succeeds, and the diagnostics say it had no lock.
kill "$mock_pid"
wait "$mock_pid" 2>/dev/null || true
mock_pid=
TALISKA_DEBUG=all TALISKA_SIMULATION_TIME_SCALE=0.05 "$program" --cli --yes --simulate >"$work/out" 2>"$work/err" ||
    fail "without logind the update failed: $(tail -5 "$work/err")"
grep -q 'going on without a shutdown and sleep lock' "$work/err" || fail "no diagnostic: $(tail -5 "$work/err")"
echo "sleep lock: taken during the write, released after it; without logind the update goes on"
