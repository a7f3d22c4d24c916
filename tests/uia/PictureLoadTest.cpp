/*
 * Feeds Picture::load small PNG, TGA and JPEG files built by the fixtures, and checks the decoded
 * pixels, read back as 0xAARRGGBB words, along with the hasAlpha flag. Further cases check that
 * truncated, malformed and oversized files fail, that oversized ones are refused from their
 * headers, and that loading starts at the stream's current position.
 */
#include "tests/uia/PictureFixtures.h"

#include <gtest/gtest.h>

using Fixtures::load;

TEST(PictureLoad, PngColourTypesAndAlpha) {
    struct Case {
        const char* what;
        Fixtures::PngLayout layout;
        uint32_t firstPixel;
        bool hasAlpha;
    };
    // RGBA 10, 20, 30, 40 comes back as 0x28 alpha and 0x0A, 0x14, 0x1E. hasAlpha is set only when
    // a pixel is not opaque, so "RGBA all opaque" has none. 16-bit channels keep their high bytes
    // 0x12, 0x56, 0x9A, and palette index 0 gives entry 1, 2, 3 with alpha 0.
    const std::vector<Case> cases = {
        {"RGBA", {2, 1, 6, 8, {10, 20, 30, 40, 1, 2, 3, 255}, {}, {}, false}, 0x280A141Eu, true},
        {"RGBA all opaque", {1, 1, 6, 8, {10, 20, 30, 255}, {}, {}, false}, 0xFF0A141Eu, false},
        {"RGB", {1, 1, 2, 8, {10, 20, 30}, {}, {}, false}, 0xFF0A141Eu, false},
        {"grey", {1, 1, 0, 8, {77}, {}, {}, false}, 0xFF4D4D4Du, false},
        {"grey with tRNS", {2, 1, 0, 8, {0, 9}, {}, {}, true}, 0x00000000u, false},
        {"grey + alpha", {1, 1, 4, 8, {77, 128}, {}, {}, false}, 0x804D4D4Du, true},
        {"palette with one transparent entry",
         {2, 1, 3, 8, {0, 1}, {1, 2, 3, 4, 5, 6}, {0}, false},
         0x00010203u,
         true},
        {"RGB 16 bits",
         {1, 1, 2, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}, false},
         0xFF12569Au,
         false},
    };
    for (const auto& c : cases) {
        const auto r = load(Fixtures::png(c.layout));
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.picture->width(), c.layout.width) << c.what;
        EXPECT_EQ(r.picture->pixel(0, 0), c.firstPixel) << c.what;
        EXPECT_EQ(r.picture->hasAlpha(), c.hasAlpha) << c.what;
    }
}

TEST(PictureLoad, Tga) {
    // 16 bits: 0 is transparent, 0x7FFF nearly white; bottom-up rows are turned upright.
    const auto t16 = Fixtures::tga(2, 2, 1, 16, true, {0x00, 0x00, 0xFF, 0x7F});
    // The pixel bytes are little-endian, so FF 7F is 0x7FFF, and each of its 5-bit channels of 31
    // is expected as 0xF8, which is 31 × 8.
    auto r = load(t16);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture->pixel(0, 0), 0x00000000u);
    EXPECT_EQ(r.picture->pixel(1, 0), 0xFFF8F8F8u);
    EXPECT_TRUE(r.picture->hasAlpha());

    // TGA pixels are stored blue, green, red. In a bottom-up file the second row, 4, 5, 6, is the
    // top row, which gives 0xFF060504.
    const auto bottomUp = Fixtures::tga(2, 1, 2, 24, false, {1, 2, 3, 4, 5, 6});
    r = load(bottomUp);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture->pixel(0, 0), 0xFF060504u) << "the last row of the file is the top";
    EXPECT_FALSE(r.picture->hasAlpha());

    // Run-length 32 bits: a repeat packet that would run past the last pixel is cut there.
    const auto rle =
        Fixtures::tga(10, 3, 1, 32, true, {0x81, 1, 2, 3, 0x80, 0x00, 9, 9, 9, 9, 0x85, 7, 7, 7, 7});
    r = load(rle);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture->pixel(0, 0), 0x80030201u);
    EXPECT_EQ(r.picture->pixel(2, 0), 0x09090909u);
    EXPECT_TRUE(r.picture->hasAlpha());
    // Run-length 24 bits.
    r = load(Fixtures::tga(10, 4, 1, 24, true, {0x83, 1, 2, 3}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture->pixel(3, 0), 0xFF030201u);

    EXPECT_FALSE(load(Fixtures::tga(1, 2, 1, 24, true, std::vector<uint8_t>(6))).ok) << "colour-mapped";
    // A 2 × 2 24-bit image needs 12 body bytes, and only 5 are given.
    EXPECT_FALSE(load(Fixtures::tga(2, 2, 2, 24, true, std::vector<uint8_t>(5))).ok) << "truncated";
    EXPECT_FALSE(load(Fixtures::tga(10, 4, 1, 32, true, {0x83, 1, 2})).ok) << "a packet cut short";
    // 65535 × 65535 pixels at four bytes each is about 16 GB, and the body is empty, so the size
    // alone must cause the refusal.
    EXPECT_FALSE(load(Fixtures::tga(2, 0xFFFF, 0xFFFF, 32, true, {})).ok) << "16 GB of pixels";
}

