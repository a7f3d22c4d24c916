/*
 * Builds a font by finding its typeface bytes (an executable resource, a resource stream's own
 * bytes, or a whole read of a stream) and asking the font library for a render cache at the font's
 * size, then one more for each display scale set later. Every measurement walks UTF-8 code points
 * and sums whole-pixel glyph advances, stopping at the first newline, so widths, alignment offsets
 * and hit-testing agree with what drawText lays down. drawText places lines by baseline, aligns
 * each line with the same measuring code, and blends each glyph's coverage into the picture.
 */
#include "uia/Font.h"

#include "gp/src/common/ResourceModule.h"
#include "gp/src/common/ResourceStream.h"
#include "gp/src/common/Stream.h"
#include "uia/Picture.h"
#include "uia/TextIterator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace UIA {

Font::Font(const FontDescription& description) {
    describe(description);
    TypefaceBytes bytes;
    // Bytes are looked for only when the library has not read this key yet; ids outside 1 to
    // 0xFFFF are never looked up, because the resource lookup takes a 16-bit id.
    if (!library_->knows(key()) && description.resourceId > 0 && description.resourceId <= 0xFFFF) {
        // The executable's own bundle lasts as long as the program.
        const GP::ResourceEntry* entry =
            GP::ResourceModule::executable().find("TTFd", uint16_t(description.resourceId));
        if (entry) bytes.lasting = {entry->data, entry->size};
    }
    // With empty bytes and a key the library does not know, no cache comes back, so the font
    // measures every character as 0 wide.
    open(std::move(bytes));
}

Font::Font(GP::Stream& stream, const FontDescription& description) {
    describe(description);
    TypefaceBytes bytes;
    // A typeface the library has already read is not read again.
    if (!library_->knows(key())) {
        const auto* resource = dynamic_cast<const GP::ResourceStream*>(&stream);
        // A resource stream's lasting bytes are viewed where they lie; any other stream is copied
        // whole.
        if (resource && !resource->lastingBytes().empty()) {
            bytes.lasting = resource->lastingBytes();
        } else {
            stream.seek64(0, GP::IStorage::kFromEnd);
            const int64_t length = stream.tell64();
            stream.seek64(0, GP::IStorage::kFromStart);
            // Typefaces beyond 64 MB are no typefaces this program uses.
            if (length > 0 && length <= 64 * 1024 * 1024) {
                bytes.owned.resize(size_t(length));
                // A short read leaves the bytes empty, so open gets no cache rather than a face
                // built from part of the file.
                if (stream.read(bytes.owned.data(), uint32_t(length)) != uint32_t(length))
                    bytes.owned.clear();
            }
        }
    }
    open(std::move(bytes));
}

void Font::describe(const FontDescription& d) {
    // Must run before key() or open(), which read the fields it sets.
    library_ = d.library ? d.library : &FontLibrary::instance();
    resourceId_ = d.resourceId;
    name_ = d.name;
    size_ = d.size;
    underline_ = d.styleFlags & kFontUnderline;
    hinting_ = d.styleFlags & kFontHinting;
}

void Font::open(TypefaceBytes bytes) {
    // Only scale 1.0 is filled here; when the library returns null no entry is made, and cache()
    // stays null at that scale.
    if (auto c = library_->renderCache(key(), std::move(bytes), size_, hinting_))
        renderCaches_[1.0f] = std::move(c);
}

FontLibrary::Key Font::key() const {
    // A non-zero resource id wins over the name, so fonts sharing an id share one typeface
    // whatever their names.
    if (resourceId_ != 0) return resourceId_;
    return name_;
}

void Font::setScale(float scale) {
    scale_ = scale;
    // The scale is kept even when no cache can be made for it; cache() then returns null. Example:
    // size 12 at scale 1.5 asks for 18 pixels; size 13 at 1.5 gives 19.5, which lround takes to
    // 20.
    if (renderCaches_.count(scale)) return;
    const int32_t pixels = int32_t(std::lround(double(size_) * double(scale)));
    // No bytes are passed, so a scaled cache can only come from a typeface the library already
    // holds.
    if (auto c = library_->renderCache(key(), std::nullopt, pixels, hinting_))
        renderCaches_[scale] = std::move(c);
}

