/*
 * Tests how ManagerContainer chooses where resources come from: a "skin" folder beside the
 * executable, else one in the current directory, else the built-in resource module. The module
 * here is a small table of three entries, and two temporary directories stand in for the
 * executable's folder and the working directory. SetUp turns the process-wide skin search on and
 * TearDown turns it off, so no test's setting carries into the next. Every debug line goes into
 * diagnostics, which lets tests check exactly which misses were reported.
 */
#include "weft/core/ManagerContainer.h"
#include "gp/src/common/DebugOutput.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Weft::ManagerContainer;

namespace {

// The sizes drop the terminating NUL, so "built-in header" serves 15 bytes and readAll compares
// equal to the plain literal.
const unsigned char kBuiltInHeader[] = "built-in header";
const unsigned char kBuiltInSheet[] = "built-in sheet";
const unsigned char kNested[] = "nested";
// The names are stored in upper case; the tests look them up in mixed case, so a match here shows
// that lookup ignores case.
const GP::ResourceEntry kEntries[] = {
    {"PICTURE", "BG_HEADER_FU.PNG", kBuiltInHeader, sizeof kBuiltInHeader - 1},
    {"STYLESHEET", "FIRMWAREUPDATERSTYLES.TXT", kBuiltInSheet, sizeof kBuiltInSheet - 1},
    {"PICTURE", "SUB/NESTED.PNG", kNested, sizeof kNested - 1},
};
const GP::ResourceModule kModule(kEntries);

// One read of at most 256 bytes, trimmed to the count returned, is enough for these short
// contents; a null stream is not guarded against.
std::string readAll(const std::shared_ptr<GP::Stream>& s) {
    std::string out(256, '\0');
    out.resize(s->read(out.data(), uint32_t(out.size())));
    return out;
}

class ManagerContainerTest : public ::testing::Test {
protected:
    void SetUp() override { ManagerContainer::setSkinSearch(true); }
    void TearDown() override { ManagerContainer::setSkinSearch(false); }

    TempDir exeDir, cwd;
    std::vector<std::string> diagnostics;
    // The sink lives as long as the fixture, so each test sees only its own lines.
    GP::ScopedDebugSink sink{[this](std::string_view l) { diagnostics.emplace_back(l); }};
};

} // namespace

// With no skin folder in either directory the built-in module serves, and skinNotFound reports
// that a search was made.
TEST_F(ManagerContainerTest, WithoutSkinFolderTheResourcesServe) {
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    auto s = c.getResourceStream("Bg_Header_FU.png", Weft::kPictures, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(readAll(s), "built-in header");
    EXPECT_EQ(c.sourceMode(), ManagerContainer::kExecutableResources);
    EXPECT_TRUE(c.skinNotFound());
    EXPECT_TRUE(c.getResourceStream("sub/nested.png", Weft::kPictures, true)) << "names with / are unchanged";
    // The third argument false suppresses the container's own report, which is why only one
    // diagnostic line is expected.
    EXPECT_FALSE(c.getResourceStream("Bg_Header_FU.png", Weft::kStylesheets, false)) << "kinds do not mix";
    // An unreported miss leaves only the resource layer's own line.
    EXPECT_EQ(diagnostics, std::vector<std::string>{"cannot resolve resource: Bg_Header_FU.png\n"});
}

// The switch is read when the container is built: turned off first, it makes the skin file beside
// the executable be ignored, and skinNotFound stays false because no search took place.
TEST_F(ManagerContainerTest, SwitchOffMeansResourcesEvenWithASkin) {
    exeDir.write("skin/pictures/Bg_Header_FU.png", "skin header");
    ManagerContainer::setSkinSearch(false);
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    EXPECT_EQ(readAll(c.getResourceStream("Bg_Header_FU.png", Weft::kPictures, true)), "built-in header");
    EXPECT_FALSE(c.skinNotFound());
}

// Both directories hold a skin, and the one beside the executable is chosen.
TEST_F(ManagerContainerTest, SkinBesideTheExecutableWinsAndIsUsedAlone) {
    exeDir.write("skin/pictures/Bg_Header_FU.png", "skin header");
    exeDir.write("skin/pictures/sub/nested.png", "skin nested");
    cwd.write("skin/pictures/Bg_Header_FU.png", "cwd header");
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    EXPECT_EQ(readAll(c.getResourceStream("Bg_Header_FU.png", Weft::kPictures, true)), "skin header");
    EXPECT_EQ(c.sourceMode(), ManagerContainer::kSkinFolder);
    EXPECT_EQ(c.skinFolder(), exeDir.path() / "skin");
    EXPECT_EQ(readAll(c.getResourceStream("sub/nested.png", Weft::kPictures, true)), "skin nested");
    // A backslash separator reaches the same file as a forward slash.
    EXPECT_EQ(readAll(c.getResourceStream("sub\\nested.png", Weft::kPictures, true)), "skin nested");

    // The mode is decided once: a name the skin lacks is not taken from the resources.
    EXPECT_FALSE(c.getResourceStream("FirmwareUpdaterStyles.txt", Weft::kStylesheets, true));
    // With reporting on, the miss is reported once, naming the full path inside the chosen skin's
    // stylesheets folder.
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0],
              "Weft::ManagerContainer::getResourceStream - can't find resource: " +
                  (exeDir.path() / "skin" / "stylesheets" / "FirmwareUpdaterStyles.txt").string() + "\n");
}

