#include "gp/src/common/ResourceStream.h"
#include "tests/gp/TempDir.h"
#include "tests/weft/StyledElementFixture.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleParser2.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Weft;

TEST(ShippedStylesheet, ParsesCleanlyWithEveryRule) {
    std::vector<std::string> diagnostics;
    const int id = addStyleDiagnosticsListener([&](const std::string& t) { diagnostics.push_back(t); });
    GP::ResourceStream stream;
    ASSERT_TRUE(stream.open(GP::ResourceModule::executable(), std::string_view("FirmwareUpdaterStyles.txt"),
                            "STYLESHEET"));
    StyleParser2 parser;
    EXPECT_TRUE(parser.processStream(stream, "FirmwareUpdaterStyles.txt"));
    removeStyleDiagnosticsListener(id);
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
    EXPECT_EQ(parser.rules().size(), 67u);
}

TEST(ShippedStylesheet, ButtonLooksFollowStatesAndFocus) {
    ManagerContainer container(GP::ResourceModule::executable(), {"/nonexistent", "/nonexistent"});
    StyleManager& m = container.defaultStyleManager();
    ASSERT_TRUE(m.loadStylesheet("FirmwareUpdaterStyles.txt"));
    TestElement button("Button", &m);
    button.id = "FirmwareUpdaterButtonAction";
    const auto frame = [&] {
        int32_t f = -1;
        m.get(button, Name("animation-index"), f);
        return f;
    };
    const auto colour = [&] {
        uint32_t c = 0;
        m.get(button, Name("foreground-color"), c);
        return c;
    };
    EXPECT_EQ(frame(), -1);
    button.stateBits |= StyledElement::kStateOver;
    EXPECT_EQ(frame(), 4);
    EXPECT_EQ(colour(), 0xFF46647Au) << "$colorButtonFontOver";
    button.stateBits = StyledElement::kStateEnabled | StyledElement::kStateDown;
    EXPECT_EQ(frame(), 2);
    button.stateBits = StyledElement::kStateEnabled | StyledElement::kStateFocus;
    EXPECT_EQ(frame(), 6);
    EXPECT_EQ(colour(), 0xFFB6C3CBu);
    button.stateBits |= StyledElement::kStateOver;
    EXPECT_EQ(frame(), 4) << "over comes before focus among rules of one state";
    PictureRef normal, focused;
    ASSERT_TRUE(m.get(button, Name("picture"), normal));
    button.attributes["hasFocus"] = true;
    ASSERT_TRUE(m.get(button, Name("picture"), focused));
    EXPECT_NE(normal, focused);
    FontRef font;
    ASSERT_TRUE(m.get(button, Name("font"), font));
    EXPECT_EQ(font->cache()->pixelSize(), 13) << "plinth.ttf at $fontButtonSize";
}

TEST(ShippedStylesheet, EveryBuiltInPictureMeasuresAsItDecodes) {
    // Layouts take a built-in picture's size from its header; drawing takes the decoded picture. Each
    // shipped picture, with properties of each kind, must agree.
    ManagerContainer container(GP::ResourceModule::executable(), {"/nonexistent", "/nonexistent"});
    UIA::PictureProperties plain, frames, fixed;
    frames.setAnimationCount(3);
    fixed.setAnimationCount(2);
    fixed.setHorizontalAnimations(true);
    fixed.setFixedVertical(true);
    fixed.setFixedTop(2);
    int measured = 0;
    for (const GP::ResourceEntry& e : GP::ResourceModule::executable().entries()) {
        const std::string name = e.name ? e.name : "";
        if (std::string_view(e.type) != "PICTURE" || name.find("@2X") != std::string::npos) continue;
        for (const UIA::PictureProperties* p : {&plain, &frames, &fixed})
            for (float factor : {1.0f, 2.0f}) {
                SCOPED_TRACE(name + " at " + std::to_string(factor));
                const auto m = container.measurePicture(name, *p, factor);
                const auto decoded = container.loadPicture(name, *p, factor);
                ASSERT_TRUE(m && decoded);
                EXPECT_EQ(*m, (UIA::LazyPicture::Measure{decoded->frameWidth(), decoded->frameHeight(),
                                                         decoded->fixedFlags()}));
                ++measured;
            }
    }
    EXPECT_GT(measured, 0) << "the program carries pictures";
}

