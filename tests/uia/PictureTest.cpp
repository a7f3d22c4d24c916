/*
 * Unit tests for Picture and its helpers: the property flags and their 33-byte record, the frame
 * geometry of animation strips, the blend, over, dye and copy formulas, clipping with origins and
 * scopes, lines and frames, nine-segment drawing with its transparency masks, scaling, and the row
 * kernels. solid and ninePatch build the test pictures. The reference functions restate the
 * formulas one pixel at a time, and every available row kernel is held to them exactly. Pixels are
 * 0xAARRGGBB words, and a Rect is left, top, right, bottom.
 */
#include "uia/Picture.h"
#include "gp/src/common/FileStream.h"
#include "gp/src/common/MemoryStorage.h"
#include "gp/src/common/Utf.h"
#include "tests/gp/TempDir.h"
#include "uia/PictureCombiner.h"
#include "uia/PictureRows.h"

#include <gtest/gtest.h>

using namespace UIA;
using PictureCombinerFunctors::div255a;
using PictureCombinerFunctors::div255b;

namespace {
// setRect stores the colour word as given; solid leaves hasAlpha as a new Picture has it, so tests
// that need a translucent source call setHasAlpha(true).
std::unique_ptr<Picture> solid(int w, int h, uint32_t colour) {
    auto p = std::make_unique<Picture>();
    p->setSize(w, h);
    p->setRect({0, 0, w, h}, colour);
    return p;
}
} // namespace

// fixedVertical is set and then cleared, so marginTop reads 0 although fixedTop is 3, while
// marginLeft follows fixedLeft -2 because the horizontal flag stays on.
TEST(PictureProperties, SettersAndTheSerialisedRecord) {
    PictureProperties p;
    p.setHorizontalAnimations(true);
    p.setAnimationCount(12);
    p.setFixedTop(3);
    p.setFixedVertical(true);
    p.setFixedHorizontal(true);
    p.setFixedVertical(false);
    p.setFixedLeft(-2);
    p.setHasAlpha(true);
    EXPECT_EQ(p.animationOrientation(), 2);
    EXPECT_EQ(p.fixedFlags(), 2);
    EXPECT_EQ(p.marginTop(), 0) << "its flag is clear";
    EXPECT_EQ(p.marginLeft(), -2);

    TempDir dir;
    const auto path = GP::toWide((dir.path() / "p.bin").string());
    // Written and read back in each byte order: the record is 33 bytes either way, and reading
    // restores the properties and the alpha flag.
    for (int order : {GP::Stream::kLittleEndian, GP::Stream::kBigEndian}) {
        {
            GP::FileStream out;
            out.setByteOrder(order);
            ASSERT_TRUE(out.open(path, GP::IStorage::kAccessWrite));
            EXPECT_TRUE(p.write(out));
            EXPECT_EQ(out.tell64(), 33);
        }
        GP::FileStream in;
        in.setByteOrder(order);
        ASSERT_TRUE(in.open(path, GP::IStorage::kAccessRead));
        PictureProperties q;
        EXPECT_TRUE(q.read(in));
        EXPECT_TRUE(q.samePropertiesAs(p));
        EXPECT_TRUE(q.hasAlpha());
    }
}

TEST(Picture, SizesFramesAndStorage) {
    Picture p;
    EXPECT_TRUE(p.empty());
    // 264 rows split into 12 vertical frames makes each frame 22 high, so frame 5 starts at 5 × 22
    // = 110, and frame 99 is clamped to frame 11 at 242.
    ASSERT_TRUE(p.setSize(22, 264));
    p.setAnimationCount(12);
    EXPECT_EQ(p.frameWidth(), 22);
    EXPECT_EQ(p.frameHeight(), 22);
    EXPECT_EQ(p.frameOrigin(5), (Point{0, 110}));
    EXPECT_EQ(p.frameOrigin(99), (Point{0, 242})) << "clamped to the last frame";
    p.setAnimationCount(1);
    EXPECT_EQ(p.frameHeight(), 264);
    EXPECT_EQ(p.frameOrigin(3), (Point{}));
    // Horizontal frames split the width instead: 22 / 2 = 11, so frame 1 starts at x 11.
    p.setHorizontalAnimations(true);
    p.setAnimationCount(2);
    EXPECT_EQ(p.frameWidth(), 11);
    EXPECT_EQ(p.frameOrigin(1), (Point{11, 0}));

    // A failed setSize leaves the picture empty, so the earlier 22 × 264 pixels are gone. 20000²
    // is 400 million pixels, 1.6 GB at four bytes each.
    EXPECT_FALSE(p.setSize(-1, 5));
    EXPECT_FALSE(p.setSize(20000, 20000)) << "1.6 GB of pixels is more than a picture may take";
    EXPECT_TRUE(p.empty());
    ASSERT_TRUE(p.setSize(0, 0));
    EXPECT_TRUE(p.empty());
}