TEST_F(ManagerContainerTest, SkinInTheCurrentDirectory) {
    cwd.write("skin/stylesheets/FirmwareUpdaterStyles.txt", "cwd sheet");
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    EXPECT_EQ(readAll(c.getResourceStream("FirmwareUpdaterStyles.txt", Weft::kStylesheets, true)),
              "cwd sheet");
    EXPECT_EQ(c.skinFolder(), cwd.path() / "skin");
}

// Every escape attempt is refused with exactly one diagnostic each, six in all, while a plain name
// inside the skin still opens.
TEST_F(ManagerContainerTest, SkinNamesCannotLeaveTheSkinFolder) {
    exeDir.write("skin/pictures/a.png", "a");
    exeDir.write("secret.txt", "secret");
    exeDir.write("skin/fonts/x.ttf", "font");
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    // The secret by its path from the root, without a drive: on Windows that is not an absolute path, yet it
    // leaves the folder all the same.
    std::string fromTheRoot = (exeDir.path() / "secret.txt").relative_path().generic_string();
    fromTheRoot.insert(0, 1, '/');
    for (const std::string name : {"../../secret.txt", "..\\..\\secret.txt", "../fonts/x.ttf",
                                   "/etc/hostname", "", fromTheRoot.c_str()})
        EXPECT_FALSE(c.getResourceStream(name, Weft::kPictures, true)) << name;
    EXPECT_EQ(diagnostics.size(), 6u);
    EXPECT_TRUE(c.getResourceStream("a.png", Weft::kPictures, false));
}

// A reported miss gives two lines, the resource layer's and the container's, while an unreported
// one gives one. Mode 7 is neither skin nor resources, so the lookup ends with the
// undecidable-path line and never reaches the resource layer.
TEST_F(ManagerContainerTest, DiagnosticsForMissingResourcesAndUndecidableSource) {
    ManagerContainer c(kModule, {exeDir.path(), cwd.path()});
    EXPECT_FALSE(c.getResourceStream("Nope.png", Weft::kPictures, true));
    EXPECT_FALSE(c.getResourceStream("Nope.png", Weft::kPictures, false));
    c.setSourceMode(7);
    EXPECT_FALSE(c.getResourceStream("Bg_Header_FU.png", Weft::kPictures, true));
    EXPECT_EQ(diagnostics,
              (std::vector<std::string>{
                  "cannot resolve resource: Nope.png\n",
                  "Weft::ManagerContainer::getStreamFromGPResources - can't load linked resource Nope.png\n",
                  "cannot resolve resource: Nope.png\n",
                  "Weft::ManagerContainer::getResourceStream - can't determin proper resource path\n"}));
}
