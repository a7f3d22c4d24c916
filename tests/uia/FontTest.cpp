/*
 * Tests text measurement and drawing with Font on Picture canvases. It covers metrics of the
 * embedded typeface, advance-based widths, alignment, clipping, shared render caches for scales,
 * missing code points and composition, hit-testing, alpha, underline, and typefaces read from
 * streams and bundles. defaultFont describes resource 1 at a chosen size and style, canvas makes a
 * filled picture, and inkBox and samePixels compare output pixel by pixel. Most tests draw the
 * same text two ways and expect identical pixels, or ink at positions computed from the font's own
 * metrics.
 */
#include "uia/Font.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/ResourceModule.h"
#include "gp/src/common/ResourceStream.h"
#include "gp/src/common/Stream.h"
#include "uia/Picture.h"

#include <gtest/gtest.h>

using namespace UIA;

namespace {
FontDescription defaultFont(int32_t size = 12, int32_t style = 0) {
    FontDescription d;
    // Resource 1 is the typeface the executable bundles as TTFd id 1, which the bundle test below
    // looks up directly.
    d.resourceId = 1;
    d.size = size;
    d.styleFlags = style;
    return d;
}

// Fills the whole picture with colour, opaque white by default, so inkBox can treat that colour as
// background.
std::unique_ptr<Picture> canvas(int w, int h, uint32_t colour = 0xFFFFFFFF) {
    auto p = std::make_unique<Picture>();
    p->setSize(w, h);
    p->setRect({0, 0, w, h}, colour);
    return p;
}

// The rows and columns where the picture differs from its background.
Rect inkBox(const Picture& p, uint32_t background) {
    // Starts inverted, so the first ink pixel sets all four edges. An untouched picture keeps
    // right at -1, which later tests read as nothing drawn.
    Rect box{p.width(), p.height(), -1, -1};
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.pixel(x, y) != background) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                // right and bottom are exclusive: ink only at x = 5 gives left 5 and right 6.
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// Iterates over a's size only, so callers pass pictures of equal size.
bool samePixels(const Picture& a, const Picture& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}
} // namespace

TEST(Font, MetricsFromTheEmbeddedTypeface) {
    Font f(defaultFont());
    ASSERT_TRUE(f.hasRenderCache());
    auto* c = f.cache();
    EXPECT_GT(c->lineHeight(), 12);
    EXPECT_GT(c->ascent(), 0);
    // A negative underline position puts the underline below the baseline.
    EXPECT_LT(c->underlinePosition(), 0);
    EXPECT_GE(c->underlineThickness(), 1);
    // ascent minus the negative underline position is the underline's row counted from the line
    // top. It must stay below lineHeight.
    EXPECT_LT(c->ascent() - c->underlinePosition(), c->lineHeight()) << "an underline fits inside the line";

    Font none(FontDescription{});
    EXPECT_FALSE(none.hasRenderCache());
    // A description with no typeface gets no render cache, yet still reports a line height of 10
    // and zero widths.
    EXPECT_EQ(none.lineHeight(), 10);
    EXPECT_EQ(none.textWidth("abc"), 0);
}

