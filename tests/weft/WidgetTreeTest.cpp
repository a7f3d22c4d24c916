// The widget tree and the Bar layout, driven through the root pane's frame work.
#include "gp/src/common/ResourceModule.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/PictureFixtures.h"
#include "uia/Picture.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/Bar.h"
#include "weft/core/ManagerContainer.h"
#include "weft/core/Pane.h"
#include "weft/core/WeftInit.h"
#include "weft/style/StyleDiagnostics.h"
#include "weft/style/StyleManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Weft;

namespace {

// Box compares and prints, so EXPECT_EQ can show x, y, width and height when a check fails.
struct Box {
    int32_t x, y, w, h;
    friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}
Box boxOf(const Widget& w) {
    return {w.x(), w.y(), w.width(), w.height()};
}

// A widget that counts its timer firings. A test can run code at each firing through onFire, and a
// nonzero again makes the hook request a new countdown, so the timer repeats.
class TimedWidget : public Widget {
public:
    int fired = 0;
    int again = 0; // ticks to request from the hook
    std::function<void()> onFire;

protected:
    void onTimer() override {
        ++fired;
        if (onFire) onFire();
        if (again) requestTimer(again);
    }
};

// A pane with one bar of 300 x 100 under it.
struct Tree {
    Tree() {
        pane->setSize(400, 200);
        pane->addChild(bar, Name("bar"));
        bar->setSize(300, 100);
    }
    // A size of 0 across the bar's direction is filled with the bar's inner breadth.
    std::shared_ptr<Widget> child(int32_t w, int32_t h) {
        auto c = Widget::create<Widget>();
        c->setSize(w, h);
        bar->addChild(c);
        return c;
    }
    std::shared_ptr<Pane> pane = Widget::create<Pane>();
    std::shared_ptr<Bar> bar = Widget::create<Bar>();
};

TEST(BarLayout, ArrangesEachOrientation) {
    struct Case {
        const char* name;
        int32_t orientation;
        Margins barMargins, secondOuter;
        Box first, second;
    } cases[] = {
        // Spacing 7: 100 and 80 wide children at x 0 and 107, each as high as the bar's inner height.
        {"left to right", Bar::kLeftToRight, {}, {}, {0, 0, 100, 100}, {107, 0, 80, 100}},
        {"left to right, margins",
         Bar::kLeftToRight,
         {5, 4, 3, 2},
         {1, 2, 3, 4},
         {0, 0, 100, 94},
         {108, 2, 80, 88}},
        {"right to left", Bar::kRightToLeft, {}, {}, {200, 0, 100, 100}, {113, 0, 80, 100}},
        {"top to bottom", Bar::kTopToBottom, {}, {}, {0, 0, 300, 30}, {0, 37, 300, 20}},
        {"bottom to top", Bar::kBottomToTop, {0, 0, 0, 10}, {2, 0, 0, 3}, {0, 60, 300, 30}, {2, 30, 298, 20}},
    };
    // In the margins case, the bar's inner height is 100 - 4 - 2 = 94. The second child sits at
    // 100 + 7 + its outer left 1 = 108 and at y 2, and is 94 - 2 - 4 = 88 high. Right to left
    // starts at 300 - 100 = 200, then 200 - 7 - 80 = 113. Bottom to top with a bottom margin of 10
    // puts the first child at 90 - 30 = 60 and the second at 60 - 7 - 3 - 20 = 30, 300 - 2 = 298
    // wide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.bar->setOrientation(c.orientation);
        t.bar->setSpacing(7);
        t.bar->setMargins(c.barMargins);
        const bool horizontal = t.bar->horizontal();
        auto a = t.child(horizontal ? 100 : 0, horizontal ? 0 : 30);
        auto b = t.child(horizontal ? 80 : 0, horizontal ? 0 : 20);
        b->setOuterMargins(c.secondOuter);
        t.pane->tick();
        EXPECT_EQ(boxOf(*a), c.first);
        EXPECT_EQ(boxOf(*b), c.second);
    }
}

TEST(BarLayout, HiddenExcludedAndAbsoluteChildrenLeaveNoGap) {
    Tree t;
    t.bar->setOrientation(Bar::kLeftToRight);
    auto a = t.child(50, 0);
    auto hidden = t.child(60, 0);
    auto b = t.child(70, 0);
    t.pane->tick();
    // Spacing defaults to 0 here, so b follows 50 + 60 = 110 pixels of siblings.
    EXPECT_EQ(b->x(), 110);
    hidden->setVisible(false);
    t.pane->tick();
    EXPECT_EQ(b->x(), 50) << "a child hidden at run time leaves no gap";
    hidden->setVisible(true);
    hidden->setAbsolutelyPlaced(true);
    hidden->setPosition(5, 5);
    a->setWidth(80);
    t.pane->tick();
    // Only a's new width of 80 comes before b, since the absolutely placed child takes no room in
    // the row.
    EXPECT_EQ(b->x(), 80);
    EXPECT_EQ(hidden->x(), 5) << "an absolutely placed child keeps its place when siblings change";
    a->setExcludedFromLayout(true);
    t.pane->tick();
    // An excluded child takes no room either, so b moves to the start.
    EXPECT_EQ(b->x(), 0);
}

