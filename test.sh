#!/usr/bin/env bash
# Installs what is missing, builds incrementally and runs the whole test suite: the Linux program's, then the
# Windows program's under Wine (tools/windows/test.sh). Arguments go to ctest, for both halves (for example:
# ./test.sh -L unit, ./test.sh -R Storage). A developer's quick loop may leave the Windows half out with
# --no-windows as the first argument; CI never does.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
windows=1
if [[ ${1:-} == --no-windows ]]; then
    windows=
    shift
fi
"$top/tools/setup.sh"
status=0
(cd "${TALISKA_BUILD_DIR:-$top/build}" && ctest --output-on-failure --timeout 120 -j"$(nproc)" "$@") || status=$?
if [[ -n $windows ]]; then
    "$top/tools/windows/test.sh" "$@" || status=$?
fi
exit "$status"
