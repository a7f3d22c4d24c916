/*
 * Checks how a ManagerContainer turns a picture name into a LazyPicture, which loads a picture per
 * scale factor on its first lookup, takes the "@2x" file where one exists or scales the plain one,
 * and keeps what it loaded. The fixture writes a small skin folder into a temporary directory
 * before it builds the container, so the container finds the files through the skin search that
 * SetUp switches on and TearDown switches off. Measuring is checked with counting loader and
 * measurer callbacks, and the last test checks Picture::readPngSize alone on PNG headers whose
 * size fields are rewritten.
 */
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"
#include "weft/core/ManagerContainer.h"

#include <gtest/gtest.h>

#include <fstream>

using Weft::ManagerContainer;

namespace {
// TempDir::write takes the file's contents as a string, so the fixture bytes are copied into one
// byte for byte.
std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A skin folder with the pictures these tests ask for.
class LazyPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManagerContainer::setSkinSearch(true);
        // Both files hold 32-bit top-down TGA data under .png names, and the lookups below expect
        // them to load. The 1.0 file is 20 pixels wide and the @2x one 40, so a width tells which
        // file was read.
        const auto one = Fixtures::tga(2, 20, 20, 32, true, std::vector<uint8_t>(20 * 20 * 4, 0x80));
        const auto two = Fixtures::tga(2, 40, 40, 32, true, std::vector<uint8_t>(40 * 40 * 4, 0xFF));
        exe.write("skin/pictures/Bg_Inner_FU.png", bytes(one));
        exe.write("skin/pictures/Bg_Inner_FU@2x.png", bytes(two));
        exe.write("skin/pictures/Plain.png", bytes(one));
        // Text that no decoder accepts, for the failure cases.
        exe.write("skin/pictures/Broken.png", "not a picture");
        container =
            std::make_unique<ManagerContainer>(module, ManagerContainer::Locations{exe.path(), cwd.path()});
        // fixedTop 5 with its flag set gives scaled values that can be checked: 5 at factor 2 is
        // 10, and at 1.5 it is 7.5, which becomes 8.
        props.setFixedTop(5);
        props.setFixedVertical(true);
    }
    // Skin search is a static switch, so it is switched off again to keep it out of later tests.
    void TearDown() override { ManagerContainer::setSkinSearch(false); }

    TempDir exe, cwd;
    GP::ResourceModule module; // the container keeps a reference: it lives as long as the container
    std::unique_ptr<ManagerContainer> container;
    UIA::PictureProperties props;
};
} // namespace

TEST_F(LazyPictureTest, ScaledVariantsAndEnlargement) {
    auto lazy = container->createLazyPicture("Bg_Inner_FU.png", props);
    ASSERT_TRUE(lazy.isSet());
    const UIA::Picture* two = lazy.lookup(2.0f);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->width(), 40) << "the @2x resource";
    EXPECT_EQ(two->fixedTop(), 10);
    EXPECT_EQ(lazy.lookup(1.5f)->fixedTop(), 8) << "7.5 rounds away from zero";
    // The same pointer on a second lookup shows that the picture for a factor is kept, not loaded
    // again.
    EXPECT_EQ(lazy.lookup(2.0f), two) << "asked twice, loaded once";

    auto plain = container->createLazyPicture("Plain.png", props);
    const UIA::Picture* doubled = plain.lookup(2.0f);
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->width(), 40) << "no @2x: the 1.0 picture doubled";
    EXPECT_EQ(doubled->fixedTop(), 10);
    EXPECT_TRUE(doubled->segmentMasks().empty());

    // Two lazies of the same name and properties share the one loaded picture.
    const size_t before = container->cachedPictureCount();
    auto again = container->createLazyPicture("Plain.png", props);
    EXPECT_EQ(again.lookup(1.0f), plain.lookup(1.0f));
    EXPECT_EQ(container->cachedPictureCount(), before);
}

