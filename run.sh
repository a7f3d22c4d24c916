#!/usr/bin/env bash
# Installs what is missing, builds incrementally and starts the program with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/tools/setup.sh"
exec "${TALISKA_BUILD_DIR:-$top/build}/app/taliska-updater" "$@"
