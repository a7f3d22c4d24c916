/*
 * Checks how StyleManager picks a property value for a TestElement from a loaded sheet.
 * Specificity decides first and sheet order breaks ties, and ids, classes, attribute tests, states
 * and ancestor links are all tested afresh at every get. Each test loads a sheet with loadString,
 * changes the element's public fields between lookups and reads values through get, which reports
 * whether the property was found with the asked type. Later tests cover the per-address cache that
 * element destruction clears, the default sheet and its replacement, and compound values such as
 * pictures and fonts found through a ManagerContainer.
 */
#include "gp/src/common/ResourceModule.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"
#include "tests/weft/StyledElementFixture.h"
#include "weft/core/ManagerContainer.h"
#include "weft/style/StyleDiagnostics.h"

#include <gtest/gtest.h>

#include <new>

using namespace Weft;

namespace {
// Returns the int32_t value of the named property, or fallback when get reports false. That covers
// both a missing property and one held as another type. The default -99 differs from every value
// these sheets give through this helper, so it reliably means "no match".
int32_t intOf(StyleManager& m, const TestElement& e, const char* property, int32_t fallback = -99) {
    int32_t v = fallback;
    return m.get(e, Name(property), v) ? v : fallback;
}
} // namespace

TEST(StyleManager, SpecificityAndSourceOrder) {
    StyleManager m;
    ASSERT_TRUE(m.loadString("Label { v: 1 }\n"
                             "Label { v: 2 }\n"
                             "Button#Go:down { w: 1 }\n"
                             "Button#Go:selected:down { w: 2 }\n"
                             "Button.a[x=y][z=q]:down:over { u: 1 }\n"
                             "Button#Go { u: 2 }\n"));
    TestElement label("Label", &m);
    // Both Label rules have a bare type and nothing else, so their specificity ties and the
    // earlier rule's 1 wins over the later 2.
    EXPECT_EQ(intOf(m, label, "v"), 1) << "equal specificity: the first in the sheet";
    TestElement button("Button", &m);
    button.id = "Go";
    button.cls = "a";
    button.attributes = {{"x", std::string("y")}, {"z", std::string("q")}};
    // The button gets every part the rules below can test: id Go, class a, both attributes and the
    // down, selected and over states.
    button.stateBits |= StyledElement::kStateDown | StyledElement::kStateSelected | StyledElement::kStateOver;
    // Button#Go:selected:down comes later than Button#Go:down, so only its extra state can make it
    // win; sheet order would have picked w 1.
    EXPECT_EQ(intOf(m, button, "w"), 2) << "two states beat one, whatever the order";
    // The first u rule has a class, two attribute tests and two states and comes first, yet the
    // rule with only an id still wins.
    EXPECT_EQ(intOf(m, button, "u"), 2) << "an id beats classes, attribute tests and states";
    // With down, selected and over cleared, neither w rule matches any more, and no answer kept
    // from the earlier lookup survives the change.
    button.stateBits = StyledElement::kStateEnabled;
    EXPECT_EQ(intOf(m, button, "w"), -99) << "states are tested at every lookup";
}

TEST(StyleManager, AttributesStatesAndBuiltIns) {
    StyleManager m;
    ASSERT_TRUE(m.loadString("Label.Rev { v: 0 }\n"
                             "Label.Rev[state=success] { v: 1 }\n"
                             "Label.Rev[state=fail] { v: 2 }\n"
                             "Bar:down Label { s: 7 }\n"
                             "*[isHorizontal=false] { h: 1 }\n"
                             "*[getClass^=Lab][getId$=xt][getStyle*=e] { b: 1 }\n"
                             "*[state!=success] { n: 1 }\n"
                             "Label:!enabled { d: 1 }\n"
                             "tree { t: 1 }\n"
                             "Label { c: no; f: no }\n"));
    TestElement bar("Bar", &m);
    bar.horizontal = false;
    // The label is a child of bar, so the "Bar:down Label" rule and the isHorizontal test on bar
    // can both be tried.
    TestElement label("Label", &m, &bar);
    label.cls = "Rev";
    label.id = "TheText";
    // With no state attribute, neither bracketed Label.Rev rule matches, and the plain Label.Rev
    // gives 0.
    EXPECT_EQ(intOf(m, label, "v"), 0);
    label.attributes["state"] = std::string("success");
    EXPECT_EQ(intOf(m, label, "v"), 1);
    label.attributes["state"] = std::string("fail");
    EXPECT_EQ(intOf(m, label, "v"), 2) << "an attribute change takes effect at the next lookup";
    EXPECT_EQ(intOf(m, label, "n"), 1) << "!= compares for inequality";
    label.attributes["state"] = std::string("success");
    EXPECT_EQ(intOf(m, label, "n"), -99);
    // bar carries only kStateEnabled, so the rule matches even though its Bar link asks for :down.
    EXPECT_EQ(intOf(m, label, "s"), 7) << "a state on an ancestor is not kept";
    EXPECT_EQ(intOf(m, bar, "h"), 1);
    // The label's horizontal is an empty optional, so [isHorizontal=false] has nothing to compare
    // against; bar's false does match.
    EXPECT_EQ(intOf(m, label, "h"), -99) << "a label has no isHorizontal";
    // The built-ins compare the type "Label" starting with Lab, the id "TheText" ending with xt,
    // and the class "Rev" containing e; all three must hold.
    EXPECT_EQ(intOf(m, label, "b"), 1);
    EXPECT_EQ(intOf(m, label, "d"), -99);
    // Clearing every bit also removes kStateEnabled, which TestElement sets by default, so
    // :!enabled now matches.
    label.stateBits = 0;
    EXPECT_EQ(intOf(m, label, "d"), 1);

    uint32_t colour = 123;
    // The identifier no reads as zero both for this unsigned colour and for the float below, and
    // get reports it as found.
    EXPECT_TRUE(m.get(label, Name("c"), colour)) << "no: found, and zero";
    EXPECT_EQ(colour, 0u);
    float f = 5;
    EXPECT_TRUE(m.get(label, Name("f"), f));
    EXPECT_EQ(f, 0.0f);
    std::string notAString = "kept";
    // v holds an int32_t, so a std::string lookup fails and leaves the variable as it was.
    EXPECT_FALSE(m.get(label, Name("v"), notAString)) << "no conversion between types";
    EXPECT_EQ(notAString, "kept");

    // Only the part of the type before the template argument is compared with the selector, and it
    // must match in full: trees does not match tree.
    TestElement tree("tree<Item>", &m);
    EXPECT_EQ(intOf(m, tree, "t"), 1);
    TestElement trees("trees<Item>", &m);
    EXPECT_EQ(intOf(m, trees, "t"), -99);
}