TEST(BarLayout, FixedBreadthFlexibleChildAndAutomaticBreadth) {
    Tree t;
    t.bar->setOrientation(Bar::kLeftToRight);
    t.bar->setMargins({10, 5, 10, 5});
    t.bar->setSpacing(4);
    auto fixed = t.child(40, 30);
    // Without this maximum the child would take the bar's inner height, as last does.
    fixed->setMaximumSize(0, 30); // a fixed height keeps it in a horizontal bar
    auto flex = t.child(10, 0);
    auto last = t.child(60, 0);
    last->setOuterMargins({2, 0, 3, 0});
    t.bar->setFlexibleChild(1);
    t.pane->tick();
    EXPECT_EQ(fixed->height(), 30);
    // 100 minus the top and bottom margins of 5 each gives 90.
    EXPECT_EQ(last->height(), 90);
    // 300 - 20 (margins) - (40 + 4) - (60 + 3 + 4 + 2) = 167
    EXPECT_EQ(flex->width(), 167);
    // 44 is fixed's 40 plus a spacing of 4; then the flexible 167, another 4 and last's outer left
    // margin 2.
    EXPECT_EQ(last->x(), 44 + 167 + 4 + 2);

    t.bar->setFlexibleChild(7); // outside the children: none
    t.bar->setAutomaticBreadth(true);
    // Children that take the bar's breadth would hold it where it is: these have fixed heights.
    flex->setMaximumSize(0, 20);
    last->setMinimumSize(0, 70);
    last->setMaximumSize(0, 70);
    t.pane->tick();
    EXPECT_EQ(flex->width(), 167) << "no flexible child any more: the width stays";
    // Automatic breadth sets the bar's height from its tallest child, 70, plus margins 5 and 5.
    EXPECT_EQ(t.bar->height(), 70 + 10) << "the largest child's breadth plus the margins";
}

TEST(BarLayout, AbsolutePositionsAndPaintRectanglesClipToTheParent) {
    Tree t;
    t.bar->setOrientation(Bar::kTopToBottom);
    t.bar->setMargins({6, 4, 0, 0});
    t.bar->setPosition(20, 10);
    auto tall = t.child(0, 150);
    t.pane->tick();
    // The bar at 20,10 with margins left 6 and top 4 puts the child at 26,14 on the pane.
    EXPECT_EQ(tall->absolutePosition(), (UIA::Point{26, 14}));
    // The rectangle's right and bottom are the bar's 20 + 300 and 10 + 100, so the 150-high child
    // is cut where the bar ends.
    EXPECT_EQ(tall->paintRect(), (UIA::Rect{26, 14, 320, 110})) << "clipped to the bar's inner area";
}

TEST(WidgetTree, SizesClampToTheBounds) {
    auto w = Widget::create<Widget>();
    w->setMinimumSize(20, 10);
    w->setSize(5, 5);
    // The minimum applies at the next setSize, raising 5 by 5 to 20 by 10.
    EXPECT_EQ(boxOf(*w), (Box{0, 0, 20, 10}));
    w->setSize(5000, 4000); // a maximum of 0 does not bound
    EXPECT_EQ(boxOf(*w), (Box{0, 0, 5000, 4000}));
    w->setMaximumSize(100, 0);
    EXPECT_EQ(boxOf(*w), (Box{0, 0, 100, 4000}));
}

TEST(WidgetTree, AttributesRestyleTheSubtreeOnlyWhenTheyChange) {
    Tree t;
    auto child = t.child(10, 10);
    t.pane->tick();
    // The invalid area is emptied here so the emptiness checked at the end shows that the second
    // setAttribute invalidated nothing.
    t.pane->takeInvalidArea();
    ASSERT_FALSE(t.bar->isStyleDirty());
    t.bar->setAttribute(Name("state"), "ok");
    EXPECT_TRUE(t.bar->isStyleDirty());
    // The child is marked too, so one attribute change restyles the whole subtree below the
    // widget.
    EXPECT_TRUE(child->isStyleDirty()) << "selectors may test an ancestor's attribute";
    EXPECT_EQ(std::get<std::string>(t.bar->attribute(Name("state"))), "ok");
    t.pane->tick();
    t.pane->takeInvalidArea();
    t.bar->setAttribute(Name("state"), "ok");
    EXPECT_FALSE(t.bar->isStyleDirty());
    EXPECT_TRUE(t.pane->invalidArea().empty()) << "the same value neither restyles nor repaints";
}

