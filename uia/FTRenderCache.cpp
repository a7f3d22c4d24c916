#include "uia/FTRenderCache.h"

#include "platform/FallbackFonts.h"

#include "gp/src/common/DebugOutput.h"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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
    if (FT_IS_SCALABLE(face) && face->units_per_EM != 0) {
        const double s = pixelSize, u = face->units_per_EM;
        cache->lineHeight_ = int32_t(std::lround(s * double(face->bbox.yMax - face->bbox.yMin) / u));
        cache->ascent_ = int32_t(std::lround(s * double(face->bbox.yMax) / u));
        cache->underlinePosition_ = int32_t(std::lround(s * double(face->underline_position) / u));
        cache->underlineThickness_ = int32_t(std::ceil(s * double(face->underline_thickness) / u));
    } else {
        // A face of bitmaps only has no design units: its selected strike gives the line (26.6 pixels), and
        // the underline sits one pixel thick halfway down the descent.
        const FT_Size_Metrics& m = face->size->metrics;
        cache->ascent_ = int32_t((m.ascender + 63) >> 6);
        const int32_t descent = int32_t((-m.descender + 63) >> 6);
        cache->lineHeight_ = std::max<int32_t>(int32_t((m.height + 63) >> 6), cache->ascent_ + descent);
        cache->underlinePosition_ = -std::max<int32_t>(1, descent / 2);
        cache->underlineThickness_ = 1;
    }
    if (cache->lineHeight_ <= 0 || cache->lineHeight_ > 4 * pixelSize + 16) {
        cache->face_ = nullptr; // the caller still owns it
        return nullptr;
    }
    // An underline always fits inside the line.
    if (cache->ascent_ - cache->underlinePosition_ >= cache->lineHeight_) ++cache->lineHeight_;
    return cache;
}

FTRenderCache::~FTRenderCache() {
    for (FT_Face f : fallbacks_)
        FT_Done_Face(f);
    if (face_) FT_Done_Face(face_);
}

FT_Face FTRenderCache::fallbackFor(uint32_t codePoint) {
    // A face opened before serves its whole script: a run of kana opens one face, not one per character.
    for (FT_Face f : fallbacks_)
        if (FT_Get_Char_Index(f, codePoint) != 0) return f;
    constexpr size_t kMostFallbacks = 8;
    if (fallbacks_.size() >= kMostFallbacks || !face_ || !face_->glyph) return nullptr;
    FT_Face found = nullptr;
    for (const Platform::FontFile& file : Platform::fallbackFontFiles(codePoint)) {
        FT_Face face = nullptr;
        if (FT_New_Face(face_->glyph->library, file.path.c_str(), file.index, &face) != 0) continue;
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize_)) != 0 ||
            FT_Get_Char_Index(face, codePoint) == 0) {
            FT_Done_Face(face);
            continue;
        }
        found = face;
        break;
    }
    if (found) fallbacks_.push_back(found);
    return found;
}

const Glyph* FTRenderCache::rasterise(uint32_t codePoint) {
    if (missing_.count(codePoint)) return nullptr;
    const FT_Int32 flags =
        hinting_ ? (FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) : (FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    // A code point the face does not map loads glyph 0, the "missing" box: another face of the system's is
    // asked, else it counts as missing (once per character, and said in the diagnostics).
    FT_Face face = face_;
    FT_UInt index = FT_Get_Char_Index(face_, codePoint);
    if (index == 0 && codePoint > 0x7F)
        if ((face = fallbackFor(codePoint))) index = FT_Get_Char_Index(face, codePoint);
    if (!face || index == 0 || FT_Load_Glyph(face, index, flags) != 0) {
        missing_[codePoint] = true;
        if (codePoint > 0x7F)
            GP::debugPrint(
                "font", fmt::format("no face of this system has U+{:04X}: it is drawn as \"?\"", codePoint));
        return nullptr;
    }
    const FT_GlyphSlot slot = face->glyph;
    // The drawing takes one coverage byte per pixel: other bitmap formats (1-bit and 2- or 4-bit strikes,
    // colour) are converted, and their levels spread over 0 to 255.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* bitmap = &slot->bitmap;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || slot->bitmap.num_grays != 256) {
        if (FT_Bitmap_Convert(face->glyph->library, &slot->bitmap, &converted, 1) != 0 ||
            converted.pixel_mode != FT_PIXEL_MODE_GRAY) {
            FT_Bitmap_Done(face->glyph->library, &converted);
            missing_[codePoint] = true;
            return nullptr;
        }
        if (converted.num_grays > 1 && converted.num_grays < 256) {
            const uint32_t top = converted.num_grays - 1;
            for (size_t i = 0, n = size_t(converted.rows) * size_t(std::abs(converted.pitch)); i < n; ++i)
                converted.buffer[i] = uint8_t(std::min<uint32_t>(converted.buffer[i], top) * 255 / top);
        }
        bitmap = &converted;
    }
    Glyph g;
    g.advance = int32_t(slot->advance.x);
    g.top = slot->bitmap_top;
    g.left = slot->bitmap_left;
    g.width = int32_t(bitmap->width);
    g.rows = int32_t(bitmap->rows);
    g.pitch = std::abs(bitmap->pitch);
    if (bitmap->buffer && g.rows > 0 && g.pitch >= g.width) {
        g.bitmap.resize(size_t(g.rows) * size_t(g.pitch));
        for (int32_t r = 0; r < g.rows; ++r) {
            const uint8_t* src = bitmap->pitch >= 0
                                     ? bitmap->buffer + size_t(r) * size_t(g.pitch)
                                     : bitmap->buffer + size_t(g.rows - 1 - r) * size_t(g.pitch);
            std::memcpy(g.bitmap.data() + size_t(r) * size_t(g.pitch), src, size_t(g.pitch));
        }
    } else {
        g.width = g.rows = g.pitch = 0;
    }
    FT_Bitmap_Done(face->glyph->library, &converted);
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