TEST(StyleManager, AncestorRelations) {
    StyleManager m;
    // A blank links any ancestor, :: only the direct parent; "*#Body *" matches anything that has
    // #Body somewhere above it.
    ASSERT_TRUE(m.loadString("Window Panel::Label { a: 1 }\n"
                             "Panel::Panel::Label { b: 1 }\n"
                             "*#Body * { c: 1 }\n"));
    TestElement window("Window", &m);
    TestElement outer("Panel", &m, &window);
    outer.id = "Body";
    TestElement inner("Box", &m, &outer);
    TestElement label("Label", &m, &inner);
    // The label's chain is Box, then Panel #Body, then Window, so Panel::Label fails at its very
    // first step.
    EXPECT_EQ(intOf(m, label, "a"), -99) << "the label's parent is no Panel";
    EXPECT_EQ(intOf(m, label, "c"), 1) << "a descendant of #Body";
    TestElement direct("Label", &m, &outer);
    EXPECT_EQ(intOf(m, direct, "a"), 1);
    // b needs a Panel parent whose own parent is also a Panel; direct's Panel sits right under the
    // Window.
    EXPECT_EQ(intOf(m, direct, "b"), -99);
    TestElement p1("Panel", &m, &window), p2("Panel", &m, &p1), deep("Label", &m, &p2);
    EXPECT_EQ(intOf(m, deep, "b"), 1);
    // window is #Body's ancestor, not its descendant, and nothing above it carries that id.
    EXPECT_EQ(intOf(m, window, "c"), -99);
}

TEST(StyleManager, CacheForgetsAnElementWhoseAddressIsReused) {
    StyleManager m;
    ASSERT_TRUE(m.loadString("Label { v: 1 }\nButton { v: 2 }"));
    // Raw aligned storage lets the second element be built at exactly the address of the first.
    alignas(TestElement) unsigned char storage[sizeof(TestElement)];
    auto* first = new (storage) TestElement("Label", &m);
    EXPECT_EQ(intOf(m, *first, "v"), 1);
    // One get is enough to put the element's address into the manager's cache.
    EXPECT_EQ(m.cachedElementCount(), 1u);
    // TestElement's destructor calls forget on its manager, and that is what empties the cache
    // here.
    first->~TestElement();
    EXPECT_EQ(m.cachedElementCount(), 0u);
    auto* second = new (storage) TestElement("Button", &m);
    // If the entry kept for that address had survived, the Button would be answered with the Label
    // rule's 1.
    EXPECT_EQ(intOf(m, *second, "v"), 2) << "not the label's cached candidates";
    second->~TestElement();
}

