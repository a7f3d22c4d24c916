#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install missing Debian packages, then configure and build.
# Everything it prints goes to standard error, so that the program's own output stays clean.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TALISKA_BUILD_DIR:-$top/build}
build_type=${TALISKA_BUILD_TYPE:-RelWithDebInfo}

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$top/tools/packages.txt")
missing=()
for p in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >&2
    apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

if [[ ! -f $build_dir/build.ninja ]]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
        ${TALISKA_CMAKE_ARGS:-} >&2
fi
cmake --build "$build_dir" >&2
