// The fallback faces from fontconfig, the desktop's own choice for the character and language.
#include "platform/FallbackFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>

namespace Platform {

namespace {
// The user's language as fontconfig names it ("ja"), so that a character shared by several scripts is drawn
// in the shape the reader expects; empty when the environment does not say.
std::string languageHint() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string v(value);
        v = v.substr(0, v.find_first_of(":._@"));
        if (v == "C" || v == "POSIX") return {};
        std::replace(v.begin(), v.end(), '_', '-');
        return v;
    }
    return {};
}
} // namespace

std::vector<FontFile> fallbackFontFiles(uint32_t codePoint, size_t limit) {
    std::vector<FontFile> files;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codePoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (const std::string lang = languageHint(); !lang.empty())
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont && files.size() < limit; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, codePoint) ||
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        files.push_back({reinterpret_cast<const char*>(file), index});
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return files;
}

} // namespace Platform