TEST(PictureLoad, TgaColourMapAheadOfTrueColourPixels) {
    // Eight entries of each size, unused by 24-bit pixels: 15 and 16 bits take two bytes, 24 three, 32 four
    // (eight 15-bit entries are 16 bytes, not 15).
    for (const int mapBits : {15, 16, 24, 32}) {
        // Entries round up to whole bytes: (15 + 7) / 8 = 2 and (24 + 7) / 8 = 3. The pixels begin
        // only after 8 × entryBytes bytes of 0xEE, which the decoder must skip.
        const int entryBytes = (mapBits + 7) / 8;
        std::vector<uint8_t> body(size_t(8 * entryBytes), 0xEE);
        const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6};
        body.insert(body.end(), pixels.begin(), pixels.end());
        auto bytes = Fixtures::tga(2, 2, 1, 24, true, body);
        // The header from tga() has no colour map; these bytes add one after it is built.
        bytes[1] = 1;                // a colour map
        bytes[5] = 8;                // of eight entries
        bytes[7] = uint8_t(mapBits); // of this size
        const auto r = load(bytes);
        ASSERT_TRUE(r.ok) << mapBits;
        EXPECT_EQ(r.picture->pixel(0, 0), 0xFF030201u) << mapBits;
        EXPECT_EQ(r.picture->pixel(1, 0), 0xFF060504u) << mapBits;
    }
}

