// Labels sized to their text and multi-line texts broken to the width, measured with the program's font.
#include "uia/Font.h"
#include "uia/Picture.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/Label.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/MultilineText.h"
#include "weft/core/Pane.h"
#include "weft/style/StyleManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Weft;

namespace {

// Gives every widget font 1 at 13 pixels with black text, and class spaced adds a line spacing of
// 3, on a 400 by 300 pane at scale 1.
class TextWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        // The source mode is set before the sheet is loaded or any font is looked up through the
        // container.
        container.setSourceMode(ManagerContainer::kExecutableResources);
        ASSERT_TRUE(styles.loadString("* { font-resid: 1; font-size: 13; foreground-color: rgb(0, 0, 0); }\n"
                                      "*.spaced { line-spacing: 3; }\n"));
        pane->setStyleManager(&styles);
        pane->setSize(400, 300);
        pane->setScale(1.0f);
    }
    // Absolutely placed, the child is not moved by the pane's layout; the tick lets it pick up its
    // style before the test uses it.
    template <class T> std::shared_ptr<T> add() {
        auto w = Widget::create<T>();
        w->setAbsolutelyPlaced(true);
        pane->addChild(w);
        pane->tick();
        return w;
    }
    int32_t widthOf(const Widget& w, const std::string& text) {
        // The font is set to scale 1 so that measured widths match a pane painted at scale 1.
        FontRef font = Layers::font(w);
        EXPECT_TRUE(font);
        font->setScale(1.0f);
        return font->textWidth(text.c_str());
    }
    std::vector<std::string> lines(const DETAIL::MultilineText& t) {
        std::vector<std::string> out;
        for (size_t i = 0; i < t.lineCount(); ++i)
            out.push_back(t.lineText(i));
        return out;
    }

    // Members are destroyed in reverse order, so the pane goes before the style manager and the
    // manager before the container it points to.
    ManagerContainer container;
    StyleManager styles{&container};
    std::shared_ptr<Pane> pane = Widget::create<Pane>();
};

TEST_F(TextWidgets, LabelsSizeToTheirTextWithinTheirBounds) {
    auto label = add<Label>();
    label->setMargins({4, 0, 6, 0});
    label->setAutoSize(true);
    label->init("Serial number", Name());
    const int32_t text = widthOf(*label, "Serial number");
    ASSERT_GT(text, 20);
    // The margins are left 4, top 0, right 6, bottom 0, so auto size adds 10 to the text's width.
    EXPECT_EQ(label->width(), 4 + text + 6);
    FontRef font = Layers::font(*label);
    EXPECT_EQ(label->height(), font->lineHeight());
    label->setMaximumSize(40, 0);
    // The text is set again so the label resizes under the new maximum.
    label->setText("Serial number");
    EXPECT_EQ(label->width(), 40) << "a maximum width bounds it";

    // The same text again repaints nothing but sizes again.
    pane->tick();
    pane->takeInvalidArea();
    // Lifting the maximum alone does not regrow the label; the repeated setText does, back to the
    // full width.
    label->setMaximumSize(0, 0);
    pane->takeInvalidArea();
    label->setText("Serial number");
    EXPECT_EQ(label->width(), 4 + text + 6);
}

