#!/usr/bin/env bash
# The Windows installer and zip under Wine, in a prefix of the test's own: a silent install puts the program,
# its catalogues and licences in Program Files (the same files as the zip), a Start menu entry and an entry in
# the installed programs' list; the installed program finds its catalogues beside it; the silent uninstall
# registered there takes all of that away again and leaves the user's history. Then the zip's program runs.
#     install-silently.sh SOURCE_ROOT SETUP_EXE ZIP
set -euo pipefail
root=$1 setup=$2 zip=$3
work=$(mktemp -d)
prefix=$work/prefix
cleanup() {
    [[ -d $prefix ]] && WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# No menu entries for the host's desktop from the Start menu entry. No display either: a silent run that
# opened a window anyway fails here, and never shows on the screen of whoever runs the tests.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
win() { "$root/tools/windows/wine-run.sh" "$prefix" "$@"; }
# A Windows program's output, without its line ends' carriage returns.
out() { win "$@" | tr -d '\r'; }

drive=$prefix/drive_c
folder=$drive/"Program Files/Taliska Updater"
program='C:\Program Files\Taliska Updater\taliska-updater.exe'
shortcut=$drive/"ProgramData/Microsoft/Windows/Start Menu/Programs/Taliska+ Updater.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TaliskaUpdater'
version=$(<"$root/resources/version.txt")
# What the machine-wide folders hold, to find anything the install leaves behind.
machine_files() { (cd "$drive" && find "Program Files" ProgramData | sort); }

# The user's history folder. Asking makes the prefix, before the listing of its folders.
history=$(out winepath -u "$(out cmd /c 'echo %LOCALAPPDATA%')")/"Taliska Updater"
before=$(machine_files)
win "$setup" /S || fail "the silent install ended with $?"

[[ -f $folder/taliska-updater.exe ]] || fail "no program in $folder"
[[ -f $folder/locale/de/LC_MESSAGES/taliska-updater.mo ]] || fail "no German catalogue"
[[ -f $shortcut ]] || fail "no Start menu entry"
grep -qaF "$program" "$shortcut" || fail "the Start menu entry does not start $program"
# The installed files are the zip's, byte for byte (the installer's own uninstaller aside).
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
[[ $(ls "$work/zip") == "Taliska Updater" ]] || fail "the zip's top level: $(ls "$work/zip")"
diff -r -x uninstall.exe "$folder" "$work/zip/Taliska Updater" || fail "the install and the zip differ"

entry=$(out reg query "$key") || fail "no entry $key"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$entry"; }
while IFS='|' read -r name expected; do
    [[ $(value "$name") == "$expected" ]] || fail "$name is '$(value "$name")', not '$expected'"
done <<EOF
DisplayName|Taliska+ Updater
DisplayVersion|$version
InstallLocation|C:\\Program Files\\Taliska Updater
DisplayIcon|$program,0
UninstallString|"C:\\Program Files\\Taliska Updater\\uninstall.exe"
QuietUninstallString|"C:\\Program Files\\Taliska Updater\\uninstall.exe" /S
EOF

[[ $(out "$program" --version) == "Taliska+ Updater $version" ]] || fail "--version: $(out "$program" --version)"
# A simulated update in German: its result as the German catalogue has it, from the folder beside the program.
# It also writes the update's record to the user's history.
german=$(python3 - "$root/tests" "$root/po/de.po" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from po_entries import entries
for context, english, translated, _ in entries(sys.argv[2]):
    if context is None and english == "The unit was updated to %1% and verified.":
        print(translated.replace("%1%", "0.1.9"))
PY
)
[[ -n $german ]] || fail "de.po has no translation of the result"
result=$(LANGUAGE=de LANG=C.UTF-8 TALISKA_SIMULATION_TIME_SCALE=0.02 TALISKA_DEBUG=i18n \
    out "$program" --cli --yes --simulate 2>"$work/stderr") || fail "the simulated update failed: $(<"$work/stderr")"
[[ $result == "$german" ]] || fail "the result in German: '$result', not '$german'"
grep -qF 'catalogues from C:\Program Files\Taliska Updater\locale' "$work/stderr" ||
    fail "catalogues not from beside the program: $(grep i18n "$work/stderr")"

# The user's history: the update's record, and a file standing for an older one.
[[ -n $(ls "$history") ]] || fail "the simulated update left no history in $history"
echo "an earlier update" >"$history/older-history.jsonl"
kept=$(cd "$history" && sha256sum -- *)

# As the installed programs' list runs it: the uninstaller copies itself to a temporary folder, starts the
# copy and returns at once. The copy removes the folder last: gone, the uninstall is done.
quiet=$(value QuietUninstallString)
[[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString: $quiet"
win "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} || fail "the uninstaller ended with $?"
for _ in $(seq 300); do
    [[ -e $folder ]] || break
    sleep 0.1
done
[[ ! -e $folder ]] || fail "the uninstall left: $(cd "$folder" && find . -mindepth 1)"
[[ ! -e $shortcut ]] || fail "the uninstall left the Start menu entry"
if out reg query "$key" >/dev/null 2>&1; then fail "the uninstall left $key"; fi
[[ $(machine_files) == "$before" ]] ||
    fail "the uninstall left: $(diff <(echo "$before") <(machine_files) | sed -n 's/^> //p')"
[[ -d $history && $(cd "$history" && sha256sum -- *) == "$kept" ]] ||
    fail "the uninstall changed the history: $(ls -l "$history" 2>&1)"

# The zip's program, run from the folder it was unpacked to.
[[ $(out "$work/zip/Taliska Updater/taliska-updater.exe" --version) == "Taliska+ Updater $version" ]] ||
    fail "the zip's program: $(out "$work/zip/Taliska Updater/taliska-updater.exe" --version)"
echo "installed, ran from Program Files in German, uninstalled and kept the history; the zip's program ran"