TEST(WidgetTree, VisibilityAndEnabledNeedBothBits) {
    Tree t;
    auto child = t.child(10, 10);
    t.bar->setVisible(false);
    // The bar's hidden flag leaves the child's own flag as it was; only the combined answer
    // changes.
    EXPECT_TRUE(child->isOwnVisible());
    EXPECT_FALSE(child->isVisible());
    t.bar->setVisible(true);
    EXPECT_TRUE(child->isVisible());
    t.bar->setEnabled(false);
    EXPECT_FALSE(child->isEnabled());
    EXPECT_EQ(child->states() & StyledElement::kStateEnabled, 0u);
    // A widget added under a disabled parent is disabled too.
    auto late = t.child(5, 5);
    // A new child takes on the disabled state of the parent it joins.
    EXPECT_FALSE(late->isEnabled());
}

TEST(WidgetTree, TimersCountVisibleTicksAndFireOnce) {
    Tree t;
    auto w = Widget::create<TimedWidget>();
    w->requestTimer(2); // while detached: handed over when attached
    t.bar->addChild(w);
    // The countdown requested while detached is carried over to the pane at attach time.
    EXPECT_EQ(t.pane->timerCount(w.get()), 2);
    // The tick counts one of the two, so the first runTimers while visible is the one that fires.
    t.pane->tick();
    w->setVisible(false);
    t.pane->runTimers();
    t.pane->runTimers();
    EXPECT_EQ(w->fired, 0) << "hidden widgets keep their count";
    w->setVisible(true);
    t.pane->runTimers();
    EXPECT_EQ(w->fired, 1);
    t.pane->runTimers();
    EXPECT_EQ(w->fired, 1) << "once";

    w->again = 1; // a periodic tick requests again from the hook
    w->requestTimer(1);
    for (int i = 0; i < 3; ++i)
        t.pane->runTimers();
    // One firing from the first countdown plus one for each of the three runs after the hook's new
    // requests.
    EXPECT_EQ(w->fired, 4);
    w->requestTimer(0);
    t.pane->runTimers();
    EXPECT_EQ(w->fired, 4) << "0 cancels";
}

TEST(WidgetTree, ATimerHookMayEndAnotherWidgetDueInTheSameTick) {
    Tree t;
    std::vector<std::shared_ptr<TimedWidget>> widgets;
    for (int i = 0; i < 4; ++i) {
        widgets.push_back(Widget::create<TimedWidget>());
        t.bar->addChild(widgets.back());
        widgets.back()->requestTimer(1);
    }
    // Whichever fires first removes and drops all the others.
    for (auto& w : widgets)
        w->onFire = [&] {
            for (auto& other : widgets)
                if (other && other.get() != w.get()) {
                    // The widgets are removed and dropped from inside a hook while runTimers may
                    // still have them due in the same pass.
                    t.bar->removeChild(other.get());
                    other.reset();
                }
        };
    t.pane->runTimers();
    int fired = 0;
    for (auto& w : widgets)
        fired += w ? w->fired : 0;
    // Only the first to fire survives to count, so exactly one firing is recorded in all.
    EXPECT_EQ(fired, 1);
}

TEST(WidgetTree, RemovingAWidgetMakesThePaneForgetIt) {
    Tree t;
    auto w = Widget::create<TimedWidget>();
    auto inner = Widget::create<Widget>();
    w->addChild(inner);
    t.bar->addChild(w);
    w->requestTimer(3);
    t.pane->setWidgetUnderPointer(inner.get());
    // Pressing the widget sets its down state, as checked next.
    t.pane->setPressedWidget(w.get(), true);
    t.pane->setFocusedWidget(inner.get());
    t.pane->setInputWidget(w.get());
    EXPECT_NE(w->states() & StyledElement::kStateDown, 0u);
    // Removal clears every pointer the pane held into the removed subtree, including those to
    // inner, and drops w's countdown.
    t.bar->removeChild(w.get());
    EXPECT_EQ(w->parent(), nullptr);
    EXPECT_EQ(inner->pane(), nullptr);
    EXPECT_EQ(t.pane->widgetUnderPointer(), nullptr);
    EXPECT_EQ(t.pane->pressedWidget(), nullptr);
    EXPECT_EQ(t.pane->focusedWidget(), nullptr);
    EXPECT_EQ(t.pane->inputWidget(), nullptr);
    EXPECT_EQ(t.pane->timerCount(w.get()), 0);
    for (int i = 0; i < 4; ++i)
        t.pane->runTimers();
    EXPECT_EQ(w->fired, 0);
    // Moving a widget to another parent takes it from the first.
    auto other = Widget::create<Bar>();
    t.bar->addChild(w);
    // w is now under bar, so making bar w's child would create a cycle; the call is refused and
    // bar keeps its parent.
    w->addChild(t.bar); // a widget cannot become its own descendant
    EXPECT_EQ(t.bar->parent(), t.pane.get());
    // Adding w to another bar detaches it from its old parent first.
    other->addChild(w);
    EXPECT_TRUE(t.bar->children().empty());
    EXPECT_EQ(w->parent(), other.get());
}