TEST(PictureCombiner, FormulasOfTheThreeFunctors) {
    // Blend onto a fully transparent area: unchanged. Onto opaque with alpha 128: about half, alpha kept.
    auto target = solid(2, 1, 0x00102030);
    auto source = solid(2, 1, 0xFFFFFFFF);
    target->blendAt(0, 0, *source, 0);
    EXPECT_EQ(target->pixel(0, 0), 0x00102030u);
    target = solid(1, 1, 0xFF000000);
    source = solid(1, 1, 0x80FFFFFF);
    source->setHasAlpha(true);
    target->blendAt(0, 0, *source, 0);
    const uint32_t f = div255a(128 * 255);
    EXPECT_EQ(target->pixel(0, 0),
              0xFF000000u | div255b(255 * f) << 16 | div255a(255 * f) << 8 | div255a(255 * f));
    EXPECT_EQ(target->pixel(0, 0), 0xFF808080u);

    // Dye: the colour through the mask's alpha; the mask's colour is not read.
    target = solid(1, 1, 0xFF000000);
    // The weight is the mask's alpha 0x80 times the dye's alpha 255, divided by 255, which is 128.
    // Red becomes 255 × 128 / 255 = 0x80, the mask's colour 0x123456 is ignored, and the target
    // keeps its alpha.
    auto mask = solid(1, 1, 0x80123456);
    const uint32_t dye = 0xFFFF0000;
    PictureCombiner<PictureCombinerFunctors::DyeUsingAlphaMask>(target.get(), &dye).drawAt(0, 0, *mask, 0);
    EXPECT_EQ(target->pixel(0, 0), 0xFF800000u);

    // Copy: verbatim without alpha (alpha bytes included), "over" with it.
    target = solid(1, 1, 0xFF0000FF);
    source = solid(1, 1, 0x11AABBCC);
    target->copyAt(0, 0, *source, 0);
    EXPECT_EQ(target->pixel(0, 0), 0x11AABBCCu);
    target = solid(1, 1, 0xFF000000);
    source = solid(1, 1, 0x80FFFFFF);
    source->setHasAlpha(true);
    target->copyAt(0, 0, *source, 0);
    EXPECT_EQ(target->pixel(0, 0), 0xFF808080u);
    // With software blending on, the copy gives a different result: 255 × 128 shifted right by 8
    // is 127, and the alpha is taken from the source.
    target->setSoftwareBlend(true);
    target->setRect({0, 0, 1, 1}, 0xFF000000);
    target->copyAt(0, 0, *source, 0);
    EXPECT_EQ(target->pixel(0, 0), 0x807F7F7Fu) << "(255 x 128) >> 8, alpha taken from the source";
}

