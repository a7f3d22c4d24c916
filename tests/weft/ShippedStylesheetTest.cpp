#include "gp/src/common/ResourceStream.h"
#include "tests/weft/StyledElementFixture.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleParser2.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(parser.rules().size(), 61u);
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