TEST(WidgetTree, PaintOrderFollowsZIndexAndInsertionAmongEquals) {
    Tree t;
    auto a = t.child(1, 1);
    auto b = t.child(1, 1);
    auto c = t.child(1, 1);
    a->setZIndex(2);
    c->setZIndex(-1);
    // Lower z-index paints first: c at -1, b at the default, a at 2; widgets with the same z-index
    // keep insertion order.
    EXPECT_EQ(t.bar->paintOrder(), (std::vector<Widget*>{c.get(), b.get(), a.get()}));
    EXPECT_EQ(t.bar->getClass().str(), "Bar");
    // A bar whose orientation was never set reports false for isHorizontal.
    EXPECT_EQ(t.bar->isHorizontal(), std::optional<bool>(false));
    // The id comes from the name given to addChild.
    EXPECT_EQ(t.bar->getId().str(), "bar");
}

} // namespace

namespace {

// margin: 5px sets all four sides, and the later margin-left: 9px overrides the left, giving 9, 5,
// 5, 5.
TEST(WidgetStyle, GeometryComesFromTheStylesheet) {
    StyleManager styles;
    ASSERT_TRUE(styles.loadString("Bar#bar\n"
                                  "{\n"
                                  "    margin: 5px;\n"
                                  "    margin-left: 9px;\n"
                                  "    spacing: 7px;\n"
                                  "    height: 60px;\n"
                                  "}\n"
                                  "*.placed { width: 30px; x: 4px; y: 6px; z-index: 3; }\n"
                                  "*.spaced { outer-margin: 2px; min-height: 15px; }\n"));
    Tree t;
    t.pane->setStyleManager(&styles);
    t.bar->setOrientation(Bar::kLeftToRight);
    auto a = t.child(50, 0);
    a->setStyle(Name("spaced"));
    auto placed = t.child(10, 10);
    placed->setStyle(Name("placed"));
    auto b = t.child(40, 0);
    t.pane->tick();
    EXPECT_EQ(t.bar->height(), 60) << "a fixed height";
    EXPECT_EQ(t.bar->margins(), (Margins{9, 5, 5, 5}));
    EXPECT_EQ(t.bar->spacing(), 7);
    // The outer margin of 2 moves a to 2,2, and its height is 60 - 5 - 5 - 2 - 2 = 46.
    EXPECT_EQ(boxOf(*a), (Box{2, 2, 50, 46}));
    // x, y and width come from the sheet, and setting x and y marks the child absolutely placed;
    // the height keeps its 10.
    EXPECT_EQ(boxOf(*placed), (Box{4, 6, 30, 10}));
    EXPECT_TRUE(placed->isAbsolutelyPlaced());
    EXPECT_EQ(placed->zIndex(), 3);
    EXPECT_EQ(b->x(), 2 + 50 + 2 + 7) << "the absolutely placed child takes no place in the row";
    // On the pane, b sits at the bar's left margin 9 plus 61, and at its top margin 5.
    EXPECT_EQ(b->absolutePosition(), (UIA::Point{9 + 61, 5}));

    // Leaving the class returns the child to the row.
    placed->setStyle(Name());
    t.pane->tick();
    EXPECT_FALSE(placed->isAbsolutelyPlaced());
    // Back in the row, it takes the place b had: 2 + 50 + 2 + 7 = 61.
    EXPECT_EQ(placed->x(), 61);
}

TEST(WidgetStyle, AutomaticSizesThatTheStylesheetFixesAreReported) {
    StyleManager styles;
    ASSERT_TRUE(styles.loadString("Bar#status\n{\n    spacing: 1px;\n}\n\nBar#status\n{\n    height: 40px;\n"
                                  "    width: 100px;\n}\n"));
    std::vector<std::string> heard;
    const int listener = addStyleDiagnosticsListener([&](const std::string& text) { heard.push_back(text); });
    Tree t;
    t.pane->setStyleManager(&styles);
    auto bar = Widget::create<Bar>();
    bar->setOrientation(Bar::kLeftToRight);
    bar->setAutomaticBreadth(true);
    bar->setAutomaticLength(true);
    // A flexible child in a bar whose length is also automatic is itself reported as a
    // contradiction.
    bar->setFlexibleChild(0);
    bar->addChild(Widget::create<Widget>());
    t.pane->addChild(bar, Name("status"));
    t.pane->tick();
    removeStyleDiagnosticsListener(listener);
    EXPECT_EQ(heard,
              (std::vector<std::string>{
                  "Layout contradiction - height of Bar status is given at line 6 of the stylesheet but also "
                  "computed automatically by styleBreadthXXX!!!",
                  " Layout contradiction - Bar status has a flexible element, but is also computed "
                  "automatically by styleLengthXXX!!!",
                  "Layout contradiction - width of Bar status is given at line 6 of the stylesheet but also "
                  "computed automatically by styleLengthXXX!!!",
              }));
}

} // namespace

