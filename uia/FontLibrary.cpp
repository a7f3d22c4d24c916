#include "uia/FontLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

namespace UIA {

namespace {
// Scalable faces take the size asked for; a face of bitmap strikes only takes its nearest strike.
bool selectSize(FT_Face face, int32_t pixelSize) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) == 0) return true;
    if (FT_IS_SCALABLE(face) || face->num_fixed_sizes <= 0) return false;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (std::abs(face->available_sizes[i].height - pixelSize) <
            std::abs(face->available_sizes[best].height - pixelSize))
            best = i;
    return FT_Select_Size(face, best) == 0;
}
} // namespace

FontLibrary& FontLibrary::instance() {
    static FontLibrary library;
    return library;
}

FontLibrary::FontLibrary() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FontLibrary::~FontLibrary() {
    typefaces_.clear();
    if (library_) FT_Done_FreeType(library_);
}

std::shared_ptr<DETAIL::FTRenderCache> FontLibrary::renderCache(const Key& key,
                                                                std::optional<TypefaceBytes> bytes,
                                                                int32_t pixelSize, bool hinting) {
    if (!library_ || pixelSize <= 0) return nullptr;
    auto it = typefaces_.find(key);
    if (it == typefaces_.end()) {
        if (!bytes || bytes->view().empty()) return nullptr;
        it = typefaces_.emplace(key, Typeface{std::move(*bytes), {}}).first;
    }
    Typeface& typeface = it->second;
    const std::pair<int32_t, bool> size{pixelSize, hinting};
    if (const auto c = typeface.caches.find(size); c != typeface.caches.end()) {
        if (auto alive = c->second.lock()) return alive;
        typeface.caches.erase(c);
    }
    FT_Face face = nullptr;
    const std::span<const uint8_t> bytesOfFace = typeface.bytes.view();
    // Bytes that are no typeface, or one without Unicode, serve at no size: they are not kept under the
    // name, so that other bytes of that name (the built-in file in place of a skin's broken one) are read.
    const auto unusable = [&] {
        if (typeface.caches.empty()) typefaces_.erase(it);
        return nullptr;
    };
    if (FT_New_Memory_Face(library_, bytesOfFace.data(), FT_Long(bytesOfFace.size()), 0, &face) != 0)
        return unusable();
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return unusable();
    }
    if (!selectSize(face, pixelSize)) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto cache = DETAIL::FTRenderCache::create(face, pixelSize, hinting);
    if (!cache) {
        // Its metrics make no sense at this size; the face is still ours to let go of.
        FT_Done_Face(face);
        return nullptr;
    }
    typeface.caches[size] = cache;
    return cache;
}

bool FontLibrary::releaseTypeface(const Key& key) {
    const auto it = typefaces_.find(key);
    if (it == typefaces_.end()) return true;
    for (const auto& [size, cache] : it->second.caches)
        if (!cache.expired()) return false;
    typefaces_.erase(it);
    return true;
}

} // namespace UIA
