// A widget tree in a window on the headless platform: frames on timer ticks, the back buffer on the
// screen at the display's scale, and pointer events routed to the widget under the pointer.
#include "platform/headless/HeadlessBackend.h"
#include "uia/Application.h"
#include "uia/InputEvents.h"
#include "uia/MessageQueue.h"
#include "uia/StandaloneWindow.h"
#include "weft/core/Bar.h"
#include "weft/core/Window.h"
#include "weft/style/StyleManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Weft;
using Kind = Platform::Event::Kind;

namespace {

class RecordingBar : public Bar {
public:
    bool onEvent(uint32_t type, void* data) override {
        // Every type from kWidgetPress upward is read as mouse data, so the release, click and
        // double press types the test expects must lie at or above it; enter and leave carry no
        // position and are stored with zeros; every event is reported as handled.
        if (type >= kWidgetPress) {
            const auto* d = static_cast<UIA::MouseEventData*>(data);
            events.push_back({int32_t(type), d->x, d->y});
        } else if (type == UIA::kEventMouseEnter || type == UIA::kEventMouseLeave) {
            events.push_back({int32_t(type), 0, 0});
        }
        return true;
    }
    // One entry per event as {type, x, y}, in arrival order. The position is relative to the
    // panel: a press at window point (12, 7) on a panel placed at (10, 5) is stored as (2, 2).
    std::vector<std::vector<int32_t>> events;
};

class WidgetWindow : public ::testing::Test {
protected:
    // The backend is installed before the Application is made. The style sheet paints the panel
    // red, and blue while it is in its down state.
    void SetUp() override {
        Platform::setBackend(&backend);
        app = std::make_unique<UIA::Application>();
        ASSERT_TRUE(styles.loadString("Bar#panel { background-color: rgb(255, 0, 0); }\n"
                                      "Bar#panel:down { background-color: rgb(0, 0, 255); }\n"));
    }
    // Tears down in the reverse of the order SetUp and open built things, so the backend is
    // cleared last.
    void TearDown() override {
        window.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    // The DPI scale is set before the window is created. The 20 by 10 panel at (10, 5) covers
    // logical x 10 to 29 and y 5 to 14 of the 40 by 20 window, which are the edges the tests
    // probe.
    void open(float scale) {
        backend.setDpiScale(scale);
        window = std::make_unique<Window<UIA::StandaloneWindow>>();
        window->rootPane()->setStyleManager(&styles);
        panel = Widget::create<RecordingBar>();
        panel->setOrientation(Bar::kLeftToRight); // installs the bar's paint procedure
        panel->setPosition(10, 5);
        panel->setSize(20, 10);
        panel->setAbsolutelyPlaced(true);
        window->rootPane()->addChild(panel, Name("panel"));
        UIA::WindowParameters p;
        p.contentFlags = UIA::WindowParameters::kHasSize;
        p.rect = UIA::Rect::ofSize(0, 0, 40, 20);
        ASSERT_TRUE(window->create(p));
        native = backend.lastWindow();
    }
    // Runs the loop until a quit posted after a delay of 100'000, so timer-driven frames and
    // scripted events are processed before the test looks.
    void pump() {
        app->callAfter(100'000, [] { UIA::MessageQueue::instance().postQuit(); });
        app->run();
    }
    void script(Platform::Event e) {
        e.window = native->id();
        backend.scriptEvent(e);
    }
    // Reads the native window's row-major frame, so x and y are device pixels, not logical units.
    uint32_t screen(int x, int y) const {
        return native->frame.at(size_t(y) * size_t(native->width) + size_t(x));
    }

    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
    StyleManager styles;
    std::unique_ptr<Window<UIA::StandaloneWindow>> window;
    std::shared_ptr<RecordingBar> panel;
    Platform::HeadlessWindow* native = nullptr;
};

TEST_F(WidgetWindow, TheTreeReachesTheScreenAtEachScale) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        open(scale);
        pump();
        EXPECT_EQ(window->scale(), scale);
        EXPECT_EQ(window->backBuffer().width(), int32_t(40 * scale));
        // Maps logical points to device pixels: at scale 2 the panel's last point (29, 14) is read
        // at pixel (58, 28).
        const auto at = [&](int x, int y) { return screen(int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(10, 5), 0xFFFF0000u);
        EXPECT_EQ(at(29, 14), 0xFFFF0000u);
        EXPECT_EQ(at(9, 5), 0xFFFFFFFFu) << "what no widget covers shows the window colour";
        EXPECT_EQ(at(30, 15), 0xFFFFFFFFu);
    }
}

TEST_F(WidgetWindow, PointerEventsReachTheWidgetUnderThePointer) {
    open(1.0f);
    pump();
    const auto button = [](Kind k, int x, int y, int clicks = 1) {
        Platform::Event e(k, 0, x, y);
        e.button = 1, e.clicks = clicks;
        return e;
    };
    script(Platform::Event(Kind::MouseMoved, 0, 12, 7));
    script(button(Kind::ButtonDown, 12, 7));
    pump();
    EXPECT_EQ(screen(15, 10), 0xFF0000FFu) << "the down look while pressed, without a new style application";
    script(button(Kind::ButtonUp, 13, 8));
    script(button(Kind::ButtonDown, 13, 8, 2)); // a double click: no click after its release
    script(button(Kind::ButtonUp, 13, 8));
    script(button(Kind::ButtonDown, 14, 8));
    // x 35 lies past the panel's right edge at 29, so the pointer leaves it first. The release
    // there is still recorded as x 25, which is 35 minus 10.
    script(Platform::Event(Kind::MouseMoved, 0, 35, 8));
    script(button(Kind::ButtonUp, 35, 8)); // released elsewhere: no click
    pump();
    using V = std::vector<int32_t>;
    EXPECT_EQ(panel->events, (std::vector<V>{{int32_t(UIA::kEventMouseEnter), 0, 0},
                                             {kWidgetPress + 1, 2, 2},
                                             {kWidgetRelease + 1, 3, 3},
                                             {kWidgetClick + 1, 3, 3},
                                             {kWidgetDoublePress + 1, 3, 3},
                                             {kWidgetRelease + 1, 3, 3},
                                             {kWidgetPress + 1, 4, 3},
                                             {int32_t(UIA::kEventMouseLeave), 0, 0},
                                             {kWidgetRelease + 1, 25, 3}}));
    // Once the last button is up the panel is drawn in its red look again.
    EXPECT_EQ(screen(15, 10), 0xFFFF0000u);
}

} // namespace
