#include "app/SkinChecker.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
std::string bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}
std::string typeface() {
    std::ifstream in("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(SkinChecker, ReportsEachProblemWithFileAndLine) {
    TempDir skin;
    skin.write("stylesheets/FirmwareUpdaterStyles.txt",
               "A { image: url(\"Good.png\"); font-name: url(\"plinth.ttf\") }\n"
               "B { image: url(\"Missing.png\") }\n"
               "C { image: url(\"Broken.png\"); font-name: url(\"nofont.ttf\") }\n"
               "D { v: rgb(1, 2) }\n"
               "E { animations: 1.5; image: url(\"Good.png\") }\n");
    skin.write("pictures/Good.png", bytes(Fixtures::tga(2, 2, 2, 24, true, std::vector<uint8_t>(12, 9))));
    skin.write("pictures/Broken.png", "no picture");
    skin.write("pictures/Broken@2x.png", "no picture either");
    skin.write("fonts/plinth.ttf", typeface());
    const std::string sheet = (skin.path() / "stylesheets/FirmwareUpdaterStyles.txt").string();
    const auto problems = checkSkin(skin.path().string());
    const std::vector<std::string> expected = {
        sheet + ":4: PARSER ERROR at line 4: invalid color declaration",
        sheet + ":2: missing picture Missing.png",
        sheet + ":3: picture Broken.png cannot be decoded",
        sheet + ":3: picture Broken@2x.png cannot be decoded",
        sheet + ":3: missing font nofont.ttf",
        sheet + ":5: property animations has a value of the wrong type",
    };
    EXPECT_EQ(problems, expected);
}

TEST(SkinChecker, AGoodSkinAndAMissingOne) {
    TempDir skin;
    skin.write("stylesheets/FirmwareUpdaterStyles.txt", "A { image: url(\"Good.png\") }\n");
    skin.write("pictures/Good.png", bytes(Fixtures::tga(2, 2, 2, 24, true, std::vector<uint8_t>(12, 9))));
    EXPECT_TRUE(checkSkin(skin.path().string()).empty());
    TempDir empty;
    const auto problems = checkSkin(empty.path().string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("the stylesheet is missing"), std::string::npos);
    EXPECT_EQ(checkSkin("/no/such/folder"), std::vector<std::string>{"/no/such/folder: not a folder"});
}