TEST(StyleManager, DefaultSheetAndReplacement) {
    StyleManager m;
    // The built-in sheet is loaded like any other text, through loadString.
    ASSERT_TRUE(m.loadString(StyleManager::kDefaultSheet));
    TestElement bar("Bar", &m), other("Label", &m);
    uint32_t colour = 0;
    ASSERT_TRUE(m.get(bar, Name("background-color"), colour));
    EXPECT_EQ(colour, 0xFF202020u);
    other.stateBits |= StyledElement::kStateOver;
    ASSERT_TRUE(m.get(other, Name("background-color"), colour));
    EXPECT_EQ(colour, 0xFFD0D0D0u);
    EXPECT_FALSE(m.get(other, Name("margin"), colour)) << "the commented-out declarations are not there";
    // The block is never closed, so the parse fails and loadString returns false.
    EXPECT_FALSE(m.loadString("Label { v: 1 ")) << "a failed parse";
    EXPECT_TRUE(m.get(bar, Name("background-color"), colour)) << "leaves the rules as they were";
    // A successful load drops every earlier rule, those of the default sheet included.
    ASSERT_TRUE(m.loadString("Label { v: 1 }"));
    EXPECT_FALSE(m.get(bar, Name("background-color"), colour)) << "a loaded sheet replaces the default";
}

namespace {
class CompoundTest : public ::testing::Test {
protected:
    // Skin search is a process-wide switch, so TearDown turns it off again and later tests start
    // with it off.
    void SetUp() override {
        ManagerContainer::setSkinSearch(true);
        // A picture 10 wide and 30 high, every byte 0xFF, is written under skin/pictures in the
        // temporary folder.
        const auto strip = Fixtures::tga(2, 10, 30, 32, true, std::vector<uint8_t>(10 * 30 * 4, 0xFF));
        dir.write("skin/pictures/Strip.png", std::string(strip.begin(), strip.end()));
        container = std::make_unique<ManagerContainer>(GP::ResourceModule::executable(),
                                                       ManagerContainer::Locations{dir.path(), dir.path()});
        // The container settles its source first and is then set to executable resources; a test
        // may switch it to the skin folder.
        container->decideSource();
        container->setSourceMode(ManagerContainer::kExecutableResources);
    }
    void TearDown() override { ManagerContainer::setSkinSearch(false); }
    TempDir dir;
    std::unique_ptr<ManagerContainer> container;
};
} // namespace

TEST_F(CompoundTest, PicturesFontsAndDisplacements) {
    // With the skin folder as the source, url("Strip.png") is looked up among the pictures SetUp
    // wrote.
    container->setSourceMode(ManagerContainer::kSkinFolder, dir.path() / "skin");
    StyleManager& m = container->defaultStyleManager();
    std::vector<std::string> diagnostics;
    // The listener only records messages while the sheet is parsed; the returned id is what
    // removes it afterwards.
    const int id = addStyleDiagnosticsListener([&](const std::string& t) { diagnostics.push_back(t); });
    ASSERT_TRUE(
        m.loadString("Label { image: url(\"Strip.png\"); animations: 3; fixed-top: 2; relative-left: 4px;"
                     " font-resid: 1; font-size: 13; font-style: bold; font-style: italic }\n"
                     "Button { image: no; foreground-relative-top: -1; animations: 1.5; font-size: 12 }\n"
                     "Bar { font-size: 14 }\n"));
    removeStyleDiagnosticsListener(id);
    TestElement label("Label", &m), button("Button", &m), bar("Bar", &m);

    PictureRef picture;
    ASSERT_TRUE(m.get(label, Name("picture"), picture));
    ASSERT_TRUE(picture && picture->isSet());
    // The picture is looked up for scale 1.0; a null result would mean it has no version for that
    // scale.
    const UIA::Picture* p = picture->lookup(1.0f);
    ASSERT_NE(p, nullptr);
    // The 30-row strip split into three animation frames gives frames 10 high.
    EXPECT_EQ(p->frameHeight(), 10);
    EXPECT_EQ(p->marginTop(), 2);
    UIA::Point offset;
    ASSERT_TRUE(m.get(label, Name("picture-displacement"), offset));
    // relative-left: 4px moves the picture 4 pixels to the right and leaves y at 0.
    EXPECT_EQ(offset, (UIA::Point{4, 0}));
    FontRef font;
    ASSERT_TRUE(m.get(label, Name("font"), font));
    ASSERT_TRUE(font);
    // font-resid 1 together with font-size 13 gives a font whose cache is 13 pixels.
    EXPECT_EQ(font->cache()->pixelSize(), 13);

    ASSERT_TRUE(m.get(button, Name("picture"), picture));
    EXPECT_FALSE(picture->isSet()) << "image: no is an empty picture";
    ASSERT_TRUE(m.get(button, Name("text-displacement"), offset));
    EXPECT_EQ(offset, (UIA::Point{0, -1}));
    EXPECT_FALSE(m.get(button, Name("font"), font)) << "the default font's size alone makes no font";
    // Only animations: 1.5 is reported; font-style given twice is not.
    ASSERT_EQ(diagnostics.size(), 1u) << "animations given as a float";
    EXPECT_NE(diagnostics[0].find("animations"), std::string::npos);
    ASSERT_TRUE(m.get(bar, Name("font"), font));
    EXPECT_EQ(font->cache()->pixelSize(), 14) << "another size than the default's";
}