TEST(Picture, TranslucentFillAgreesWithBlendPixel) {
    // fillRect with a translucent colour is compared channel by channel with blendPixel on every
    // pixel of the middle row, allowing a difference of 1. The colours include one with alpha 1.
    for (uint32_t colour : {0x40FF8000u, 0x80123456u, 0xC0FFFFFFu, 0x01000000u}) {
        auto filled = solid(20, 3, 0xFF336699), blended = solid(20, 3, 0xFF336699);
        filled->fillRect(0, 0, 20, 3, colour);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 20; ++x)
                blended->blendPixel(x, y, colour);
        for (int x = 0; x < 20; ++x) {
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(int(filled->pixel(x, 1) >> shift & 0xFF),
                            int(blended->pixel(x, 1) >> shift & 0xFF), 1)
                    << std::hex << colour;
        }
    }
    auto p = solid(4, 4, 0xFF000000);
    p->fillRect(0, 0, 4, 4, 0x00FFFFFF);
    EXPECT_EQ(p->pixel(2, 2), 0xFF000000u) << "an invisible colour draws nothing";
    EXPECT_EQ(Picture::overPixel(0x00000000, 0x00000000), 0u);
}

TEST(Picture, ClipOriginAndScopes) {
    auto p = solid(10, 10, 0xFF000000);
    // The origin {2, 3} shifts drawing, and clips are given in the same shifted coordinates.
    p->setOrigin({2, 3});
    {
        ClipScope outer(*p, {0, 0, 4, 4});
        EXPECT_EQ(p->clip(), (Rect{0, 0, 4, 4}));
        {
            // A nested scope intersects with the outer clip: {2, 2, 20, 20} within {0, 0, 4, 4} is
            // {2, 2, 4, 4}. The large fill covers only those 2 × 2 pixels, which land at x 4 to 5
            // and y 5 to 6 after the origin.
            ClipScope inner(*p, {2, 2, 20, 20});
            EXPECT_EQ(p->clip(), (Rect{2, 2, 4, 4}));
            p->fillRect(-5, -5, 50, 50, 0xFFFFFFFF);
        }
        EXPECT_EQ(p->clip(), (Rect{0, 0, 4, 4}));
        {
            // A clip that misses the current one gives an empty Rect and stops all drawing. Each
            // ClipScope restores the clip it found, so clipping is off once the outer scope ends.
            ClipScope empty(*p, {10, 10, 12, 12});
            EXPECT_EQ(p->clip(), Rect{});
            p->fillRect(0, 0, 4, 4, 0xFF00FF00); // draws nothing
        }
    }
    EXPECT_FALSE(p->clipEnabled());
    int white = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            white += p->pixel(x, y) == 0xFFFFFFFF;
    EXPECT_EQ(white, 4);
    EXPECT_EQ(p->pixel(4, 5), 0xFFFFFFFFu) << "(2, 2) plus the origin";

    // Without a clip, drawing still stays inside the pixels.
    auto q = solid(3, 3, 0xFF000000);
    // Without a clip, drawing is cut at the picture's edges, and the line across row 1 still
    // reaches x 2.
    q->fillRect(-10, -10, 100, 100, 0xFF00FF00);
    q->drawLine(-5, 1, 50, 1, 0xFFFF0000);
    EXPECT_EQ(q->pixel(2, 1), 0xFFFF0000u);

    // The clip follows the pixels when the origin moves.
    auto r = solid(10, 10, 0);
    // The clip {1, 1, 5, 5} stays on the same pixels when the origin moves to {1, 1}, so it reads
    // back as {0, 0, 4, 4}.
    r->setClip({1, 1, 5, 5});
    r->setOrigin({1, 1});
    EXPECT_EQ(r->clip(), (Rect{0, 0, 4, 4}));
}

