#include "uia/FTRenderCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

namespace UIA {

int32_t Glyph::pixelAdvance() const {
    return int32_t(std::nearbyint(double(advance) / 64.0));
}

namespace DETAIL {

std::shared_ptr<FTRenderCache> FTRenderCache::create(FT_FaceRec_* face, int32_t pixelSize, bool hinting) {
    std::shared_ptr<FTRenderCache> cache(new FTRenderCache);
    cache->face_ = face;
    cache->pixelSize_ = pixelSize;
    cache->hinting_ = hinting;
    const double s = pixelSize, u = face->units_per_EM ? face->units_per_EM : 1;
    cache->lineHeight_ = int32_t(std::lround(s * double(face->bbox.yMax - face->bbox.yMin) / u));
    cache->ascent_ = int32_t(std::lround(s * double(face->bbox.yMax) / u));
    cache->underlinePosition_ = int32_t(std::lround(s * double(face->underline_position) / u));
    cache->underlineThickness_ = int32_t(std::ceil(s * double(face->underline_thickness) / u));
    // An underline always fits inside the line.
    if (cache->ascent_ - cache->underlinePosition_ >= cache->lineHeight_) ++cache->lineHeight_;
    return cache;
}

FTRenderCache::~FTRenderCache() {
    if (face_) FT_Done_Face(face_);
}

const Glyph* FTRenderCache::rasterise(uint32_t codePoint) {
    if (missing_.count(codePoint)) return nullptr;
    const FT_Int32 flags =
        hinting_ ? (FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) : (FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    // A code point the face does not map loads glyph 0, the "missing" box: count it as missing.
    const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
    if (index == 0 || FT_Load_Glyph(face_, index, flags) != 0) {
        missing_[codePoint] = true;
        return nullptr;
    }
    const FT_GlyphSlot slot = face_->glyph;
    Glyph g;
    g.advance = int32_t(slot->advance.x);
    g.top = slot->bitmap_top;
    g.left = slot->bitmap_left;
    g.width = int32_t(slot->bitmap.width);
    g.rows = int32_t(slot->bitmap.rows);
    g.pitch = std::abs(slot->bitmap.pitch);
    if (slot->bitmap.buffer && g.rows > 0 && g.pitch > 0) {
        g.bitmap.resize(size_t(g.rows) * size_t(g.pitch));
        for (int32_t r = 0; r < g.rows; ++r) {
            const uint8_t* src = slot->bitmap.pitch >= 0
                                     ? slot->bitmap.buffer + size_t(r) * size_t(g.pitch)
                                     : slot->bitmap.buffer + size_t(g.rows - 1 - r) * size_t(g.pitch);
            std::memcpy(g.bitmap.data() + size_t(r) * size_t(g.pitch), src, size_t(g.pitch));
        }
    }
    return &(glyphs_[codePoint] = std::move(g));
}

const Glyph* FTRenderCache::glyph(uint32_t codePoint) {
    if (const auto it = glyphs_.find(codePoint); it != glyphs_.end()) return &it->second;
    if (const Glyph* g = rasterise(codePoint)) return g;
    if (codePoint == '?') return nullptr;
    return glyph('?');
}

} // namespace DETAIL
} // namespace UIA
