#!/bin/bash
# The JSON output is for programs: byte for byte the same in every language of po/LINGUAS as in English.
#     json-in-every-language.sh TALISKA_UPDATER PO_DIR
set -eu
program=$1 po_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime TALISKA_SIMULATION_TIME_SCALE=0.02
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
run() { # LANGUAGE ARGS...
    local language=$1
    shift
    LANGUAGE=$language LANG=C.UTF-8 "$program" --simulate "$@" 2>/dev/null || true
}
for args in "--list --json" "--cli --yes --json"; do
    english=$(run C $args)
    [ -n "$english" ] || { echo "FAIL: no output of $args"; exit 1; }
    for language in $(cat "$po_dir/LINGUAS"); do
        [ "$(run "$language" $args)" = "$english" ] || { echo "FAIL: $args differs in $language"; exit 1; }
    done
done
echo "the JSON output is the same in every language"
