#!/usr/bin/env bash
# Builds the Windows program and its tests: the libraries from Debian's sources once (cached, see deps.sh), then
# the cross build in build-windows (or TALISKA_WINDOWS_BUILD_DIR). Everything it prints goes to standard error.
# Release by default (TALISKA_WINDOWS_BUILD_TYPE): Wine reads a program's whole image at every start, and the
# debug information made the program 15 times its size.
set -euo pipefail
top=$(cd -P "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TALISKA_WINDOWS_BUILD_DIR:-$top/build-windows}
[[ $build == /* ]] || build=$PWD/$build
deps=$("$top/tools/windows/deps.sh")
mkdir -p "$build"
# One configure and build at a time in the folder, as tools/setup.sh does for the Linux one.
exec 9>"$build/.build-lock"
flock 9
# A new prefix (other versions of the libraries) is a new configuration.
if [[ ! -f $build/build.ninja || $(cat "$build/.deps" 2>/dev/null) != "$deps" ]]; then
    echo "Configuring the Windows build (libraries in $deps)." >&2
    # Fresh: what an earlier configure found in another prefix is not kept.
    cmake --fresh -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TALISKA_WINDOWS_BUILD_TYPE:-Release}" \
        -DCMAKE_TOOLCHAIN_FILE="$top/tools/windows/mingw64.cmake" -DTALISKA_WINDOWS_DEPS="$deps" \
        --log-level=NOTICE >&2 9>&-
    echo "$deps" >"$build/.deps"
fi
cmake --build "$build" "$@" >&2 9>&-