TEST(Font, MeasuringAndDrawingAgree) {
    Font f(defaultFont());
    const int32_t a = f.advance('a'), b = f.advance('b');
    EXPECT_EQ(f.textWidth("ab"), a + b);
    // Measuring stops at the first newline, a length of 2 stops after two characters, and
    // maxLineWidth takes the widest line, here ab.
    EXPECT_EQ(f.textWidth("ab\ncdef"), a + b) << "up to the first newline";
    EXPECT_EQ(f.textWidth("abc", 2), a + b);
    EXPECT_EQ(f.maxLineWidth("a\nab\nb"), a + b);

    auto together = canvas(60, 30), apart = canvas(60, 30);
    f.drawText(*together, {0, 0, 60, 30}, "ab", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    f.drawText(*apart, {0, 0, 60, 30}, "a", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    // Drawing b from x = a, the measured advance of a, must reproduce the pixels of drawing ab in
    // one call.
    f.drawText(*apart, {a, 0, 60, 30}, "b", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    EXPECT_TRUE(samePixels(*together, *apart)) << "the pen moves by the measured advance";
}

TEST(Font, AlignmentOffsetsAndBaselines) {
    Font f(defaultFont());
    auto* c = f.cache();
    const int32_t w = f.textWidth("i");
    // A line narrower than its box: centred with odd remainders going right; right aligned; left.
    const int32_t box = w + 9;
    // With a remainder of 9, centring puts (9 + 1) / 2 = 5 pixels on the left and 4 on the right.
    EXPECT_EQ(f.lineOffset("i", 0, box), (box - w + 1) / 2);
    EXPECT_EQ(f.lineOffset("i", kAlignRight, box), 9);
    EXPECT_EQ(f.lineOffset("i", kAlignLeft, box), 0);
    // Text wider than the box gets offset 0 rather than a negative offset.
    EXPECT_EQ(f.lineOffset("iiiiiiiiiiiiiiiiiiii", kAlignRight, box), 0)
        << "at least as wide: at the left edge";

    // Where the first baseline goes, for each vertical flag: the ink of "H" starts glyph.top above it.
    const Glyph* h = c->glyph('H');
    const int32_t lh = c->lineHeight(), asc = c->ascent();
    // Two lines with one gap of 3 between them. The box starts at y = 10 and is 100 high.
    const int32_t total = 1 * 3 + 2 * lh; // "H\nH" with line spacing 3
    const struct {
        uint32_t flags;
        int32_t baseline;
    } cases[] = {
        {kAlignTop, 10 + asc},
        {kAlignBottom, asc - total + 110},
        {0, 10 + asc + (100 - total) / 2},
    };
    for (const auto& k : cases) {
        auto p = canvas(80, 130);
        f.drawText(*p, {0, 10, 80, 110}, "H\nH", -1, 0xFF000000, k.flags | kAlignLeft, 3);
        const Rect ink = inkBox(*p, 0xFFFFFFFF);
        // The ink of H starts glyph.top above its baseline, so the first ink row is baseline -
        // top.
        EXPECT_EQ(ink.top, k.baseline - h->top) << k.flags;
        // The second baseline is lineHeight + 3 lower, and the glyph's ink spans rows from its top
        // down.
        EXPECT_EQ(ink.bottom, k.baseline + lh + 3 - h->top + h->rows)
            << "the second line is a line and a gap lower";
    }
}

TEST(Font, ClippedToTheRectangleAndStoppedAtItsEdge) {
    Font f(defaultFont());
    auto p = canvas(100, 40);
    // Ten Ws overflow the rectangle from x 10 to 30, but the ink must stay inside it.
    f.drawText(*p, {10, 5, 30, 35}, "WWWWWWWWWW", -1, 0xFF000000, kAlignLeft, 0);
    const Rect ink = inkBox(*p, 0xFFFFFFFF);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 30);
    EXPECT_FALSE(p->clipEnabled()) << "the scope ended";
    f.drawText(*p, {0, 0, 0, 10}, "x", -1, 0xFF000000, 0, 0); // an empty rectangle draws nothing
}

TEST(Font, ScalesBuildOrShareRenderCaches) {
    Font twelve(defaultFont(12)), twentyFour(defaultFont(24));
    auto* base = twelve.cache();
    twelve.setScale(2.0f);
    ASSERT_TRUE(twelve.hasRenderCache());
    // Scaling 12 by 2 asks for a 24-pixel face, which is expected to be the same cache as
    // twentyFour's.
    EXPECT_EQ(twelve.cache()->pixelSize(), 24);
    EXPECT_EQ(twelve.cache(), twentyFour.cache()) << "the same typeface, size and hinting: one face";
    twelve.setScale(1.0f);
    // Going back to scale 1 returns the original cache object.
    EXPECT_EQ(twelve.cache(), base);
    Font hinted(defaultFont(12, kFontHinting));
    // Hinting distinguishes caches, so the hinted 12 gets a cache of its own.
    EXPECT_NE(hinted.cache(), base);
    EXPECT_TRUE(hinted.cache()->hinting());
}

TEST(Font, MissingCodePointsAndComposition) {
    Font f(defaultFont());
    auto* c = f.cache();
    EXPECT_EQ(c->glyph(0xE000), c->glyph('?')) << "a private-use code point the face lacks";
    // The combining sequence must measure and draw exactly like the precomposed character.
    EXPECT_EQ(f.textWidth("e\xCC\x81"), f.advance(0xE9)) << "e + U+0301 is one \xC3\xA9";
    auto composed = canvas(40, 30), precomposed = canvas(40, 30);
    f.drawText(*composed, {0, 0, 40, 30}, "e\xCC\x81", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    f.drawText(*precomposed, {0, 0, 40, 30}, "\xC3\xA9", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    EXPECT_TRUE(samePixels(*composed, *precomposed));
    // Each invalid byte becomes one U+FFFD, so two bytes measure as two replacement advances.
    EXPECT_EQ(f.textWidth("\xFF\xFE"), 2 * f.advance(0xFFFD))
        << "bytes that are not UTF-8: replacement characters";
}

TEST(Font, IndexAtX) {
    Font f(defaultFont());
    const int32_t a = f.advance('a'), b = f.advance('b');
    // nearLeft lies a third of the way into b and nearRight two thirds in. Mode 0 expects the
    // nearest boundary, 1 for nearLeft and 2 for nearRight. Mode 1 expects the boundary at or left
    // of x, and mode 2 the one at or right of it. An x past the end gives the length, 3.
    const int32_t nearLeft = a + b / 3, nearRight = a + b - b / 3;
    const struct {
        int32_t x;
        int mode;
        int32_t index;
    } cases[] = {
        {0, 2, 0},        {a, 1, 1},         {nearLeft, 0, 1},  {nearLeft, 1, 1},
        {nearLeft, 2, 2}, {nearRight, 0, 2}, {nearRight, 1, 1}, {1000, 1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.indexAtX("abc", c.x, c.mode), c.index) << c.x << "/" << c.mode;
}

TEST(Font, ColourAlphaScalesCoverage) {
    // At size 40 the stem is wide enough to contain fully covered pixels.
    Font f(defaultFont(40));
    auto* c = f.cache();
    // On a transparent canvas nothing is blended underneath, so each pixel's alpha is coverage
    // scaled by the colour's alpha.
    auto p = canvas(60, 60, 0x00000000);
    f.drawText(*p, {0, 0, 60, 60}, "I", -1, 0x80FF0000, kAlignLeft | kAlignTop, 0);
    const Glyph* g = c->glyph('I');
    // A fully covered pixel of the stem: alpha = 255 × 128 / 255 over a transparent pixel.
    int fullyCovered = 0;
    for (int r = 0; r < g->rows; ++r)
        for (int k = 0; k < g->width; ++k) {
            const uint8_t v = g->bitmap[size_t(r) * size_t(g->pitch) + size_t(k)];
            // Each glyph pixel lies left columns right of the pen at x 0 and top rows above the
            // baseline at ascent.
            const uint32_t px = p->pixel(g->left + k, c->ascent() - g->top + r);
            // 0x80 is 128, so coverage 255 gives alpha 128 and coverage 0 leaves alpha 0.
            EXPECT_EQ(px >> 24, uint32_t(v) * 128 / 255);
            fullyCovered += v == 255;
        }
    // Makes sure at least one fully covered pixel was checked, not only edge pixels.
    EXPECT_GT(fullyCovered, 0);
}

TEST(Font, UnderlineInsideTheLine) {
    Font f(defaultFont(12, kFontUnderline));
    auto* c = f.cache();
    auto p = canvas(40, 30);
    f.drawText(*p, {0, 0, 40, 30}, "_", -1, 0xFF000000, kAlignLeft | kAlignTop, 0);
    // The same row formula as in the metrics test: the underline's row counted from the line top.
    const int32_t row = c->ascent() - c->underlinePosition();
    EXPECT_LT(row, c->lineHeight());
    EXPECT_EQ(p->pixel(1, row), 0xFF000000u);
    // The underline covers x = 1 and is blank just past one advance of the underscore.
    EXPECT_EQ(p->pixel(f.advance('_') + 1, row), 0xFFFFFFFFu) << "one advance wide";
}

TEST(Font, FromAStream) {
    std::vector<uint8_t> empty;
    GP::MemoryStorage none;
    // An empty vector's data() may be null, so an empty literal gives the zero-length view a
    // non-null pointer.
    none.openView(empty.data() ? empty.data() : reinterpret_cast<const uint8_t*>(""), 0);
    GP::Stream s(&none);
    FontDescription d;
    d.name = "nothing.ttf";
    Font f(s, d);
    EXPECT_FALSE(f.hasRenderCache());
    f.setScale(2.0f);
    EXPECT_FALSE(f.hasRenderCache()) << "a typeface never loaded has no scaled rendering either";
}

TEST(Font, ABuiltInTypefaceIsReadWhereItLiesAnyOtherIsCopied) {
    const GP::ResourceEntry* entry = GP::ResourceModule::executable().find("TTFd", uint16_t(1));
    ASSERT_TRUE(entry);
    GP::ResourceStream builtIn;
    ASSERT_TRUE(builtIn.open(GP::ResourceModule::executable(), uint16_t(1), "TTFd"));
    // The executable's own bundle lasts, so lastingBytes points straight at the entry's bytes.
    EXPECT_EQ(builtIn.lastingBytes().data(), entry->data) << "the program's own bundle lasts";
    EXPECT_EQ(builtIn.lastingBytes().size(), entry->size);

    // Another bundle's bytes may go before the font does: the font keeps a copy of them.
    std::vector<uint8_t> bytes(entry->data, entry->data + entry->size);
    // A bundle built over a local vector, which the font may outlive.
    const GP::ResourceEntry entries[] = {{"TTFd", "short-lived.ttf", bytes.data(), bytes.size()}};
    const GP::ResourceModule shortLived(entries);
    GP::ResourceStream other;
    ASSERT_TRUE(other.open(shortLived, "short-lived.ttf", "TTFd"));
    // This bundle offers no lasting bytes, so a font made from it must keep its own copy.
    EXPECT_TRUE(other.lastingBytes().empty());
    FontDescription copied = defaultFont(), inPlace = defaultFont();
    copied.resourceId = inPlace.resourceId = 0;
    copied.name = "short-lived.ttf";
    inPlace.name = "built-in.ttf";
    Font fromCopy(other, copied), fromBundle(builtIn, inPlace);
    // The source bytes are zeroed after both fonts are built. If the copied font still read them,
    // its output would differ from the in-place font's.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    auto a = canvas(60, 20), b = canvas(60, 20);
    // A length of 2 draws both characters, and flags 0 centre the text both ways.
    fromCopy.drawText(*a, {0, 0, 60, 20}, "Ag", 2, 0xFF000000, 0, 0);
    fromBundle.drawText(*b, {0, 0, 60, 20}, "Ag", 2, 0xFF000000, 0, 0);
    EXPECT_TRUE(samePixels(*a, *b));
    EXPECT_NE(inkBox(*a, 0xFFFFFFFF).right, -1) << "something was drawn";
}

TEST(Font, BytesThatAreNoTypefaceLeaveTheNameToBytesThatAre) {
    // A skin's broken file first, then the built-in file of the same name in its place: the second draws.
    const std::string junk = "not a typeface at all";
    GP::MemoryStorage broken;
    broken.openView(junk.data(), uint32_t(junk.size()));
    GP::Stream brokenStream(&broken);
    FontDescription d = defaultFont();
    d.resourceId = 0;
    d.name = "broken-then-built-in.ttf";
    // The junk bytes give no render cache, but the same name must still load later from real
    // bytes.
    Font fromJunk(brokenStream, d);
    EXPECT_FALSE(fromJunk.hasRenderCache());
    GP::ResourceStream builtIn;
    ASSERT_TRUE(builtIn.open(GP::ResourceModule::executable(), uint16_t(1), "TTFd"));
    Font fromBuiltIn(builtIn, d);
    ASSERT_TRUE(fromBuiltIn.hasRenderCache());
    auto p = canvas(40, 20);
    fromBuiltIn.drawText(*p, {0, 0, 40, 20}, "Ag", 2, 0xFF000000, 0, 0);
    EXPECT_NE(inkBox(*p, 0xFFFFFFFF).right, -1);
}

// A face of 1-bit bitmaps without design units (a BDF font, as X core fonts are): its glyphs reach the
// drawing as one coverage byte per pixel, and its line comes from its strike.
TEST(Font, ABitmapFaceDrawsWholePixelsAndHasSaneMetrics) {
    // A two-glyph BDF strike of 8 pixels, holding A and the question mark used for code points the
    // face lacks.
    const std::string bdf =
        "STARTFONT 2.1\n"
        "FONT -fixture-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
        "SIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 -1\n"
        "STARTPROPERTIES 4\n"
        "FONT_ASCENT 7\n"
        "FONT_DESCENT 1\n"
        "CHARSET_REGISTRY \"ISO10646\"\n"
        "CHARSET_ENCODING \"1\"\n"
        "ENDPROPERTIES\n"
        "CHARS 2\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\n"
        "18\n24\n42\n42\n7E\n42\n42\n00\nENDCHAR\n"
        "STARTCHAR question\nENCODING 63\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\n"
        "3C\n42\n02\n0C\n10\n00\n10\n00\nENDCHAR\n"
        "ENDFONT\n";
    GP::MemoryStorage m;
    m.openView(reinterpret_cast<const uint8_t*>(bdf.data()), uint32_t(bdf.size()));
    GP::Stream stream(&m);
    FontDescription d;
    d.name = "fixture:bitmap";
    d.size = 8;
    for (const int32_t size : {8, 11}) { // its strike, and a size it has no strike for
        d.size = size;
        Font font(stream, d);
        ASSERT_TRUE(font.hasRenderCache()) << size;
        EXPECT_EQ(font.lineHeight(), 9) << size << ": ascent 7, descent 1, and room for the underline";
        // Both glyphs give an advance of 8 at either size, so two As measure 16.
        EXPECT_EQ(font.textWidth("AA"), 16) << size;
        auto p = canvas(40, 12);
        font.drawText(*p, {0, 0, 40, 12}, "A?A", -1, 0xFF000000, 0, 0);
        int ink = 0;
        for (int y = 0; y < p->height(); ++y)
            for (int x = 0; x < p->width(); ++x) {
                const uint32_t px = p->pixel(x, y);
                // 1-bit glyphs give only full or zero coverage, so every pixel must be pure white
                // or pure black.
                EXPECT_TRUE(px == 0xFFFFFFFFu || px == 0xFF000000u)
                    << x << "," << y << ": " << std::hex << px;
                ink += px == 0xFF000000u;
            }
        EXPECT_EQ(ink, 2 * 18 + 11) << "the set bits of the glyphs, no more";
    }
}