DETAIL::FTRenderCache* Font::cache() const {
    const auto it = renderCaches_.find(scale_);
    return it == renderCaches_.end() ? nullptr : it->second.get();
}

int32_t Font::lineHeight() const {
    const auto* c = cache();
    return c ? c->lineHeight() : 10;
}

int32_t Font::advance(uint32_t codePoint) const {
    auto* c = cache();
    const Glyph* g = c ? c->glyph(codePoint) : nullptr;
    return g ? g->pixelAdvance() : 0;
}

int32_t Font::textWidth(const char* text, ptrdiff_t length) const {
    TextIterator it(text, length);
    uint32_t cp;
    size_t b, e;
    int32_t width = 0;
    while (it.next(cp, b, e) && cp != '\n')
        width += advance(cp);
    return width;
}

int32_t Font::maxLineWidth(const std::string& text) const {
    int32_t widest = 0;
    size_t start = 0;
    for (;;) {
        // An empty string, or a trailing newline, gives an empty line of width 0, which never
        // raises the maximum.
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        widest = std::max(widest, textWidth(text.data() + start, ptrdiff_t(end - start)));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return widest;
}

int32_t Font::lineOffset(const char* text, uint32_t flags, int32_t width) const {
    return lineOffsetOf(text, -1, flags, width);
}

int32_t Font::lineOffsetOf(const char* text, ptrdiff_t length, uint32_t flags, int32_t width) const {
    // Left alignment wins over the other flags. Example: width 100 and a 41-pixel line centre at
    // (59 + 1) / 2 = 30, or start at 59 when right-aligned; a line as wide as the width or wider
    // starts at 0.
    if (flags & kAlignLeft) return 0;
    TextIterator it(text, length);
    uint32_t cp;
    size_t b, e;
    int32_t sum = 0;
    // Summing stops once the width is reached, so long lines are not measured to their end.
    while (sum < width && it.next(cp, b, e) && cp != '\n')
        sum += advance(cp);
    if (sum >= width) return 0;
    if (flags & kAlignRight) return width - sum;
    return (width - sum + 1) / 2;
}

int32_t Font::indexAtX(const char* text, int32_t x, int mode) const {
    // Example: a character spanning 20 to 30 with x = 26 is nearer its right edge (4 < 6), so mode
    // 0 returns its end offset; at x = 25 the tie goes to its start.
    if (x <= 0) return 0;
    TextIterator it(text, -1);
    uint32_t cp;
    size_t b, e;
    int32_t edge = 0;
    while (it.next(cp, b, e) && cp != '\n') {
        const int32_t right = edge + advance(cp);
        if (right <= x) {
            edge = right;
            continue;
        }
        const bool include = mode == 2 || (mode == 0 && (right - x) < (x - edge));
        return int32_t(include ? e : b);
    }
    // The whole first line fits.
    TextIterator again(text, -1);
    size_t last = 0;
    while (again.next(cp, b, e) && cp != '\n')
        last = e;
    return int32_t(last);
}

void Font::drawGlyph(Picture& picture, const Glyph& g, int32_t x, int32_t y, uint32_t colour) const {
    auto* c = cache();
    // Only reached from drawText, which has checked the cache; the underline spans the glyph's
    // whole advance, so neighbouring glyphs' underlines join.
    if (underline_)
        picture.fillRect(x, y - c->underlinePosition(), g.pixelAdvance(), c->underlineThickness(), colour);
    // The colour is read as alpha, red, green, blue from high byte to low, and each destination
    // pixel the same way.
    const uint32_t ca = colour >> 24;
    const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
    const Rect area = picture.drawableArea();
    const Point o = picture.origin();
    const int32_t left = x + g.left, top = y - g.top;
    for (int32_t r = 0; r < g.rows; ++r) {
        const int32_t py = top + r;
        if (py < area.top || py >= area.bottom) continue;
        const uint8_t* coverage = g.bitmap.data() + size_t(r) * size_t(g.pitch);
        uint32_t* row = picture.row(py + o.y) + o.x;
        // Rows and columns outside the drawable area are skipped; drawable coordinates are shifted
        // by the picture's origin to index its rows.
        const int32_t k0 = std::max(0, area.left - left), k1 = std::min(g.width, area.right - left);
        for (int32_t k = k0; k < k1; ++k) {
            // Coverage is scaled by the colour's alpha. Example: coverage 255 with alpha 128 gives
            // u = 128, and blue 255 over 0 becomes (128 × 255) >> 8 = 127; the destination alpha
            // gains u, capped at 255.
            const uint32_t u = uint32_t(coverage[k]) * ca / 255;
            if (u == 0) continue;
            uint32_t& d = row[left + k];
            const uint32_t db = d & 0xFF, dg = (d >> 8) & 0xFF, dr = (d >> 16) & 0xFF, da = d >> 24;
            const uint32_t b = (u * cb + db * (256 - u)) >> 8;
            const uint32_t gg = (u * cg + dg * (256 - u)) >> 8;
            const uint32_t rr = (u * cr + dr * (256 - u)) >> 8;
            d = std::min<uint32_t>(u + da, 255) << 24 | rr << 16 | gg << 8 | b;
        }
    }
}

void Font::drawText(Picture& picture, const Rect& rect, const char* text, ptrdiff_t length, uint32_t colour,
                    uint32_t flags, int32_t lineSpacing) const {
    auto* c = cache();
    if (!c || !text || !*text || rect.width() <= 0 || rect.height() <= 0 || picture.empty()) return;
    ClipScope scope(picture, rect);
    const size_t bytes = length < 0 ? std::strlen(text) : size_t(length);
    // Every newline counts toward the block height. Example: two newlines, line height 16 and
    // spacing 4 give 3 × 16 + 2 × 4 = 56; centred in a rect 100 high, the first baseline sits at
    // top + ascent + 22.
    const int32_t newlines = int32_t(std::count(text, text + bytes, '\n'));
    const int32_t lh = c->lineHeight();
    const int32_t total = newlines * lineSpacing + (newlines + 1) * lh;
    int32_t y;
    // y is the first line's baseline; bottom alignment puts the last line's bottom exactly on
    // rect.bottom.
    if (flags & kAlignBottom)
        y = c->ascent() - total + rect.bottom;
    else if (flags & kAlignTop)
        y = rect.top + c->ascent();
    else
        y = rect.top + c->ascent() + (rect.height() - total) / 2;

    TextIterator it(text, ptrdiff_t(bytes));
    uint32_t cp;
    size_t b, e;
    size_t lineStart = 0;
    bool more = true;
    while (more) {
        // A baseline below the rect ends the drawing; lines above it are still read through so the
        // iterator reaches each newline.
        if (y > rect.bottom) break;
        const bool visible = y + lh >= rect.top;
        int32_t x = rect.left;
        if (visible && !(flags & kAlignLeft))
            x += lineOffsetOf(text + lineStart, ptrdiff_t(bytes - lineStart), flags, rect.width());
        more = false;
        while (it.next(cp, b, e)) {
            if (cp == '\n') {
                lineStart = e;
                y += lh + lineSpacing;
                more = true;
                break;
            }
            // Characters past the right edge are skipped rather than ending the loop, so the
            // line's newline is still found.
            if (!visible || x >= rect.right) continue;
            const Glyph* g = c->glyph(cp);
            if (!g) continue;
            drawGlyph(picture, *g, x, y, colour);
            x += g->pixelAdvance();
        }
    }
}

} // namespace UIA