TEST(Picture, LinesAndFrames) {
    auto p = solid(6, 6, 0xFF000000);
    // The diagonal lights (0, 0) through (4, 4) but not its end point (5, 5).
    p->drawLine(0, 0, 5, 5, 0xFFFFFFFF);
    EXPECT_EQ(p->pixel(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(p->pixel(5, 5), 0xFF000000u) << "the end point is not drawn";
    auto f = solid(5, 4, 0xFF000000);
    // The outline of a 5 × 4 frame: 5 + 5 pixels on the top and bottom plus 2 + 2 on the sides
    // make 14, and the inside stays black.
    f->drawFrame(0, 0, 5, 4, 0xFFFFFFFF);
    int lit = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            lit += f->pixel(x, y) == 0xFFFFFFFF;
    EXPECT_EQ(lit, 14);
    EXPECT_EQ(f->pixel(2, 2), 0xFF000000u);
    auto a = solid(8, 8, 0xFF000000);
    a->drawLineAntialiased(0.0f, 0.5f, 7.0f, 3.5f, 0xFFFFFFFF);
    EXPECT_GT(a->pixel(0, 0) & 0xFF, 0u);
    EXPECT_EQ(a->pixel(0, 7), 0xFF000000u);
}

namespace {
// A 12 × 12 frame picture: 4-pixel margins, opaque border, transparent centre, plus a marked tile column.
std::unique_ptr<Picture> ninePatch() {
    // An opaque blue border around a fully transparent 4 × 4 centre at {4, 4, 8, 8}, with margins
    // of 4 on each side and both fixed flags set.
    auto p = solid(12, 12, 0xFF0000FF);
    p->setRect({4, 4, 8, 8}, 0x00000000);
    p->setHasAlpha(true);
    p->setFixedTop(4), p->setFixedBottom(4), p->setFixedLeft(4), p->setFixedRight(4);
    p->setFixedVertical(true), p->setFixedHorizontal(true);
    return p;
}
} // namespace

TEST(Picture, SegmentMasks) {
    auto p = ninePatch();
    // A fully transparent centre sets kSegmentCentre in the mask. A single pixel of alpha 1 at (5,
    // 5) clears it, and with hasAlpha off analyseSegments leaves no masks.
    p->analyseSegments();
    ASSERT_EQ(p->segmentMasks().size(), 1u);
    EXPECT_EQ(p->segmentMasks()[0], uint32_t(kSegmentCentre));
    p->setRect({5, 5, 6, 6}, 0x01000000);
    p->analyseSegments();
    EXPECT_EQ(p->segmentMasks()[0], 0u) << "one barely visible pixel makes the centre visible";
    p->setHasAlpha(false);
    p->analyseSegments();
    EXPECT_TRUE(p->segmentMasks().empty());
}

TEST(Picture, NineSegmentDrawing) {
    auto source = ninePatch();
    // The centre is green with a red first column, so each repeat of the centre shows in the
    // output.
    source->setRect({4, 4, 8, 8}, 0xFF00FF00);
    source->setRect({4, 4, 5, 8}, 0xFFFF0000); // the centre tile's first column is red
    source->analyseSegments();

    // Its own size: drawn once, unscaled.
    auto same = solid(12, 12, 0xFF000000);
    same->copyInRect({0, 0, 12, 12}, *source, 0);
    EXPECT_EQ(same->pixel(4, 4), 0xFFFF0000u);
    EXPECT_EQ(same->pixel(11, 11), 0xFF0000FFu);

    // Larger: corners kept, centre tiled every 4 columns.
    auto big = solid(30, 20, 0xFF000000);
    // In a 30-wide target the 4-pixel margins keep columns 0 to 3 and 26 to 29. The centre spans
    // columns 4 to 25 and repeats the 4-wide source centre: column 8 gives (8 - 4) % 4 = 0, which
    // is red, and column 9 gives 1, which is green.
    big->copyInRect({0, 0, 30, 20}, *source, 0);
    EXPECT_EQ(big->pixel(29, 19), 0xFF0000FFu);
    EXPECT_EQ(big->pixel(4, 10), 0xFFFF0000u);
    EXPECT_EQ(big->pixel(8, 10), 0xFFFF0000u);
    EXPECT_EQ(big->pixel(9, 10), 0xFF00FF00u);
    EXPECT_EQ(big->pixel(26, 10), 0xFF0000FFu) << "the right edge band";

    // A clip cutting the area's left part: the pattern stays anchored to the unclipped area.
    auto clipped = solid(30, 20, 0xFF000000);
    const Rect clip{7, 0, 30, 20};
    // With a clip starting at 7, the repeats still count from column 4, so column 7 gives (7 - 4)
    // % 4 = 3, which is green, column 8 is red, and columns left of 7 keep their black.
    clipped->copyInRect({0, 0, 30, 20}, *source, 0, &clip);
    EXPECT_EQ(clipped->pixel(7, 10), 0xFF00FF00u);
    EXPECT_EQ(clipped->pixel(8, 10), 0xFFFF0000u);
    EXPECT_EQ(clipped->pixel(6, 10), 0xFF000000u);
    // Every pixel of the tiled centre, clipped or not, on rows of each kind of the centre.
    for (int y : {4, 10, 15})
        for (int x = 4; x < 26; ++x) {
            const uint32_t want = (x - 4) % 4 == 0 ? 0xFFFF0000u : 0xFF00FF00u;
            ASSERT_EQ(big->pixel(x, y), want) << x << "," << y;
            ASSERT_EQ(clipped->pixel(x, y), x < 7 ? 0xFF000000u : want) << x << "," << y;
        }

    // Margins that leave no centre: nothing at all, corners included.
    auto noCentre = ninePatch();
    // Margins of 6 + 6 equal the source's width of 12, which leaves no centre, so nothing is
    // drawn.
    noCentre->setFixedLeft(6), noCentre->setFixedRight(6);
    auto t = solid(30, 20, 0xFF000000);
    t->copyInRect({0, 0, 30, 20}, *noCentre, 0);
    EXPECT_EQ(t->pixel(0, 0), 0xFF000000u);

    // Margins from a stylesheet that point outside the picture draw nothing and read nothing outside.
    auto bad = ninePatch();
    // A negative margin also makes the drawing skip the source entirely.
    bad->setFixedLeft(-5);
    t->copyInRect({0, 0, 30, 20}, *bad, 0);
    EXPECT_EQ(t->pixel(0, 0), 0xFF000000u);
}

TEST(PictureCombiner, SourceAreasAndFrames) {
    auto strip = std::make_unique<Picture>();
    // A 2 × 6 strip of three 2-row frames whose blue channels are 1, 2 and 3.
    strip->setSize(2, 6);
    for (int i = 0; i < 3; ++i)
        strip->setRect({0, 2 * i, 2, 2 * i + 2}, 0xFF000000u | uint32_t(i + 1));
    strip->setAnimationCount(3);
    auto t = solid(2, 2, 0);
    t->copyAt(0, 0, *strip, 1);
    EXPECT_EQ(t->pixel(1, 1), 0xFF000002u);
    t->copyAt(0, 0, *strip, 7);
    EXPECT_EQ(t->pixel(1, 1), 0xFF000003u) << "beyond the last frame: the last";
    // With an animation count of 0 the whole strip is the source. An area starting at x 2, the
    // width, gives nothing. {1, 0, 50, 50} is limited to the source, so (0, 0) receives source
    // pixel (1, 0), which has colour 1.
    strip->setAnimationCount(0);
    const Rect outside{2, 0, 4, 2};
    t->setRect({0, 0, 2, 2}, 0);
    t->copyAt(0, 0, *strip, 0, &outside);
    EXPECT_EQ(t->pixel(0, 0), 0u) << "a source area starting at the width draws nothing";
    const Rect tooWide{1, 0, 50, 50};
    t->copyAt(0, 0, *strip, 0, &tooWide);
    EXPECT_EQ(t->pixel(0, 0), 0xFF000001u) << "read only inside the source";
}

TEST(Picture, Scaling) {
    auto p = solid(22, 264, 0xFF102030);
    p->setFixedTop(5);
    p->setFixedVertical(true);
    p->setAnimationCount(12);
    // Doubling 22 × 264 gives 44 × 528, fixedTop 5 becomes 10, the frame count stays 12, and the
    // scaled copy has no segment masks.
    auto doubled = p->createScaled(2.0f, true);
    EXPECT_EQ(doubled->width(), 44);
    EXPECT_EQ(doubled->height(), 528);
    EXPECT_EQ(doubled->fixedTop(), 10);
    EXPECT_EQ(doubled->animationCount(), 12);
    EXPECT_TRUE(doubled->segmentMasks().empty());
    EXPECT_EQ(p->createScaled(1.5f, true)->fixedTop(), 8) << "7.5 rounds away from zero";

    auto two = std::make_unique<Picture>();
    two->setSize(2, 1);
    two->row(0)[0] = 0xFF000000;
    two->row(0)[1] = 0xFFFFFFFF;
    // Nearest-neighbour scaling doubles each pixel, so columns 0 and 1 are black and 2 and 3
    // white. Linear scaling keeps the end pixels and puts a grey between them, expected in the
    // range 40 to 90.
    auto nearest = two->createScaled(2.0f, true);
    EXPECT_EQ(nearest->pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(nearest->pixel(2, 0), 0xFFFFFFFFu);
    auto linear = two->createScaled(2.0f, false);
    EXPECT_EQ(linear->pixel(0, 0), 0xFF000000u) << "borders replicated";
    EXPECT_EQ(linear->pixel(3, 0), 0xFFFFFFFFu);
    const uint32_t mid = linear->pixel(1, 0) & 0xFF;
    EXPECT_GT(mid, 40u);
    EXPECT_LT(mid, 90u);
    // A factor of 0 gives an empty picture.
    EXPECT_TRUE(p->createScaled(0.0f, true)->empty());
}

namespace {
// The formulas as written, one pixel at a time, to hold the row code (vectorised) to them.
uint32_t blendReference(uint32_t s, uint32_t d) {
    // The weight is source alpha times destination alpha over 255, and the destination keeps its
    // alpha. Red uses div255b while green and blue use div255a.
    const uint32_t f = div255a((s >> 24) * (d >> 24)), g = 255 - f;
    const uint32_t b = div255a((d & 0xFF) * g + (s & 0xFF) * f);
    const uint32_t gr = div255a((d >> 8 & 0xFF) * g + (s >> 8 & 0xFF) * f);
    const uint32_t r = div255b((d >> 16 & 0xFF) * g + (s >> 16 & 0xFF) * f);
    return (d & 0xFF000000u) | r << 16 | gr << 8 | b;
}
uint32_t overReference(uint32_t s, uint32_t d) {
    // The destination weight is wd = (255 - sa) × da / 255, and the output alpha is sa + wd. For
    // 0x80FFFFFF over 0xFF000000, wd is 127, the alpha is 255, and each channel is 255 × 128 / 255
    // = 128.
    const uint32_t sa = s >> 24, da = d >> 24, wd = div255a((255 - sa) * da);
    uint32_t out = (sa + wd) << 24;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= div255a((s >> shift & 0xFF) * sa + (d >> shift & 0xFF) * wd) << shift;
    return out;
}
uint32_t dyeReference(uint32_t colour, uint32_t mask, uint32_t d) {
    // The weight is the mask's alpha times the colour's alpha over 255; the mask's colour channels
    // are not read.
    const uint32_t w = div255a((mask >> 24) * (colour >> 24)), v = 255 - w;
    const uint32_t b = div255a((d & 0xFF) * v + (colour & 0xFF) * w);
    const uint32_t g = div255a((d >> 8 & 0xFF) * v + (colour >> 8 & 0xFF) * w);
    const uint32_t r = div255b((d >> 16 & 0xFF) * v + (colour >> 16 & 0xFF) * w);
    return (d & 0xFF000000u) | r << 16 | g << 8 | b;
}
} // namespace

TEST(PictureCombiner, TheVectorDivisionIsTheRoundingOne) {
    // The vector code divides by 255 as ((x + 1) × 257) >> 16: the same as div255a for every sum it meets.
    for (uint32_t x = 0; x <= 65534; ++x)
        ASSERT_EQ(div255a(x), ((x + 1) * 257) >> 16) << x;
    // The two divisions agree on every product of two bytes, so the choice between them does not
    // change these results.
    for (uint32_t x = 0; x <= 255 * 255; ++x)
        ASSERT_EQ(div255a(x), div255b(x)) << x;
}

TEST(PictureCombiner, EveryKindOfRowCodeFollowsTheFormulasExactly) {
    uint32_t seed = 12345;
    // A fixed seed gives the same pixels on every run, so any failure can be repeated.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Random pixels with some opaque and invisible ones, then runs of each (the eight-pixel shortcuts):
    // opaque over anything, invisible over opaque, anything over invisible.
    constexpr int n = 1027;
    std::vector<uint32_t> s(n), d(n);
    for (int i = 0; i < n; ++i) {
        s[size_t(i)] = next();
        d[size_t(i)] = next();
        // Every 7th source pixel is made opaque and every 11th invisible, and every 5th
        // destination pixel opaque. At multiples of 77 the second rule applies last, so the source
        // ends invisible.
        if (i % 7 == 0) s[size_t(i)] |= 0xFF000000u;
        if (i % 11 == 0) s[size_t(i)] &= 0x00FFFFFFu;
        if (i % 5 == 0) d[size_t(i)] |= 0xFF000000u;
        // From pixel 512 on, 16-pixel runs are chosen by i / 16 % 8: for i = 528 that is 33 % 8 =
        // 1, an opaque source. Runs 0 and 5 to 7 stay random.
        const int run = i / 16 % 8;
        if (i >= 512 && run == 1) s[size_t(i)] |= 0xFF000000u;
        if (i >= 512 && run == 2) s[size_t(i)] &= 0x00FFFFFFu, d[size_t(i)] |= 0xFF000000u;
        if (i >= 512 && run == 3) d[size_t(i)] &= 0x00FFFFFFu;
        if (i >= 512 && run == 4) s[size_t(i)] |= 0xFF000000u, d[size_t(i)] |= 0xFF000000u;
    }
    const uint32_t dye = 0xC0406080;
    int kinds = 0;
    for (auto kind : {PictureRows::Kernels::Plain, PictureRows::Kernels::Sse2, PictureRows::Kernels::Avx2}) {
        const PictureRows::RowFunctions* f = PictureRows::rowFunctions(kind);
        // rowFunctions returns null for a kernel that is not available, and that kernel is
        // skipped.
        if (!f) continue;
        ++kinds;
        // Whole rows and every short length (a tail of each size), each at an odd offset; the pixel past
        // the row must stay as it was.
        for (int len : {n - 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17}) {
            // The whole row uses n - 1 pixels from 0, which leaves the last pixel as a guard.
            // Short rows start at 3 + 31 × len, so a length of 17 covers 530 to 546, well inside
            // the buffer.
            const int at = len == n - 1 ? 0 : 3 + 31 * len;
            auto blended = d, overed = d, dyed = d, filled = d;
            f->blend(blended.data() + at, s.data() + at, len);
            f->over(overed.data() + at, s.data() + at, len);
            f->dye(dyed.data() + at, s.data() + at, len, dye);
            f->fill(filled.data() + at, len, dye);
            for (int i = 0; i < n; ++i) {
                const size_t k = size_t(i);
                const bool in = i >= at && i < at + len;
                ASSERT_EQ(blended[k], in ? blendReference(s[k], d[k]) : d[k])
                    << int(kind) << " " << len << " " << i;
                ASSERT_EQ(overed[k], in ? overReference(s[k], d[k]) : d[k])
                    << int(kind) << " " << len << " " << i;
                ASSERT_EQ(dyed[k], in ? dyeReference(dye, s[k], d[k]) : d[k])
                    << int(kind) << " " << len << " " << i;
                // fill writes the colour word as given, alpha included.
                ASSERT_EQ(filled[k], in ? dye : d[k]) << int(kind) << " " << len << " " << i;
            }
        }
        // An invisible dye colour changes nothing.
        auto dyed = d;
        // A dye colour with alpha 0 gives a weight of 0, so every pixel must stay as it was.
        f->dye(dyed.data(), s.data(), n, 0x00FFFFFF);
        EXPECT_EQ(dyed, d);
    }
#if defined(__x86_64__)
    // SSE2 is part of every x86-64 processor, so at least the plain and SSE2 kernels run there.
    EXPECT_GE(kinds, 2) << "every x86-64 processor has SSE2";
#endif
    EXPECT_NE(PictureRows::rowFunctions(PictureRows::Kernels::Plain), nullptr);
}
