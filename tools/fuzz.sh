#!/usr/bin/env bash
# Builds and runs a libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer on):
#   tools/fuzz.sh picture|stylesheet [SECONDS]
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
*) echo "unknown target: $target" >&2; exit 2 ;;
esac
clang++ "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$out/$target-fuzzer"
work=$(mktemp -d)
cp "$corpus"/* "$work"/
"$out/$target-fuzzer" "$work" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$top/fuzz/crashes/" \
    -print_final_stats=1
