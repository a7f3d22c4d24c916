// libFuzzer target: the stylesheet parser on arbitrary bytes must end in rules or errors, never in a crash,
// a hang or unbounded memory.
#include "weft/style/StyleParser2.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Weft::StyleParser2 parser; // no resource manager: imports resolve as files, relative to nothing
    parser.processString(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    return 0;
}
