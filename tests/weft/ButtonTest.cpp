// Button signals from the pointer and key events the root pane routes, and from widget-timer ticks.
#include "weft/core/Button.h"
#include "uia/InputEvents.h"
#include "weft/core/Pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Weft;
using namespace UIA;

namespace {

// A 100×100 pane holds one 40×20 button placed at (10,10), and every signal appends a named entry
// to log. pressed adds "*" for a double press and the x position relative to the button: a click
// at x 15 logs "pressed@5".
class ButtonSignals : public ::testing::Test {
protected:
    void SetUp() override {
        pane->setSize(100, 100);
        button->setAbsolutelyPlaced(true);
        button->setPosition(10, 10);
        button->setSize(40, 20);
        pane->addChild(button);
        pane->tick();
        const auto note = [this](std::string name) { return [this, name] { log.push_back(name); }; };
        button->pressed.connect([this](const ButtonImpl::tSignalData& d, Point p) {
            log.push_back(std::string("pressed") + (d.doublePress ? "*" : "") + "@" + std::to_string(p.x));
        });
        button->clicked.connect([this](const ButtonImpl::tSignalData& d) {
            log.push_back(std::string("clicked") + (d.doublePress ? "*" : ""));
        });
        button->doubleClicked.connect([this](const ButtonImpl::tSignalData& d) {
            log.push_back(std::string("doubleClicked") + (d.doublePress ? "*" : ""));
        });
        button->entered.connect(note("entered"));
        button->left.connect(note("left"));
        button->released.connect(note("released"));
        button->repeated.connect(note("repeated"));
        button->hoverElapsed.connect(note("hoverElapsed"));
        button->rightClicked.connect([this](const MouseEventData&) { log.push_back("rightClicked"); });
    }
    void move(int x, int y) {
        PointerEventData d{x, y, 0};
        pane->routeInputEvent(kEventMouseMove, &d);
    }
    // The default point (15,15) lies inside the button, which covers x 10–50 and y 10–30.
    void mouse(int kind, int x = 15, int y = 15, int button = kButtonLeft) {
        MouseEventData d{x, y, 0, button, kind};
        pane->routeInputEvent(kEventMouseButton, &d);
    }
    // The ticks at which something was logged, as "tick:signal". Whole ticks, as the window makes them: the
    // timers, then the update pass that detaches hidden widgets.
    void tick(int n) {
        for (int i = 1; i <= n; ++i) {
            const size_t before = log.size();
            pane->tick();
            for (size_t k = before; k < log.size(); ++k)
                log[k] = std::to_string(i) + ":" + log[k];
        }
    }

    std::shared_ptr<Pane> pane = Widget::create<Pane>();
    std::shared_ptr<Button> button = Widget::create<Button>();
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// The first press also raises "entered", because the pointer arrives over the button with it. In a
// double click the second press is marked "*". Double-click mode decides whether the second
// release gives doubleClicked or a second clicked.
TEST_F(ButtonSignals, ClickAndDoubleClickInBothModes) {
    mouse(kPress);
    mouse(kRelease);
    EXPECT_EQ(log, (Log{"entered", "pressed@5", "released", "clicked"}));
    for (bool mode : {false, true}) {
        SCOPED_TRACE(mode);
        log.clear();
        button->setDoubleClickMode(mode);
        mouse(kPress);
        mouse(kRelease);
        mouse(kDoubleClick);
        mouse(kRelease);
        EXPECT_EQ(log, (Log{"pressed@5", "released", "clicked", "pressed*@5",
                            mode ? "doubleClicked*" : "clicked*", "released"}));
    }
    log.clear();
    mouse(kPress, 15, 15, kButtonRight);
    mouse(kRelease, 15, 15, kButtonRight);
    EXPECT_EQ(log, (Log{"rightClicked"}));
}

// Holding the button raises repeated on tick 5 and on every tick after that. Release and click
// happen inside mouse(), so they carry no tick prefix, and the three ticks after release add
// nothing.
TEST_F(ButtonSignals, HoldingRepeatsFromTheFifthTick) {
    mouse(kPress);
    log.clear();
    tick(10);
    EXPECT_EQ(log,
              (Log{"5:repeated", "6:repeated", "7:repeated", "8:repeated", "9:repeated", "10:repeated"}));
    log.clear();
    mouse(kRelease);
    tick(3);
    EXPECT_EQ(log, (Log{"released", "clicked"}));
}

// Ticks while the button is hidden do not count toward the repeat delay: 3 visible ticks plus 2
// more make the five, so repeated comes on the second tick after the button is shown again.
TEST_F(ButtonSignals, AHiddenButtonsCountdownWaits) {
    mouse(kPress);
    log.clear();
    tick(3);
    button->setVisible(false);
    tick(4);
    EXPECT_TRUE(log.empty());
    button->setVisible(true);
    tick(2);
    EXPECT_EQ(log, (Log{"2:repeated"})) << "two more ticks complete the five";
}

// With a delay of 3, hoverElapsed comes once, on the third tick. On the second visit only one tick
// has passed, so the press brings hoverElapsed early, ahead of pressed. Point (90,90) lies outside
// the button.
TEST_F(ButtonSignals, HoverElapsesOnceOrAtAnEarlierPress) {
    button->setHoverDelay(3);
    move(15, 15);
    tick(5);
    EXPECT_EQ(log, (Log{"entered", "3:hoverElapsed"}));
    log.clear();
    move(90, 90);
    move(15, 15);
    tick(1);
    mouse(kPress);
    EXPECT_EQ(log, (Log{"left", "entered", "hoverElapsed", "pressed@5"}));
    log.clear();
    move(90, 90); // leaving ends the press-and-hold
    tick(8);
    EXPECT_EQ(log, (Log{"left"}));
}

TEST_F(ButtonSignals, TheActivationKey) {
    pane->setInputWidget(button.get());
    // The first event counts as handled whatever the activation mode; the other key is not
    // handled. Mode 0 gives no signal, 1 gives clicked and 2 gives doubleClicked.
    KeyEventData enter{5u | kShiftHeld, 5, true};
    KeyEventData other{'A', 'A', true};
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        log.clear();
        button->setKeyActivation(mode);
        EXPECT_TRUE(pane->routeInputEvent(kEventKeyDown, &enter)) << "handled whatever the setting";
        EXPECT_FALSE(pane->routeInputEvent(kEventKeyDown, &other));
        EXPECT_EQ(log, mode == 0 ? Log{} : Log{mode == 1 ? "clicked" : "doubleClicked"});
    }
}

} // namespace

// A released handler that takes its button out of the window and lets go of it: the routing still holds it
// until it is done, and a removed button does not click.
TEST_F(ButtonSignals, AReleasedHandlerMayRemoveItsButton) {
    // The weak pointer only observes whether the button has been destroyed.
    std::weak_ptr<Button> weak = button;
    button->released.connect([this] {
        pane->removeChild(button.get());
        button.reset();
    });
    mouse(kPress);
    mouse(kRelease);
    EXPECT_TRUE(weak.expired()) << "gone once the routing let go of it";
    EXPECT_EQ(log, (Log{"entered", "pressed@5", "released"}));
    // The second press and release land on the pane alone, so the log keeps only its first three
    // entries.
    mouse(kPress); // nothing under the pointer but the pane
    mouse(kRelease);
    EXPECT_EQ(log.size(), 3u);
}
