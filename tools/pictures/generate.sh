#!/bin/sh
# Draws the window's pictures (with their "@2x" variants), the window icon and the desktop icons again.
# Run it after changing tools/pictures/GeneratePictures.cpp, look at the result, and commit both.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/setup.sh" >/dev/null
cmake --build "$root/build" --target generate-pictures
set -- "$root/resources/icon.png" 32
for size in 16 24 32 48 64 128 256; do
    set -- "$@" "$root/packaging/icons/taliska-updater-$size.png" "$size"
done
"$root/build/tools/generate-pictures" "$root/resources/pictures" "$@"
echo "pictures written to $root/resources/pictures and $root/packaging/icons"
