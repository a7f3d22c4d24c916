#!/usr/bin/env bash
# Installs what is missing, builds incrementally and runs the whole test suite. Arguments go to ctest
# (for example: ./test.sh -L unit, ./test.sh -R Storage).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$top/tools/setup.sh"
cd "${TALISKA_BUILD_DIR:-$top/build}"
exec ctest --output-on-failure --timeout 120 -j"$(nproc)" "$@"
