#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install missing Debian packages, then configure and build the given
# targets (every target when none is given). Everything it prints goes to standard error, so that the
# program's own output stays clean. Nothing to do costs next to nothing: each start of run.sh comes here.
set -euo pipefail
# The paths without a subshell or a program started. This script works from the tree's top (its own working
# folder, no one else's); a relative TALISKA_BUILD_DIR is taken from where it was called, as test.sh takes it.
build_dir=${TALISKA_BUILD_DIR:-}
[[ -z $build_dir || $build_dir == /* ]] || build_dir=$PWD/$build_dir
here=${BASH_SOURCE[0]}
[[ $here == */* ]] || here=./$here
cd -P "${here%/*}/.."
top=$PWD
build_dir=${build_dir:-$top/build}
build_type=${TALISKA_BUILD_TYPE:-RelWithDebInfo}
packages=$top/tools/packages.txt
dpkg_status=/var/lib/dpkg/status
checked=$build_dir/.packages-checked

# The packages are looked at again only when the list or what dpkg has installed changed since the last
# look that found them all; one query then answers for all of them.
if ! [[ -f $checked && $checked -nt $packages && $checked -nt $dpkg_status ]]; then
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$packages")
    declare -A installed=()
    while read -r name state; do
        [[ $state == installed ]] && installed[${name%%:*}]=1
    done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
    missing=()
    for p in "${wanted[@]}"; do
        [[ -n ${installed[$p]:-} ]] || missing+=("$p")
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
    mkdir -p "$build_dir"
    touch "$checked"
fi

# Before a first build, word of what comes: the program alone took 3 min 40 s on 2 cores (133 steps).
first=
[[ -f $build_dir/build.ninja ]] || first=1
printf -v built '%s+' "${@:-all}"
built=$build_dir/.built-${built%+}
if (($#)) && [[ ! -x $build_dir/app/taliska-updater ]]; then
    echo "Building the program once: about 4 minutes on 2 cores, longer on a busy machine." >&2
elif ((!$#)) && [[ ! -f $built ]]; then
    echo "Building the program, its tests and benchmarks (from nothing: 10 to 20 minutes on 2 cores)." >&2
fi
# Nothing to build when no file or folder of the tree has changed since the last build of these targets
# began (a file added or removed changes its folder), nothing was installed or upgraded since (a library's
# headers), and their outputs are there: that look costs a few milliseconds where asking the build system
# costs a tenth of a second. A folder find cannot read counts as a change. Ninja decides the rest.
if [[ -z $first && -f $built && $built -nt $dpkg_status && -x $build_dir/app/taliska-updater &&
    -d $build_dir/locale ]] &&
    changed=$(find "$top" \( -path "$build_dir" -o -path "$top/.git" -o -path "$top/build" -o -path "$top/build-*" \
        -o -path "$top/.cache" \) -prune -o -newer "$built" -print -quit) && [[ -z $changed ]]; then
    exit 0
fi
# Configure and build under one lock: two starts at once (run.sh beside test.sh) never write one build
# folder together. The first to get it configures; the other finds the folder configured.
mkdir -p "$build_dir"
exec 9>"$build_dir/.build-lock"
flock 9
if [[ ! -f $build_dir/build.ninja ]]; then
    cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" --log-level=NOTICE \
        ${TALISKA_CMAKE_ARGS:-} >&2 9>&-
fi
targets=()
(($#)) && targets=(--target "$@")
# The mark is the time the build began: a file saved during the build is seen next time.
trap 'rm -f "$built.$$"' EXIT
touch "$built.$$"
# The lock is not handed to the build's own processes: one that stays (a compiler cache's server) would
# hold it for good.
cmake --build "$build_dir" "${targets[@]}" >&2 9>&-
mv -f "$built.$$" "$built"
