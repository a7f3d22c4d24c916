#pragma once
// One typeface at one pixel size and hinting: a FreeType face, the line metrics, and the glyphs rasterised so
// far (never evicted). A character the face lacks is drawn from a face of the system that has it (found
// through fontconfig, for the user's language), at the same size and on the same baseline.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace UIA {

struct Glyph {
    int32_t advance = 0; // 26.6 fixed point
    int32_t top = 0;     // rows from the baseline up to the bitmap's top row
    int32_t left = 0;    // columns from the pen to the bitmap's left column
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bitmap; // coverage, rows × pitch
    // The advance in whole pixels, rounded to nearest with ties to even.
    int32_t pixelAdvance() const;
};

namespace DETAIL {

class FTRenderCache {
public:
    // Takes the face; null when the face cannot serve the size.
    static std::shared_ptr<FTRenderCache> create(FT_FaceRec_* face, int32_t pixelSize, bool hinting);
    ~FTRenderCache();
    FTRenderCache(const FTRenderCache&) = delete;
    FTRenderCache& operator=(const FTRenderCache&) = delete;

    // The code point's glyph, or that of "?" when the face has none; null when neither can be had.
    const Glyph* glyph(uint32_t codePoint);

    int32_t pixelSize() const { return pixelSize_; }
    bool hinting() const { return hinting_; }
    int32_t lineHeight() const { return lineHeight_; }
    int32_t ascent() const { return ascent_; }
    int32_t underlinePosition() const { return underlinePosition_; }
    int32_t underlineThickness() const { return underlineThickness_; }
    size_t glyphCount() const { return glyphs_.size(); }

private:
    FTRenderCache() = default;
    const Glyph* rasterise(uint32_t codePoint);
    // A face of the system's, opened at this size, that has the character; null when none has.
    FT_FaceRec_* fallbackFor(uint32_t codePoint);

    FT_FaceRec_* face_ = nullptr;
    int32_t pixelSize_ = 0;
    bool hinting_ = false;
    int32_t lineHeight_ = 0;
    int32_t ascent_ = 0;
    int32_t underlinePosition_ = 0;
    int32_t underlineThickness_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::unordered_map<uint32_t, bool> missing_;
    std::vector<FT_FaceRec_*> fallbacks_; // owned, in the order they were first needed
};

} // namespace DETAIL
} // namespace UIA