TEST_F(LazyPictureTest, MissingBrokenAndUnset) {
    EXPECT_EQ(container->createLazyPicture("Missing.png", props).lookup(1.0f), nullptr);
    EXPECT_EQ(container->createLazyPicture("Broken.png", props).lookup(2.0f), nullptr);
    UIA::LazyPicture unset = container->createLazyPicture("", props);
    EXPECT_FALSE(unset.isSet());
    EXPECT_EQ(unset.lookup(1.0f), nullptr);
    // "@2x" goes before the extension of the last path component only: the dot in the folder "b.c"
    // or "a.b" is not taken as one, and a name with no extension gets "@2x" at its end.
    EXPECT_EQ(ManagerContainer::scaledName("a/b.c/Bg.png"), "a/b.c/Bg@2x.png");
    EXPECT_EQ(ManagerContainer::scaledName("a.b/Bg"), "a.b/Bg@2x");
}

TEST_F(LazyPictureTest, MeasuredWithoutDecodingWhereTheMeasurerCanTell) {
    int loads = 0, measures = 0;
    // Builds a LazyPicture from a loader and a measurer that count their calls, and the measurer
    // answers with told.
    const auto lazyTelling = [&](std::optional<UIA::LazyPicture::Measure> told) {
        return UIA::LazyPicture(
            [&](float factor) {
                ++loads;
                return container->loadPicture("Bg_Inner_FU.png", props, factor);
            },
            [&measures, told](float) {
                ++measures;
                return told;
            });
    };
    // told differs from the decoded 20 × 20 picture, so each result shows whether the measurer or
    // the picture answered it.
    const UIA::LazyPicture::Measure told{7, 3, 1}, decoded{20, 20, UIA::PictureProperties::kFixedVertical};
    auto lazy = lazyTelling(told);
    EXPECT_EQ(lazy.measure(1.0f), told);
    EXPECT_EQ(lazy.measure(1.0f), told);
    EXPECT_EQ(loads, 0) << "nothing decoded for a measure";
    EXPECT_EQ(measures, 1) << "the header read once, however often styles are applied";
    // After a lookup the lazy holds a picture, and measure answers from that picture, not from
    // told.
    ASSERT_NE(lazy.lookup(1.0f), nullptr);
    EXPECT_EQ(lazy.measure(1.0f), decoded) << "a picture held is its own measure";

    auto untold = lazyTelling(std::nullopt);
    // The measurer answers nullopt, so measure decodes the picture. loads reaches 2: one from the
    // lookup on the first lazy and one here.
    EXPECT_EQ(untold.measure(1.0f), decoded) << "what the measurer cannot tell, the picture does";
    EXPECT_EQ(loads, 2);

    // A skin's pictures are decoded to be measured: one that does not decode is not measured by its header.
    EXPECT_FALSE(container->measurePicture("Bg_Inner_FU.png", props, 1.0f));
    EXPECT_FALSE(container->createLazyPicture("Broken.png", props).measure(1.0f));
}

// withSize writes w big-endian into bytes 16 to 19 and h into bytes 20 to 23 of a valid one-pixel
// PNG. "cut short" keeps 20 bytes, which ends before the height, and on every failing case w and h
// must stay 0.
TEST(PictureHeader, APngSaysItsSizeWithinTheDecodersLimits) {
    const std::vector<uint8_t> good = Fixtures::png({1, 1, 6, 8, {1, 2, 3, 4}, {}, {}, false});
    const auto withSize = [&](uint32_t w, uint32_t h) {
        auto b = good;
        for (int i = 0; i < 4; ++i) {
            b[size_t(16 + i)] = uint8_t(w >> (24 - 8 * i));
            b[size_t(20 + i)] = uint8_t(h >> (24 - 8 * i));
        }
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int32_t w, h;
    } cases[] = {
        {"a PNG", good, true, 1, 1},
        {"the largest side", withSize(0x7FFF, 1), true, 0x7FFF, 1},
        {"a side too long", withSize(0x8000, 1), false, 0, 0},
        {"no pixels", withSize(0, 5), false, 0, 0},
        {"beyond the pixel budget", withSize(0x7FFF, 0x7FFF), false, 0, 0},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20), false, 0, 0},
        {"a TGA", Fixtures::tga(2, 4, 4, 32, true, std::vector<uint8_t>(64, 0xFF)), false, 0, 0},
    };
    for (const auto& c : cases) {
        GP::MemoryStorage view;
        view.openView(c.bytes.data(), uint32_t(c.bytes.size()));
        GP::Stream s(&view);
        int32_t w = 0, h = 0;
        EXPECT_EQ(UIA::Picture::readPngSize(s, w, h), c.ok) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}