namespace {

// A 20 x 10 window with a bar filling it and two child bars, painted at a scale factor.
struct PaintedTree {
    // The root's margin of 1 all round leaves room for two 9-wide children, left from x 1 to 9 and
    // right from 10 to 18, each filling the inner height.
    explicit PaintedTree(const char* sheet) {
        EXPECT_TRUE(styles.loadString(sheet));
        pane->setStyleManager(&styles);
        pane->setSize(20, 10);
        pane->addChild(root, Name("root"));
        root->setOrientation(Bar::kLeftToRight);
        root->setSize(20, 10);
        root->setMargins({1, 1, 1, 1});
        for (auto* child : {&left, &right}) {
            *child = Widget::create<Bar>();
            (*child)->setOrientation(Bar::kTopToBottom);
            (*child)->setSize(9, 0);
        }
        root->addChild(left, Name("left"));
        root->addChild(right, Name("right"));
        pane->tick();
    }
    const UIA::Picture& paint(float scale) {
        // The picture is sized in device pixels for the scale and cleared to 0, so anything not
        // painted reads as 0.
        EXPECT_TRUE(back.setSize(int32_t(20 * scale), int32_t(10 * scale)));
        back.setRect({0, 0, back.width(), back.height()}, 0);
        BackgroundDrawingCanvas canvas(back, scale);
        // Only the pane's pending invalid area is painted, and taking it empties it for the next
        // paint.
        pane->paintTree(canvas, pane->takeInvalidArea());
        return back;
    }
    StyleManager styles;
    UIA::Picture back;
    std::shared_ptr<Pane> pane = Widget::create<Pane>();
    std::shared_ptr<Bar> root = Widget::create<Bar>();
    std::shared_ptr<Bar> left, right;
};

constexpr const char* kSheet =
    "Bar#root { background-color: rgb(0, 0, 255); }\n"
    "Bar#left { background-color: rgb(255, 0, 0); }\n"
    "Bar#left:over { background-color: rgb(0, 255, 0); }\n"
    "Bar#right { background-color: no; background-border-color: rgb(255, 255, 255); }\n";

TEST(WidgetPaint, LayersAtScaleOneAndTwo) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        PaintedTree t(kSheet);
        const UIA::Picture& back = t.paint(scale);
        // at reads the device pixel where a logical coordinate lands at this scale.
        const auto at = [&](int x, int y) { return back.pixel(int32_t(x * scale), int32_t(y * scale)); };
        EXPECT_EQ(at(0, 0), 0xFF0000FFu) << "the root's margin shows its background";
        EXPECT_EQ(at(1, 1), 0xFFFF0000u) << "the left child inside the root's margins";
        EXPECT_EQ(at(9, 5), 0xFFFF0000u);
        EXPECT_EQ(at(10, 1), 0xFFFFFFFFu) << "the right child's border";
        // The right child draws only its border, so the root's blue shows inside it.
        EXPECT_EQ(at(14, 5), 0xFF0000FFu) << "background-color no: no fill";
        EXPECT_EQ(at(19, 9), 0xFF0000FFu);
        // At scale 2 every logical pixel is two device pixels wide.
        if (scale == 2.0f) {
            // Device x 19 is logical 9.5, still inside the left child's last column.
            EXPECT_EQ(back.pixel(19, 2), 0xFFFF0000u);
        }
    }
}

