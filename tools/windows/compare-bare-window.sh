#!/usr/bin/env bash
# tools/compare-bare-window.sh for the Windows build under Wine: the updater (--simulate=current) against
# the bare SDL2 window of its size, both through wine-run.sh in one Wine prefix of the measurement's own, on
# one private X server with the Linux build's probe. The prefix's server is started afresh on that X server
# and brought up, with its services and desktop process, before the first measured start, as a user's
# session has them; it is ended afterwards. Same table as on Linux: start to the first painted frame (with
# the simulated unit at the real unit's speed, and answering at once), resident memory of the idle window.
#   [STARTS=N] [TALISKA_WINE_PREFIX=DIR] \
#       tools/windows/compare-bare-window.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
# The prefix is made on first use (a minute or so) and kept for later runs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
windows=${1:-$top/build-windows}
linux=${2:-${TALISKA_BUILD_DIR:-$top/build}}
export WINEPREFIX=${TALISKA_WINE_PREFIX:-${TMPDIR:-/tmp}/taliska-measure-wine-$(id -u)}
# Builds on this machine take turns.
flock /tmp/taliska-build.lock cmake --build "$linux" --target xprobe >/dev/null
flock /tmp/taliska-build.lock cmake --build "$windows" --target taliska-updater bare-window >/dev/null
end_server() { # the prefix's, with all its processes; a server left on another X server would paint there
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
}
end_server
trap end_server EXIT
run=("$top/tools/windows/wine-run.sh" "$WINEPREFIX")
echo "under $(/usr/lib/wine/wine64 --version), prefix $WINEPREFIX"
"$top/tools/compare-bare-window.sh" "$linux" \
    -- "${run[@]}" "$windows/app/taliska-updater.exe" --simulate=current \
    -- "${run[@]}" "$windows/tools/bare-window.exe"
