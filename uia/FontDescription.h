#pragma once
// The key under which the widget library asks for a font.
#include <cstdint>
#include <string>
#include <tuple>

namespace UIA {

class FontLibrary;

enum FontStyle : int32_t {
    kFontBold = 0x1,
    kFontItalic = 0x2,
    kFontUnderline = 0x4,
    kFontFromFamily = 0x8, // the name came from "font-family": look in the executable's resources
    kFontHinting = 0x10,
};

struct FontDescription {
    std::string name;
    int32_t resourceId = 0;
    int32_t size = 12;
    int32_t styleFlags = 0;
    FontLibrary* library = nullptr;

    // Ordered by resource id, size, style, then name.
    friend bool operator<(const FontDescription& a, const FontDescription& b) {
        return std::tie(a.resourceId, a.size, a.styleFlags, a.name) <
               std::tie(b.resourceId, b.size, b.styleFlags, b.name);
    }
    friend bool operator==(const FontDescription& a, const FontDescription& b) {
        return std::tie(a.resourceId, a.size, a.styleFlags, a.name) ==
               std::tie(b.resourceId, b.size, b.styleFlags, b.name);
    }
};

} // namespace UIA
