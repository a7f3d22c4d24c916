#pragma once
// A typeface at a pixel size that measures and draws UTF-8 text into pictures, with one rendering per display
// scale factor. Measuring and drawing use the same whole-pixel advances, so they agree exactly.
#include "uia/FTRenderCache.h"
#include "uia/FontDescription.h"
#include "uia/FontLibrary.h"
#include "uia/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace GP {
class Stream;
}

namespace UIA {

class Picture;

enum TextAlign : uint32_t {
    kAlignRight = 0x0001,
    kAlignLeft = 0x1000,
    kAlignBottom = 0x0010,
    kAlignTop = 0x0100,
};

class Font {
public:
    // From the executable's "TTFd" resource numbered description.resourceId (none when it is 0).
    explicit Font(const FontDescription& description);
    // From a stream, read whole.
    Font(GP::Stream& stream, const FontDescription& description);

    void setScale(float scale);
    float scale() const { return scale_; }
    bool hasRenderCache() const { return bool(cache()); }

    int32_t lineHeight() const;
    int32_t advance(uint32_t codePoint) const;
    // Up to the first newline, the end, or length bytes (−1: to the terminating zero).
    int32_t textWidth(const char* text, ptrdiff_t length = -1) const;
    int32_t maxLineWidth(const std::string& text) const;
    int32_t lineOffset(const char* text, uint32_t flags, int32_t width) const;
    // The byte offset of the character boundary at x in the first line; mode 0 nearest edge, 1 never the
    // straddling character, 2 always.
    int32_t indexAtX(const char* text, int32_t x, int mode) const;
    void drawText(Picture& picture, const Rect& rect, const char* text, ptrdiff_t length, uint32_t colour,
                  uint32_t flags, int32_t lineSpacing) const;

    // The render cache in use (null when the typeface could not be had).
    DETAIL::FTRenderCache* cache() const;

private:
    // The description's fields, then the typeface's render cache at the font's size.
    void describe(const FontDescription& description);
    void open(TypefaceBytes bytes);
    FontLibrary::Key key() const;
    int32_t lineOffsetOf(const char* text, ptrdiff_t length, uint32_t flags, int32_t width) const;
    void drawGlyph(Picture& picture, const Glyph& glyph, int32_t x, int32_t y, uint32_t colour) const;

    FontLibrary* library_ = nullptr;
    std::map<float, std::shared_ptr<DETAIL::FTRenderCache>> renderCaches_;
    int32_t resourceId_ = 0;
    std::string name_;
    int32_t size_ = 12;
    float scale_ = 1.0f;
    bool underline_ = false;
    bool hinting_ = false;
};

} // namespace UIA