TEST(WidgetPaint, StateLooksNeedNoRestyle) {
    PaintedTree t(kSheet);
    t.paint(1.0f);
    t.pane->setWidgetUnderPointer(t.left.get());
    // Only the left child is invalidated, so only its area is painted again.
    t.left->invalidate();
    ASSERT_FALSE(t.left->isStyleDirty());
    const UIA::Picture& back = t.paint(1.0f);
    EXPECT_EQ(back.pixel(5, 5), 0xFF00FF00u);
    // The right child's area was not invalid, so the cleared picture keeps 0 there.
    EXPECT_EQ(back.pixel(14, 5), 0u) << "only the invalid area is painted";
}

TEST(WidgetPaint, CanvasRoundsDeviceRectanglesOutward) {
    UIA::Picture back;
    ASSERT_TRUE(back.setSize(8, 8));
    BackgroundDrawingCanvas canvas(back, 1.5f);
    // At scale 1.5, 1 and 3 become 1.5 and 4.5; left and top round down to 1 and right and bottom
    // round up to 5.
    EXPECT_EQ(canvas.toDevice({1, 1, 3, 3}), (UIA::Rect{1, 1, 5, 5}));
    canvas.setOrigin({2, 0});
    // With origin x 2, the x edges 3 and 5 become 4.5 and 7.5, rounded out to 4 and 8.
    EXPECT_EQ(canvas.toDevice({1, 1, 3, 3}), (UIA::Rect{4, 1, 8, 5}));
}

} // namespace

namespace {

TEST(WeftInit, StartingTwiceEndsTheProcess) {
    ASSERT_TRUE(initWeft());
    EXPECT_TRUE(weftInitialised());
    // EXPECT_EXIT runs the second initWeft in a child process, which must exit with code 1; this
    // process stays initialised.
    EXPECT_EXIT(initWeft(), ::testing::ExitedWithCode(1), "");
    shutdownWeft();
    EXPECT_FALSE(weftInitialised());
    EXPECT_TRUE(initWeft()) << "again after the end";
    shutdownWeft();
}

} // namespace

