#!/bin/sh
# Renders the updater window's golden pictures again (tests/ui/golden). Only for an intended change of the
# look: review the new pictures before committing them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
TALISKA_UPDATE_GOLDEN=1 "$root/build/tests/ui_tests" --gtest_filter='MainWidgetPictures.*'
echo "golden pictures written to $root/tests/ui/golden"