TEST(PictureLoad, TgaEachCornerOfOrigin) {
    // Pixels 1 to 4 in file order; where each lands depends on the descriptor's origin bits.
    const std::vector<uint8_t> body{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    struct Case {
        uint8_t descriptor;
        uint8_t topLeft, topRight, bottomLeft, bottomRight;
    };
    // Descriptor bit 0x20 means rows run top to bottom and 0x10 means columns run right to left.
    // So 0x10 alone puts the first file pixel at the bottom right.
    const Case cases[] = {
        {0x20, 1, 2, 3, 4}, // top left
        {0x30, 2, 1, 4, 3}, // top right
        {0x00, 3, 4, 1, 2}, // bottom left
        {0x10, 4, 3, 2, 1}, // bottom right
    };
    for (const auto& c : cases) {
        auto bytes = Fixtures::tga(2, 2, 2, 24, false, body);
        bytes[17] = c.descriptor;
        const auto r = load(bytes);
        ASSERT_TRUE(r.ok);
        // Makes an opaque pixel with all three channels equal to v, matching the equal bytes of
        // each body pixel.
        const auto grey = [](uint8_t v) { return 0xFF000000u | v << 16 | v << 8 | v; };
        EXPECT_EQ(r.picture->pixel(0, 0), grey(c.topLeft)) << int(c.descriptor);
        EXPECT_EQ(r.picture->pixel(1, 0), grey(c.topRight)) << int(c.descriptor);
        EXPECT_EQ(r.picture->pixel(0, 1), grey(c.bottomLeft)) << int(c.descriptor);
        EXPECT_EQ(r.picture->pixel(1, 1), grey(c.bottomRight)) << int(c.descriptor);
    }
}

TEST(PictureLoad, AJpegClaimingTooManyPixelsIsRefusedFromItsHeader) {
    const std::vector<uint8_t> grey(8 * 8 * 3, 0x80);
    auto bytes = Fixtures::jpeg(8, 8, grey, false);
    // The frame header (SOF0 or SOF2): height and width follow the length and the precision.
    size_t sof = 0;
    // The bound i + 9 < size keeps bytes up to sof + 8 in range. The file starts with the FF D8
    // marker, so a result of 0 means no frame header was found.
    for (size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    // The height goes in bytes 5 and 6 and the width in 7 and 8, big-endian. 12000² is 144 million
    // pixels, or 576 MB at four bytes each, and 9000² is 81 million, or 324 MB, so both exceed 256
    // MB.
    for (const uint16_t side : {12000, 9000}) {
        bytes[sof + 5] = uint8_t(side >> 8), bytes[sof + 6] = uint8_t(side);
        bytes[sof + 7] = uint8_t(side >> 8), bytes[sof + 8] = uint8_t(side);
        EXPECT_FALSE(load(bytes).ok) << side << " x " << side << ": past the 256 MB rule";
    }
}

TEST(PictureLoad, JpegWithAndWithoutColourManagement) {
    std::vector<uint8_t> grey(8 * 8 * 3, 128);
    const auto ycc = load(Fixtures::jpeg(8, 8, grey, false, Fixtures::srgbProfile()));
    ASSERT_TRUE(ycc.ok) << "YCbCr: the profile is not used";
    // Lossy coding and the YCbCr to RGB conversion let grey 128 drift, hence the tolerance of 3.
    EXPECT_NEAR(int(ycc.picture->pixel(3, 3) & 0xFF), 128, 3);
    EXPECT_EQ(ycc.picture->pixel(3, 3) >> 24, 0xFFu);
    EXPECT_FALSE(ycc.picture->hasAlpha());

    // A chunk size of 100 splits the profile over several APP2 markers, which the decoder must
    // join in order.
    const auto rgb = load(Fixtures::jpeg(8, 8, grey, true, Fixtures::srgbProfile(), 100));
    ASSERT_TRUE(rgb.ok) << "RGB with an sRGB profile in several chunks";
    EXPECT_NEAR(int(rgb.picture->pixel(3, 3) & 0xFF), 128, 3);

    EXPECT_FALSE(load(Fixtures::jpeg(8, 8, grey, true, Fixtures::cmykProfile())).ok)
        << "an RGB JPEG whose profile is a CMYK one";
    auto broken = Fixtures::srgbProfile();
    // The first 40 bytes of a valid profile, which Little CMS cannot open.
    broken.resize(40);
    EXPECT_FALSE(load(Fixtures::jpeg(8, 8, grey, true, broken)).ok) << "a profile that cannot be opened";

    auto cut = Fixtures::jpeg(8, 8, grey, false);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(load(cut).ok) << "a short read";
}

TEST(PictureLoad, GarbageAndLies) {
    // The cases are: nothing; three bytes; 100 equal bytes; the PNG signature and the first
    // chunk's length with nothing after; and the JPEG start marker plus one byte. The size printed
    // on failure tells them apart.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {1, 2, 3},
        std::vector<uint8_t>(100, 0x41),
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13},
        {0xFF, 0xD8, 0xFF},
    };
    for (const auto& bytes : cases)
        EXPECT_FALSE(load(bytes).ok) << bytes.size();

    // A PNG whose header claims 30000 × 30000: refused, not allocated.
    Fixtures::PngLayout huge{1, 1, 6, 8, {1, 2, 3, 4}, {}, {}, false};
    auto png = Fixtures::png(huge);
    png[16 + 2] = 0x75, png[16 + 3] = 0x30; // width 30000
    png[20 + 2] = 0x75, png[20 + 3] = 0x30; // height 30000 (the header's CRC is now wrong as well)
    EXPECT_FALSE(load(png).ok);

    // Every decoder starts from the same position.
    const auto good = Fixtures::tga(2, 1, 1, 24, true, {1, 2, 3});
    // Two bytes of 0xAA come before a valid TGA and the stream is moved past them, so load must
    // read from the current position, not from offset 0.
    std::vector<uint8_t> prefixed(good.size() + 2, 0xAA);
    std::copy(good.begin(), good.end(), prefixed.begin() + 2);
    GP::MemoryStorage m;
    m.openView(prefixed.data(), uint32_t(prefixed.size()));
    GP::Stream s(&m);
    s.seek(2, GP::IStorage::kFromStart);
    UIA::Picture p;
    EXPECT_TRUE(p.load(s, true));
    EXPECT_EQ(p.pixel(0, 0), 0xFF030201u);
}
