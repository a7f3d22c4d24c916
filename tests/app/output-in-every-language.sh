#!/bin/bash
# The command line in every language of po/LINGUAS: the JSON output is for programs, byte for byte the same
# as in English; what a person reads (the result, --help, the --history table) is in the language, as its
# catalogue has it.
#     output-in-every-language.sh TALISKA_UPDATER PO_DIR
set -eu
program=$1 po_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime TALISKA_SIMULATION_TIME_SCALE=0.02
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*"; exit 1; }
run() { # LANGUAGE ARGS...
    local language=$1
    shift
    LANGUAGE=$language LANG=C.UTF-8 "$program" "$@" 2>/dev/null || true
}
# The catalogue's translation of an English text (in a context, or none: ""), its places filled in order.
translation() { # LANGUAGE CONTEXT ENGLISH [VALUE...]
    python3 - "$(dirname "$0")/.." "$po_dir/$1.po" "${@:2}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from po_entries import entries
path, context, english, values = sys.argv[2], sys.argv[3] or None, sys.argv[4], sys.argv[5:]
for c, msgid, translated, _ in entries(path):
    if c == context and msgid == english:
        for i, value in enumerate(values):
            translated = translated.replace("%%%d%%" % (i + 1), value)
        print(translated)
PY
}
for args in "--list --json --simulate" "--cli --yes --json --simulate"; do
    english=$(run C $args)
    [ -n "$english" ] || fail "no output of $args"
    for language in $(cat "$po_dir/LINGUAS"); do
        [ "$(run "$language" $args)" = "$english" ] || fail "$args differs in $language"
    done
done
for language in $(cat "$po_dir/LINGUAS"); do
    expected=$(translation "$language" "" "The unit was updated to %1% and verified." 0.1.9)
    [ -n "$expected" ] || fail "$language has no translation of the result"
    result=$(run "$language" --cli --yes --simulate)
    [ "$result" = "$expected" ] || fail "the result in $language: '$result', not '$expected'"
    help=$(run "$language" --help)
    grep -qF -- "$(translation "$language" "" "Brings the firmware of a Taliska+ up to date.")" <<<"$help" ||
        fail "--help in $language: $help"
    grep -qF -- "--simulate[=NAME]" <<<"$help" || fail "--help in $language has lost an option's name: $help"
    history=$(run "$language" --history)
    grep -qF -- "$(translation "$language" "history outcome" "updated and verified")" \
        <<<"$history" || fail "--history in $language: $history"
done
echo "the JSON output is the same in every language, and what a person reads is in the language"