namespace {

// A skin folder with a 4 x 4 white picture "Panel.png".
class SkinPictures : public ::testing::Test {
protected:
    // SetUp mirrors CompoundTest but leaves the container reading the skin folder.
    void SetUp() override {
        ManagerContainer::setSkinSearch(true);
        const auto panel = Fixtures::tga(2, 4, 4, 32, true, std::vector<uint8_t>(4 * 4 * 4, 0xFF));
        dir.write("skin/pictures/Panel.png", std::string(panel.begin(), panel.end()));
        container = std::make_unique<ManagerContainer>(GP::ResourceModule::executable(),
                                                       ManagerContainer::Locations{dir.path(), dir.path()});
        container->decideSource();
        container->setSourceMode(ManagerContainer::kSkinFolder, dir.path() / "skin");
    }
    void TearDown() override { ManagerContainer::setSkinSearch(false); }
    TempDir dir;
    std::unique_ptr<ManagerContainer> container;
};

TEST_F(SkinPictures, PicturesThatDoNotStretchFixTheSize) {
    StyleManager styles(container.get());
    ASSERT_TRUE(styles.loadString(
        "Bar#h { image: url(\"Panel.png\"); fixed-left: 1; fixed-right: 1; margin: 2px; }\n"
        "Bar#n { image: url(\"Panel.png\"); width: 50px; }\n"
        "Bar#c { image: url(\"Panel.png\"); picture-includes-margin: true; margin: 3px; }\n"));
    auto pane = Widget::create<Pane>();
    pane->setStyleManager(&styles);
    std::vector<std::shared_ptr<Bar>> bars;
    for (const char* id : {"h", "n", "c"}) {
        bars.push_back(Widget::create<Bar>());
        bars.back()->setAbsolutelyPlaced(true);
        bars.back()->setSize(30, 30);
        pane->addChild(bars.back(), Name(id));
    }
    pane->tick();
    // Fixed left and right of 1 let the picture stretch across the 30 width, while its 4 rows plus
    // margins 2 and 2 fix the height at 8.
    EXPECT_EQ(boxOf(*bars[0]), (Box{0, 0, 30, 8}))
        << "stretches across; its height and the margins fix the height";
    EXPECT_EQ(boxOf(*bars[1]), (Box{0, 0, 4, 4})) << "the picture's width wins over the stylesheet's";
    // With the picture covering the margins, its 4 by 4 size is the whole widget, margins of 3
    // included.
    EXPECT_EQ(boxOf(*bars[2]), (Box{0, 0, 4, 4})) << "a picture that covers the margins";
}

TEST_F(SkinPictures, TheDyeColourShowsThroughTheMask) {
    StyleManager styles(container.get());
    ASSERT_TRUE(
        styles.loadString("Bar#d { dye-mask: url(\"Panel.png\"); fixed: 1; dye-color: rgb(0, 128, 0); }\n"
                          "Bar#d:over { dye-color: rgb(0, 0, 200); }\n"));
    auto pane = Widget::create<Pane>();
    pane->setStyleManager(&styles);
    pane->setSize(10, 10);
    auto bar = Widget::create<Bar>();
    bar->setOrientation(Bar::kLeftToRight);
    bar->setAbsolutelyPlaced(true);
    bar->setSize(10, 10);
    pane->addChild(bar, Name("d"));
    pane->tick();
    UIA::Picture back;
    ASSERT_TRUE(back.setSize(10, 10));
    // rgb(0, 128, 0) gives 0xFF008000 and rgb(0, 0, 200) gives 0xFF0000C8.
    for (uint32_t expected : {0xFF008000u, 0xFF0000C8u}) {
        // The back buffer is reset to opaque black before each paint, so each pass shows only that
        // pass's dye.
        back.setRect({0, 0, 10, 10}, 0xFF000000);
        BackgroundDrawingCanvas canvas(back, 1.0f);
        pane->paintTree(canvas, {0, 0, 10, 10});
        EXPECT_EQ(back.pixel(5, 5), expected);
        pane->setWidgetUnderPointer(bar.get()); // the over look, without a new style application
    }
}

TEST_F(SkinPictures, PicturesAtScaleOneAndTwo) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        StyleManager styles(container.get());
        ASSERT_TRUE(styles.loadString("Bar#p { image: url(\"Panel.png\"); fixed: 1; margin: 2px; }"));
        auto pane = Widget::create<Pane>();
        pane->setStyleManager(&styles);
        pane->setSize(20, 10);
        auto bar = Widget::create<Bar>();
        bar->setOrientation(Bar::kLeftToRight);
        bar->setAbsolutelyPlaced(true);
        bar->setSize(20, 10);
        pane->addChild(bar, Name("p"));
        pane->tick();
        PictureRef ref;
        ASSERT_TRUE(styles.get(*bar, Name("picture"), ref));
        ASSERT_TRUE(ref && ref->lookup(scale));
        UIA::Picture back;
        ASSERT_TRUE(back.setSize(int32_t(20 * scale), int32_t(10 * scale)));
        // Pictures blend onto what is there: an opaque back buffer, as the window keeps it.
        back.setRect({0, 0, back.width(), back.height()}, 0xFF000000);
        BackgroundDrawingCanvas canvas(back, scale);
        pane->paintTree(canvas, pane->takeInvalidArea());
        const auto at = [&](int x, int y) { return back.pixel(int32_t(x * scale), int32_t(y * scale)); };
        // A margin of 2 on the 20 by 10 bar leaves the picture from 2,2 to just before 18,8.
        EXPECT_EQ(at(1, 1), 0xFF000000u) << "the picture stays inside the margins";
        EXPECT_EQ(at(2, 2), 0xFFFFFFFFu);
        EXPECT_EQ(at(17, 7), 0xFFFFFFFFu) << "stretched over the inner rectangle";
        EXPECT_EQ(at(18, 8), 0xFF000000u);
    }
}

TEST(WidgetPaint, TheGroundIsAsIfLaidFirst) {
    // Each drawing onto a pending ground gives what it gives onto the ground laid first.
    UIA::Picture translucent;
    ASSERT_TRUE(translucent.setSize(3, 3));
    // Alpha 0x80 makes the picture translucent, so drawing it depends on what lies below.
    translucent.setRect({0, 0, 3, 3}, 0x80FF0000);
    translucent.setHasAlpha(true);
    using Draw = void (*)(BackgroundDrawingCanvas&, const UIA::Picture&);
    const struct {
        const char* what;
        Draw draw;
    } cases[] = {
        {"nothing", [](BackgroundDrawingCanvas&, const UIA::Picture&) {}},
        {"an opaque fill over all",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) {
             c.fill({0, 0, 8, 8}, 0xFF112233);
         }},
        {"an opaque fill over part",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) {
             c.fill({1, 1, 8, 8}, 0xFF112233);
         }},
        {"an opaque fill over all but clipped",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) {
             c.pushClip({0, 0, 4, 8});
             c.fill({0, 0, 8, 8}, 0xFF112233);
             c.popClip();
         }},
        {"a translucent fill over all",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) {
             c.fill({0, 0, 8, 8}, 0x80112233);
         }},
        {"a picture",
         [](BackgroundDrawingCanvas& c, const UIA::Picture& p) {
             c.picture({2, 2, 5, 5}, p, 0);
         }},
        {"a frame",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) {
             c.frame({0, 0, 6, 6}, 0xFF00FF00);
         }},
        {"the target drawn on directly",
         [](BackgroundDrawingCanvas& c, const UIA::Picture&) { c.target().blendPixel(3, 3, 0x80000000); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        UIA::Picture laid, pending;
        ASSERT_TRUE(laid.setSize(8, 8) && pending.setSize(8, 8));
        laid.setRect({0, 0, 8, 8}, 0xFF000000);
        pending.setRect({0, 0, 8, 8}, 0xFF000000);
        // laid gets the white ground at once and keeps a black last row and column outside it.
        laid.setRect({0, 0, 7, 7}, 0xFFFFFFFF);
        BackgroundDrawingCanvas first(laid, 1.0f), later(pending, 1.0f);
        k.draw(first, translucent);
        // pending gets the same ground only as a promise; layGround must make every drawing come
        // out as it did on laid.
        later.setGround({0, 0, 7, 7}, 0xFFFFFFFF);
        k.draw(later, translucent);
        later.layGround();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(pending.pixel(x, y), laid.pixel(x, y)) << x << "," << y;
    }
}

} // namespace

