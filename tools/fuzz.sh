#!/usr/bin/env bash
# Builds and runs a libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer on):
#   tools/fuzz.sh picture|stylesheet|unit|font|skin [SECONDS]
# New crash inputs land in fuzz/crashes/; copy the ones worth keeping into tests/uia/regressions/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:-picture}
seconds=${2:-120}
out=$top/build-fuzz
mkdir -p "$out" "$top/fuzz/crashes"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$top")
common=("$top/gp/src/common/MemoryStorage.cpp" "$top/gp/src/common/Stream.cpp")
case $target in
picture)
    sources=("$top/fuzz/PictureLoadFuzzer.cpp" "$top/uia/Picture.cpp" "$top/uia/PictureLoad.cpp"
        "$top/uia/PictureCombiner.cpp" "$top/uia/PictureProperties.cpp" "${common[@]}")
    libs=(-lpng -ljpeg -llcms2)
    corpus=$top/fuzz/corpus/picture
    ;;
stylesheet)
    sources=("$top/fuzz/StyleParserFuzzer.cpp" "$top/weft/style/StyleGrammar.cpp" "$top/weft/style/StyleParser2.cpp"
        "$top/weft/style/Name.cpp" "$top/weft/style/StyleDiagnostics.cpp" "$top/gp/src/common/DebugOutput.cpp"
        "$top/platform/SystemLog.cpp" "${common[@]}")
    libs=(-lfmt)
    corpus=$top/fuzz/corpus/stylesheet
    ;;
unit | font | skin)
    # These reach through the libraries (a unit's replies through the driver and a whole update; a typeface
    # through the font engine; a whole skin folder as --check-skin reads it): built with clang in a build of
    # their own.
    cmake -S "$top" -B "$out/libs" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALISKA_TESTS=OFF -DTALISKA_BENCHMARKS=OFF -DTALISKA_FUZZ=ON \
        -DTALISKA_SANITIZE=fuzzer-no-link,address,undefined >&2
    cmake --build "$out/libs" --target "$target-fuzzer" >&2
    cp "$out/libs/fuzz/$target-fuzzer" "$out/$target-fuzzer"
    sources=()
    corpus=$top/fuzz/corpus/$target
    ;;
*) echo "unknown target: $target" >&2; exit 2 ;;
esac
if ((${#sources[@]})); then
    clang++ "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$out/$target-fuzzer"
fi
work=$(mktemp -d)
cp "$corpus"/* "$work"/
# The typeface the program ships is a seed of its own.
[[ $target == font ]] && cp /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf "$work"/ 2>/dev/null || true
"$out/$target-fuzzer" "$work" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$top/fuzz/crashes/" \
    -print_final_stats=1
