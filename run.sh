#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the program and its translations) when something
# changed, and starts the program with the given arguments.
set -euo pipefail
top=${BASH_SOURCE[0]%/*} # no subshell: each start comes here
[[ ${BASH_SOURCE[0]} == */* ]] || top=.
"$top/tools/setup.sh" taliska-updater translations
exec "${TALISKA_BUILD_DIR:-$top/build}/app/taliska-updater" "$@"