TEST_F(TextWidgets, LinesBreakAfterBreakCharactersAndInsideLongWords) {
    auto t = add<DETAIL::MultilineText>();
    struct Case {
        // Each inner width is measured from fits, so exactly that piece fits on a line.
        std::string text, fits; // the widest piece that must fit the inner width
        std::vector<std::string> lines;
    } cases[] = {
        {"a b c", "a b ", {"a b ", "c"}},
        {"on well-known", "on well-", {"on well-", "known"}},
        {"abcdef", "abc", {"abc", "def"}},
        {"a\n\nb", "a", {"a\n", "\n", "b"}},
        {"", "a", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The width is set and the pane ticked before the text, so buildLines works with the new
        // width.
        t->setSize(widthOf(*t, c.fits), 100);
        pane->tick();
        t->setText(c.text);
        t->buildLines();
        EXPECT_EQ(lines(*t), c.lines);
    }
}

TEST_F(TextWidgets, AutomaticHeightFollowsTheLines) {
    auto label = add<MultilineLabel>();
    label->setStyle(Name("spaced"));
    label->setSize(300, 10);
    pane->tick();
    label->setAutomaticHeight(true);
    label->setText("one\ntwo\nthree");
    const int32_t L = label->lineHeight();
    // The line height is the font's own line height plus the 3 from class spaced.
    EXPECT_EQ(L, Layers::font(*label)->lineHeight() + 3);
    // Three lines at L each, since automatic height is on.
    EXPECT_EQ(label->height(), 3 * L);
    label->setMaximumSize(0, 2 * L);
    // With a trailing \n the text would need more than three lines, but the 2 * L maximum still
    // caps the height.
    label->setText("one\ntwo\nthree\n");
    EXPECT_EQ(label->height(), 2 * L) << "a smaller maximum height wins";
}

TEST_F(TextWidgets, TextsThatAreNotUtf8AreRefused) {
    auto t = add<DETAIL::MultilineText>();
    t->setSize(200, 50);
    pane->tick();
    // Each byte string breaks UTF-8 in a different way; setText must throw on every one, while the
    // valid multi-byte text below passes.
    for (const char* bad : {"\xC3\x28", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xC3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(t->setText(bad), Utf8Error);
    }
    EXPECT_NO_THROW(t->setText("Ünïcödé ✓"));
}

} // namespace

namespace {

TEST_F(TextWidgets, TheLastLineThatFitsShowsTheRestShortened) {
    auto label = add<MultilineLabel>();
    // The label is first sized 10 high only so that lineHeight can be read before the real height
    // is set.
    label->setSize(200, 10);
    pane->tick();
    const int32_t L = label->lineHeight();
    label->setSize(200, L * 5 / 2); // room for two lines and a half
    pane->tick();
    label->setText("first\nsecond\nthird\nfourth");
    ASSERT_EQ(label->lineCount(), 4u);

    UIA::Picture drawn, expected;
    ASSERT_TRUE(drawn.setSize(200, label->height()));
    ASSERT_TRUE(expected.setSize(200, label->height()));
    drawn.setRect({0, 0, 200, label->height()}, 0);
    expected.setRect({0, 0, 200, label->height()}, 0);
    BackgroundDrawingCanvas canvas(drawn, 1.0f);
    pane->paintTree(canvas, {0, 0, 400, 300});

    FontRef font = Layers::font(*label);
    // The expected picture puts "first" on the first line and the remaining three lines run
    // together with ".." on the second, the last line that fits.
    const std::string firstLine = "first", rest = "secondthirdfourth..";
    font->drawText(expected, {0, 0, 200, L}, firstLine.c_str(), -1, 0xFF000000, 0x1000 | 0x100, 0);
    font->drawText(expected, {0, L, 200, 2 * L}, rest.c_str(), -1, 0xFF000000, 0x1000 | 0x100, 0);
    // inked guards against a blank expected picture, which would make zero differing pixels prove
    // nothing.
    int differing = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < 200; ++x) {
            differing += drawn.pixel(x, y) != expected.pixel(x, y);
            inked += expected.pixel(x, y) != 0;
        }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differing, 0);
}

} // namespace

// Where a label's text lands, painted: its ink box in the pane (empty when nothing is drawn).
namespace {
UIA::Rect paintedInk(Pane& pane) {
    UIA::Picture back;
    EXPECT_TRUE(back.setSize(pane.width(), pane.height()));
    back.setRect({0, 0, back.width(), back.height()}, 0);
    BackgroundDrawingCanvas canvas(back, 1.0f);
    pane.paintTree(canvas, UIA::Rect::ofSize(0, 0, pane.width(), pane.height()));
    // The box starts inverted, left and top at the far edge and right and bottom at -1, so the
    // first inked pixel sets all four sides and no ink leaves it empty.
    UIA::Rect box{back.width(), back.height(), -1, -1};
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            if (back.pixel(x, y) != 0) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                // Right and bottom are exclusive, hence x + 1 and y + 1.
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}
} // namespace

TEST_F(TextWidgets, AlignmentWordsAndTheForegroundSwitch) {
    struct Case {
        const char* rule;
        bool inkExpected;
        bool rightHalf; // the text ends in the right half of the 300-pixel label
    };
    const Case cases[] = {
        {"horizontal-alignment: right", true, true},
        {"horizontal-alignment: right; vertical-alignment: middle", true, true}, // a typo leaves the default
        {"horizontal-alignment: left", true, false},
        {"horizontal-alignment: right; draw_foreground: false", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case gets its own sheet and, below, a new pane that uses it.
        StyleManager sheet{&container};
        ASSERT_TRUE(sheet.loadString(std::string("* { font-resid: 1; font-size: 13; foreground-color: "
                                                 "rgb(10, 20, 30); }\nLabel { width: 300; height: 30; ") +
                                     c.rule + " }\n"));
        pane = Widget::create<Pane>();
        pane->setStyleManager(&sheet);
        pane->setSize(400, 100);
        pane->setScale(1.0f);
        auto label = add<Label>();
        label->init("Hello", Name());
        pane->tick();
        const UIA::Rect ink = paintedInk(*pane);
        // Ink is checked for presence first; with draw_foreground: false nothing may be drawn at
        // all.
        EXPECT_EQ(!ink.empty(), c.inkExpected);
        if (c.inkExpected) {
            // The label is 300 wide, so right-aligned "Hello" starts past 150 and left-aligned
            // text starts well before it.
            EXPECT_EQ(ink.left > 150, c.rightHalf) << ink.left;
        }
        pane = Widget::create<Pane>(); // the one styled by this case's sheet goes before the sheet
    }
}
