#!/bin/bash
# The window on the desktop's accessibility bus: a private session bus (at-spi2-core's bus launcher and
# registry start on it by activation) and an X server of the test's own.
#     screen-reader.sh TALISKA_UPDATER enabled|disabled
set -eu
program=$1 mode=$2
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen-reader.py" "$program" "$mode" 2> >(grep -v -e '^dbus-daemon' -e 'SpiRegistry' >&2)
