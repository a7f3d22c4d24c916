#!/bin/sh
# Draws the window's pictures (with their "@2x" variants) and the program icon again, into resources/.
# Run it after changing tools/pictures/GeneratePictures.cpp, look at the result, and commit both.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/setup.sh" >/dev/null
cmake --build "$root/build" --target generate-pictures
"$root/build/tools/generate-pictures" "$root/resources/pictures" "$root/resources/icon.png" 32
echo "pictures written to $root/resources/pictures"