// A skin's broken file never costs the window its look: each is said (file and line, the line once) and the
// built-in file of that name serves in its place. A folder named "skin" in the current directory is taken
// only when it holds one of the program's sheets.
TEST(ShippedStylesheet, ABrokenSkinFileIsSaidAndTheBuiltInOneServes) {
    TempDir exe, cwd;
    exe.write("skin/stylesheets/FirmwareUpdaterStyles.txt", "Widget {\n  }}} not a sheet\n");
    exe.write("skin/pictures/Bg_Inner_FU.png", "not a picture");
    exe.write("skin/fonts/plinth.ttf", "not a font");
    std::vector<std::string> said;
    // The switches are the process's: set back however the test ends.
    struct Restore {
        ~Restore() {
            ManagerContainer::setSkinMarkers({});
            ManagerContainer::setSkinProblemReporter(nullptr);
            ManagerContainer::setSkinSearch(false);
        }
    } restore;
    ManagerContainer::setSkinProblemReporter([&](const std::string& text) { said.push_back(text); });
    ManagerContainer::setSkinSearch(true);
    {
        ManagerContainer container(GP::ResourceModule::executable(), {exe.path(), cwd.path()});
        StyleManager styles(&container);
        EXPECT_TRUE(styles.loadStylesheet("FirmwareUpdaterStyles.txt"));
        EXPECT_TRUE(container.loadPicture("Bg_Inner_FU.png", {}, 1.0f)) << "the built-in picture";
        // (Without the toolkit's font engine no font renders here: only the report is looked at.)
        UIA::FontDescription plinth;
        plinth.name = "plinth.ttf";
        container.font(plinth);
    }
    // Each broken file once. (The font engine keeps the faces it has made by name: after another test has
    // made the built-in one, the skin's broken font is never read, and there is nothing to say of it.)
    ASSERT_GE(said.size(), 2u) << ::testing::PrintToString(said);
    ASSERT_LE(said.size(), 3u) << ::testing::PrintToString(said);
    const std::filesystem::path skin = exe.path() / "skin";
    const auto saidStarting = [&](const std::string& start) {
        return std::any_of(said.begin(), said.end(),
                           [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(
        saidStarting((skin / "stylesheets" / "FirmwareUpdaterStyles.txt").string() + ":2: PARSER ERROR: "));
    EXPECT_TRUE(saidStarting((skin / "pictures" / "Bg_Inner_FU.png").string() +
                             ": not a picture that can be read; the built-in one is used"));
    if (said.size() == 3) {
        EXPECT_TRUE(saidStarting((skin / "fonts" / "plinth.ttf").string() +
                                 ": not a font that can be read; the built-in one is used"));
    }

    // "skin" in the current directory without one of our sheets: not ours.
    ManagerContainer::setSkinMarkers({"FirmwareUpdaterStyles.txt"});
    TempDir noExe;
    cwd.write("skin/pictures/Bg_Inner_FU.png", "someone else's");
    ManagerContainer elsewhere(GP::ResourceModule::executable(), {noExe.path(), cwd.path()});
    elsewhere.decideSource();
    EXPECT_EQ(elsewhere.sourceMode(), ManagerContainer::kExecutableResources);
    cwd.write("skin/stylesheets/FirmwareUpdaterStyles.txt", "");
    ManagerContainer ours(GP::ResourceModule::executable(), {noExe.path(), cwd.path()});
    ours.decideSource();
    EXPECT_EQ(ours.sourceMode(), ManagerContainer::kSkinFolder);
}
