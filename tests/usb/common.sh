# Sourced by the scripts that run the program over an emulated bus. A work folder of the test's own, removed at
# the end, holds the update history and the units' locks (never the user's); `fail` names the case ($label).
# The program's designed waits are shortened: it honours the factor only on a bus that umockdev emulates.
work=$(mktemp -d)
export XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
export TALISKA_EMULATED_TIME_SCALE=${TALISKA_EMULATED_TIME_SCALE:-0.4}
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL${label:+ ($label)}: $*" >&2; exit 1; }
# A unit's time that must keep its place among the program's waits: MS times the factor.
scaled() { awk -v ms="$1" -v f="$TALISKA_EMULATED_TIME_SCALE" 'BEGIN { print int(ms * f) }'; }
