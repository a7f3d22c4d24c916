#pragma once
// The process's FreeType library and every typeface it opened (their bytes are kept for good: the faces
// read from them), with one render cache per (typeface, pixel size, hinting) while some font uses it. A
// typeface built into the program is read where it lies, never copied.
#include "uia/FTRenderCache.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct FT_LibraryRec_;

namespace UIA {

// A typeface's bytes: a copy of its own, or a view of bytes that last as long as the program.
struct TypefaceBytes {
    std::vector<uint8_t> owned;
    std::span<const uint8_t> lasting;

    std::span<const uint8_t> view() const {
        return lasting.empty() ? std::span<const uint8_t>(owned) : lasting;
    }
};

class FontLibrary {
public:
    // A typeface: a resource number, or a name.
    using Key = std::variant<int32_t, std::string>;

    static FontLibrary& instance();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The render cache of the typeface at that size. Bytes are needed the first time a typeface is asked
    // for; null when there are none, or the face cannot be made.
    std::shared_ptr<DETAIL::FTRenderCache> renderCache(const Key& key, std::optional<TypefaceBytes> bytes,
                                                       int32_t pixelSize, bool hinting);
    bool knows(const Key& key) const { return typefaces_.count(key) != 0; }
    // Lets go of a typeface's bytes once no render cache of it is in use (their faces read those bytes);
    // false while one is.
    bool releaseTypeface(const Key& key);

private:
    FontLibrary();
    struct Typeface {
        TypefaceBytes bytes;
        std::map<std::pair<int32_t, bool>, std::weak_ptr<DETAIL::FTRenderCache>> caches;
    };
    FT_LibraryRec_* library_ = nullptr;
    std::map<Key, Typeface> typefaces_;
};

} // namespace UIA