// The style manager's candidates cached for a widget depend on its ancestors' ids and classes: a change of
// either restyles the whole subtree from the sheet, and a pane that goes leaves nothing cached behind.
TEST(WidgetStyle, AnAncestorsIdOrClassChangeRestylesTheSubtree) {
    StyleManager styles;
    ASSERT_TRUE(styles.loadString("Bar { width: 300px }\n"
                                  "* { min-height: 10px }\n"
                                  "Bar#outer * { min-height: 20px }\n"
                                  "Bar.tall * { min-height: 30px }\n"));
    Tree t;
    t.pane->setStyleManager(&styles);
    auto inner = Widget::create<Bar>();
    t.bar->addChild(inner);
    auto leaf = Widget::create<Widget>();
    inner->addChild(leaf);
    // Only the * rule reaches the leaf, giving 10.
    t.pane->tick();
    EXPECT_EQ(leaf->minimumHeight(), 10);
    // The new id on the leaf's grandparent must restyle the leaf at the next tick.
    t.bar->setId(Name("outer"));
    t.pane->tick();
    EXPECT_EQ(leaf->minimumHeight(), 20) << "a grandchild of #outer";
    t.bar->setId(Name("other"));
    // The id now fails Bar#outer, and class tall matches instead.
    t.bar->setStyle(Name("tall"));
    t.pane->tick();
    EXPECT_EQ(leaf->minimumHeight(), 30) << "a grandchild of .tall";

    // A nonzero count shows that elements are cached before the tree is released.
    const size_t before = styles.cachedElementCount();
    ASSERT_GT(before, 0u);
    t.bar.reset();
    inner.reset();
    leaf.reset();
    // The pane goes last, and once it is gone no element of the tree, the pane included, is left
    // in the cache.
    t.pane.reset();
    EXPECT_EQ(styles.cachedElementCount(), 0u) << "the pane's own candidates too";
}

// A hidden widget leaves the window with whole ticks but keeps its countdown, which resumes when it is shown;
// one that ends while hidden leaves nothing behind that a tick could reach.
TEST(WidgetTree, AHiddenWidgetsCountdownWaitsThroughWholeTicks) {
    Tree t;
    auto w = Widget::create<TimedWidget>();
    t.bar->addChild(w);
    t.pane->tick();
    w->requestTimer(4);
    // This tick counts one of the four, leaving 3.
    t.pane->tick();
    w->setVisible(false);
    for (int i = 0; i < 5; ++i)
        t.pane->tick();
    EXPECT_EQ(w->pane(), nullptr) << "hidden widgets leave the window";
    // None of the five hidden ticks counts, so the countdown still stands at 3.
    EXPECT_EQ(t.pane->timerCount(w.get()), 3);
    w->setVisible(true);
    t.pane->tick();
    t.pane->tick();
    EXPECT_EQ(w->fired, 0);
    t.pane->tick();
    // Two visible ticks bring the count to 1, and the third fires it.
    EXPECT_EQ(w->fired, 1) << "four visible ticks in all";

    w->requestTimer(2);
    w->setVisible(false);
    t.pane->tick();
    Widget* raw = w.get();
    t.bar->removeChild(raw);
    // The widget is destroyed while its countdown of 2 is still pending.
    w.reset();
    for (int i = 0; i < 3; ++i)
        t.pane->tick();
    // raw is only used as a lookup key; the pane must hold no countdown for the destroyed widget.
    EXPECT_EQ(t.pane->timerCount(raw), 0);
}
