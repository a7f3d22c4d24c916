// Top-level windows on the headless backend: event translation, the close protocol, invalidation and
// presentation at the display scales users have.
#include "platform/headless/HeadlessBackend.h"
#include "tests/uia/QuitGate.h"
#include "uia/Application.h"
#include "uia/DeviceContext.h"
#include "uia/Events.h"
#include "uia/InputEvents.h"
#include "uia/KeyCodes.h"
#include "uia/MessageQueue.h"
#include "uia/Picture.h"
#include "uia/StandaloneWindow.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace UIA;
using Kind = Platform::Event::Kind;

namespace {

// One recorded event: its type id, its payload flattened to numbers for the kinds that carry
// numbers, and the text of a text event; every other kind keeps empty values and text, so tests
// compare whole vectors and counts.
struct Received {
    uint32_t type;
    std::vector<int32_t> values; // the event's data as numbers, where it has any
    std::string text;
};

// Records what it receives and paints its back buffer, as the widget library's window does.
class RecordingWindow : public StandaloneWindow {
public:
    // Every event is appended to received after its payload is copied, so counts by type via of()
    // cover all kinds. Paint is claimed here; all other events then go on to StandaloneWindow's
    // own handling, which is what makes the close and destroy protocol run as it would in a real
    // window.
    bool onEvent(uint32_t type, void* data) override {
        Received r{type, {}, {}};
        switch (type) {
        case kEventMouseButton: {
            auto* d = static_cast<MouseEventData*>(data);
            // Order matters to the tests: position, modifier word, button, then kind (press,
            // release or double click), e.g. {100, 50, kShiftHeld, kButtonRight, kPress}.
            r.values = {d->x, d->y, d->modifiers, d->button, d->kind};
            break;
        }
        case kEventMouseMove:
        case kEventMouseDrag:
        case kEventMouseEnter:
        case kEventMouseLeave: {
            auto* d = static_cast<PointerEventData*>(data);
            r.values = {d->x, d->y, d->modifiers};
            break;
        }
        case kEventMouseRaw:
            // Raw motion keeps its fractional deltas, so it goes to its own list; the Received
            // entry still gets pushed, with empty values.
            raw.push_back(*static_cast<RawMotionEventData*>(data));
            break;
        case kEventMouseWheel: {
            auto* d = static_cast<WheelEventData*>(data);
            r.values = {d->x, d->y, d->modifiers, d->delta, d->vertical};
            break;
        }
        case kEventKeyDown:
        case kEventKeyUp: {
            auto* d = static_cast<KeyEventData*>(data);
            // The key code with modifier bits, the layout-independent physical code, then
            // firstPress as 1 or 0 (0 for an auto-repeat).
            r.values = {int32_t(d->keyCode), int32_t(d->physicalCode), d->firstPress};
            break;
        }
        case kEventModifiers:
            r.values = {static_cast<ModifierEventData*>(data)->modifiers};
            break;
        case kEventText:
            r.text = *static_cast<std::string*>(data);
            break;
        case kEventWindowResized:
            r.values = {*static_cast<int32_t*>(data)};
            break;
        case kEventWindowPaint: {
            auto* dc = static_cast<DeviceContext*>(data);
            // Both scale factors are stored times a hundred to compare as integers: at a display
            // scale of 1.5 this records {200, 150}, the back buffer's integer factor and the exact
            // one.
            r.values = {int32_t(dc->integerFactor() * 100), int32_t(dc->exactFactor() * 100)};
            // With no back buffer set, the paint is recorded but draws nothing.
            if (backBuffer) dc->drawPicture(*backBuffer);
            break;
        }
        default:
            break;
        }
        received.push_back(r);
        return type == kEventWindowPaint || StandaloneWindow::onEvent(type, data);
    }
    // Filters received by type, keeping arrival order, so index 0 is the first such event and
    // back() the latest.
    std::vector<Received> of(uint32_t type) const {
        std::vector<Received> out;
        for (const auto& r : received)
            if (r.type == type) out.push_back(r);
        return out;
    }
    std::vector<Received> received;
    std::vector<RawMotionEventData> raw;
    Picture* backBuffer = nullptr;
};

// Each test gets its own headless backend, installed before the application is built so that both
// the application and the windows see it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setBackend(&backend);
        // allow starts true so that teardown and the tests that quit are not blocked by a refusal;
        // a test that wants a refusal sets it false itself.
        app = std::make_unique<QuitGate>();
        app->allow = true;
    }
    void TearDown() override {
        // Torn down in reverse order of creation: the window before the application, and both
        // before the backend is uninstalled.
        window.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    // Sets the backend's scale before creating, because the device size is derived at creation:
    // 628 x 336 logical at 1.5 gives 942 x 504 device pixels. Calling it again replaces the
    // previous window, which destroys it.
    void open(float scale, int width = 628, int height = 336) {
        backend.setDpiScale(scale);
        window = std::make_unique<RecordingWindow>();
        WindowParameters p;
        p.contentFlags =
            WindowParameters::kHasSize | WindowParameters::kClientSize | WindowParameters::kHasTitle;
        p.windowFlags = WindowParameters::kFixedSize;
        p.rect = Rect::ofSize(0, 0, width, height);
        p.title = "Taliska+ Updater";
        ASSERT_TRUE(window->create(p));
        // The headless window the backend made last is the one just created; scripted events and
        // the assertions on device pixels go through it.
        native = backend.lastWindow();
    }
    // Lets the loop handle what is queued, then ends it without asking anybody.
    void pump() {
        // callAfter takes microseconds (1000 is 1 ms). The quit is posted straight to the queue,
        // so QuitGate is not asked and asked stays unchanged; events scripted before the call are
        // handled before the timer fires.
        app->callAfter(1000, [] { MessageQueue::instance().postQuit(); });
        app->run();
    }
    void script(Platform::Event e) {
        // Stamping the native window's id routes the scripted event to this window; it must be
        // called after open().
        e.window = native->id();
        backend.scriptEvent(e);
    }
    // Builds a button event in device pixels; clicks of 2 becomes a double click and mods uses the
    // platform's modifier bits.
    static Platform::Event button(Kind k, int x, int y, int b, int clicks = 1, uint32_t mods = 0) {
        Platform::Event e(k, 0, x, y);
        e.button = b, e.clicks = clicks, e.modifiers = mods;
        return e;
    }
    static Platform::Event key(Kind k, int scancode, int32_t keycode, uint32_t mods, bool repeat = false) {
        Platform::Event e(k);
        e.scancode = scancode, e.keycode = keycode, e.modifiers = mods, e.repeat = repeat;
        return e;
    }

    Platform::HeadlessBackend backend;
    std::unique_ptr<QuitGate> app;
    std::unique_ptr<RecordingWindow> window;
    Platform::HeadlessWindow* native = nullptr;
};

// At 1.5 the window is centred on the 1920 x 1080 work area by its device size: (1920 - 942) / 2 =
// 489. The logical size stays 628 x 336, and the integer factor becomes 2.
TEST_F(WindowTest, CreationSizesInDevicePixelsAndBecomesTheMainWindow) {
    open(1.5f);
    EXPECT_EQ(native->width, 942);
    EXPECT_EQ(native->height, 504);
    EXPECT_EQ(native->x, (1920 - 942) / 2) << "centred for its size in device pixels";
    EXPECT_EQ(native->y, (1080 - 504) / 2);
    EXPECT_EQ(window->impl()->getSize(), (Point{628, 336}));
    EXPECT_EQ(window->impl()->scaleFactor(), 2.0f);
    EXPECT_EQ(app->mainWindow(), window.get());
    EXPECT_EQ(window->received.front().type, kEventWindowCreated);
    EXPECT_FALSE(native->visible) << "windows start hidden";

    window->impl()->setModified(true);
    EXPECT_EQ(native->title, "Taliska+ Updater*");
    window->impl()->setModified(false);
    EXPECT_EQ(native->title, "Taliska+ Updater");

    // Icon resource 1 loads, here at 32 pixels wide; an id with no resource, such as 999, makes
    // setIcon return false.
    EXPECT_TRUE(window->impl()->setIcon(uint16_t(1)));
    EXPECT_EQ(native->iconWidth, 32);
    EXPECT_FALSE(window->impl()->setIcon(uint16_t(999)));

    // Positions keep the whole window inside the work area.
    window->impl()->setPosition({5000, 5000});
    // Clamped so the right and bottom edges touch the work area: 1920 - 942 = 978 and 1080 - 504 =
    // 576.
    EXPECT_EQ(native->x, 1920 - 942);
    EXPECT_EQ(native->y, 1080 - 504);
    window->impl()->setPosition({-50, -50});
    EXPECT_EQ(native->x, 0);
    EXPECT_EQ(native->y, 0);
}

TEST_F(WindowTest, MouseEventsCarryLogicalCoordinatesAndCaptureWhileHeld) {
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        open(scale);
        // Converts logical to device coordinates for the script; at 1.5 every value used here is
        // exact, e.g. 10 gives 15, so logical values come back unchanged.
        const auto d = [scale](int logical) { return int(logical * scale); };
        script(Platform::Event(Kind::MouseEntered));
        script(Platform::Event(Kind::MouseMoved, 0, d(10), d(20)));
        script(button(Kind::ButtonDown, d(100), d(50), 3, 1, Platform::kModShift));
        script(Platform::Event(Kind::MouseMoved, 0, d(120), d(60)));
        script(button(Kind::ButtonUp, d(120), d(60), 3));
        // Platform button 1 is left and 3 is right; a clicks count of 2 arrives as kDoubleClick.
        script(button(Kind::ButtonDown, d(30), d(40), 1, 2));
        script(button(Kind::ButtonUp, d(30), d(40), 1));
        script(Platform::Event(Kind::MouseMoved, 0, d(32), d(42)));
        pump();

        using V = std::vector<int32_t>;
        auto buttons = window->of(kEventMouseButton);
        // Two presses and two releases; the move between the first press and its release arrives
        // as a drag, not a move.
        ASSERT_EQ(buttons.size(), 4u);
        EXPECT_EQ(buttons[0].values, (V{100, 50, int32_t(kShiftHeld), kButtonRight, kPress}));
        EXPECT_EQ(buttons[1].values, (V{120, 60, 0, kButtonRight, kRelease}));
        EXPECT_EQ(buttons[2].values, (V{30, 40, 0, kButtonLeft, kDoubleClick}));
        EXPECT_EQ(window->of(kEventMouseEnter).at(0).values, (V{10, 20, 0}));
        EXPECT_EQ(window->of(kEventMouseDrag).at(0).values, (V{120, 60, 0}));
        EXPECT_EQ(window->of(kEventMouseMove).back().values, (V{32, 42, 0}));
        EXPECT_EQ(window->of(kEventMouseEnter).size(), 1u) << "entered by the first move only";
        EXPECT_FALSE(backend.mouseCaptured) << "released with the last button";
    }
}

TEST_F(WindowTest, CaptureHoldsWhileAButtonIsDownWithRelativeMotion) {
    open(1.0f);
    // Pressing a button captures the mouse, so motion outside the window keeps coming to it.
    script(button(Kind::ButtonDown, 5, 5, 1));
    pump();
    EXPECT_TRUE(backend.mouseCaptured);
    script(Platform::Event(Kind::MouseLeft));
    Platform::Event outside(Kind::MouseMoved, 0, -40, 7);
    outside.relX = -45, outside.relY = 2;
    script(outside);
    pump();
    using V = std::vector<int32_t>;
    // The leave event carries the last known position, 5, 5, as MouseLeft itself has no
    // coordinates.
    EXPECT_EQ(window->of(kEventMouseLeave).at(0).values, (V{5, 5, 0}));
    EXPECT_EQ(window->of(kEventMouseEnter).size(), 1u);
    // Coordinates outside the window, here negative, are delivered unclipped while captured.
    EXPECT_EQ(window->of(kEventMouseDrag).at(0).values, (V{-40, 7, 0}));
    ASSERT_EQ(window->raw.size(), 1u);
    EXPECT_NEAR(window->raw[0].dx, -45 * 1.0611, 0.005);
    EXPECT_NEAR(window->raw[0].dy, 2 * 1.0611, 0.005);
    // Losing the focus ends a drag: the capture goes and the window hears of it.
    script(Platform::Event(Kind::FocusLost));
    pump();
    EXPECT_FALSE(backend.mouseCaptured);
    EXPECT_EQ(window->of(kEventCaptureLost).size(), 1u);
    EXPECT_EQ(window->of(kEventFocusLost).size(), 1u);
}

// A change of the display's scale (the window moved to another monitor, or the desktop's setting changed):
// the window keeps its logical size in device pixels of the new scale, stays on the screen, and is told of
// the new integer factor.
TEST_F(WindowTest, AScaleChangeGivesTheWindowItsNewSize) {
    open(1.0f);
    EXPECT_EQ(native->width, 628);
    // Placed so that the larger size after the change would cross the screen's edge: 1500 + 942 is
    // more than 1920, so the window must be moved back inside.
    window->impl()->setPosition({1500, 900});
    native->scale = 1.5f; // the window is now on a display of this scale
    script(Platform::Event(Kind::DisplayChanged));
    pump();
    EXPECT_EQ(native->width, 942);
    EXPECT_EQ(native->height, 504);
    EXPECT_EQ(window->impl()->getSize(), (Point{628, 336}));
    EXPECT_LE(native->x + native->width, 1920) << "still whole on the screen";
    EXPECT_LE(native->y + native->height, 1080);
    const auto changes = window->of(kEventScaleChanged);
    ASSERT_EQ(changes.size(), 1u);
}

// Device positions become logical ones rounded half away from zero.
TEST_F(WindowTest, PointerPositionsRoundToTheNearestLogicalPixel) {
    open(1.5f);
    // At 1.5: 149 / 1.5 = 99.33 gives 99, 150 gives 100, and 151 / 1.5 = 100.67 gives 101.
    for (const auto& [device, logical] :
         std::vector<std::pair<int, int>>{{149, 99}, {150, 100}, {151, 101}}) {
        script(Platform::Event(Kind::MouseMoved, 0, device, device));
        pump();
        const auto moves = window->of(kEventMouseMove);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back().values[0], logical) << device;
        EXPECT_EQ(moves.back().values[1], logical) << device;
    }
}

TEST_F(WindowTest, WheelNotchesAre120AndShiftMakesThemHorizontal) {
    open(1.5f);
    // The wheel event reports the pointer's last position, so the move comes first; at a scale of
    // 1.5, device 8, 9 stays 8, 9.
    script(Platform::Event(Kind::MouseMoved, 0, 8, 9)); // the wheel reports device pixels
    Platform::Event wheel(Kind::Wheel);
    wheel.deltaY = -2;
    script(wheel);
    wheel.modifiers = Platform::kModShift;
    wheel.deltaY = 1;
    script(wheel);
    pump();
    auto w = window->of(kEventMouseWheel);
    ASSERT_EQ(w.size(), 2u);
    // Each notch is 120 and the sign is kept: deltaY -2 becomes -240 with vertical 1; with Shift,
    // 1 becomes 120 and vertical 0.
    EXPECT_EQ(w[0].values, (std::vector<int32_t>{8, 9, 0, -240, 1}));
    EXPECT_EQ(w[1].values, (std::vector<int32_t>{8, 9, int32_t(kShiftHeld), 120, 0}));
}

TEST_F(WindowTest, KeysCarryTheirCodesModifiersAndFirstPress) {
    open(1.0f);
    using P = Platform::Modifier;
    // Four key events and one text event: Shift down, A, a repeat of A, then Shift up.
    script(key(Kind::KeyDown, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, P::kModShift));
    script(key(Kind::KeyDown, SDL_SCANCODE_A, SDLK_a, P::kModShift));
    script(key(Kind::KeyDown, SDL_SCANCODE_A, SDLK_a, P::kModShift, true));
    script(key(Kind::KeyUp, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0));
    Platform::Event text(Kind::TextInput);
    text.text = "Ä";
    script(text);
    pump();
    using V = std::vector<int32_t>;
    auto down = window->of(kEventKeyDown);
    ASSERT_EQ(down.size(), 2u) << "Shift alone only changes the modifier word";
    // 'A' is 0x41; while Shift is held the code carries 0x10000000 as well. The repeat differs
    // only in its firstPress of 0.
    EXPECT_EQ(down[0].values, (V{0x10000041, 65, 1}));
    EXPECT_EQ(down[1].values, (V{0x10000041, 65, 0}));
    auto mods = window->of(kEventModifiers);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].values, (V{int32_t(kShiftHeld)}));
    EXPECT_EQ(mods[1].values, (V{0}));
    EXPECT_EQ(window->of(kEventText).at(0).text, "Ä");
}

TEST(KeyCodes, LayoutCharactersFixedCodesAndTheKeypad) {
    using P = Platform::Modifier;
    // code is the layout's character upper-cased with any modifier bits; physical follows the
    // scancode alone and has no modifier bits.
    struct Case {
        int scancode;
        int32_t keycode;
        uint32_t mods;
        uint32_t code, physical;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 0, 'A', 'A'},
        {SDL_SCANCODE_A, SDLK_a, P::kModCapsLock, 'A' | 0x02000000u, 'A'},
        {SDL_SCANCODE_Q, SDLK_a, 0, 'A', 'Q'}, // a French layout: the character follows the layout
        {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0x800035, 0x800035},
        {SDL_SCANCODE_F5, SDLK_F5, P::kModControl, 0x10005u | 0x20000000u, 0x10005},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 5, 5},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, P::kModAlt, 1u | 0x40000000u, 1},
        {SDL_SCANCODE_A, SDLK_a, P::kModGui, 'A', 'A'}, // the Windows key alone is not a modifier
        {SDL_SCANCODE_A, SDLK_a, P::kModGui | P::kModShift, 'A' | 0x11000000u, 'A'},
        {SDL_SCANCODE_A, 0xE4, 0, 0xC4, 'A'},   // ä where a layout puts it: Ä
        {SDL_SCANCODE_A, 0x436, 0, 0x416, 'A'}, // ж on a Russian layout: Ж
    };
    // keyCode and physicalKeyCode are free functions, so no window or backend is needed;
    // SCOPED_TRACE names the failing case by its scancode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scancode);
        EXPECT_EQ(keyCode(c.keycode, c.scancode, c.mods), c.code);
        EXPECT_EQ(physicalKeyCode(c.scancode), c.physical);
    }
}

TEST_F(WindowTest, RefusedCloseKeepsWindowAndLoopAcceptedCloseEndsTheLoop) {
    open(1.0f);
    // With the answer set to no, the first close request must leave the window and the loop alone;
    // pump() then ends the loop without asking.
    app->allow = false;
    script(Platform::Event(Kind::CloseRequested));
    pump(); // ends only through the test's own quit
    EXPECT_EQ(app->asked, 1);
    EXPECT_TRUE(window->standaloneImpl()->exists());
    EXPECT_TRUE(window->of(kEventWindowDestroyed).empty());

    app->allow = true;
    script(Platform::Event(Kind::CloseRequested));
    // Nothing else ends this run: an accepted close has to destroy the main window and end the
    // loop on its own, or the test hangs.
    app->run(); // must end by itself
    EXPECT_EQ(app->asked, 2) << "the close asks once; the destroy must not ask again";
    EXPECT_FALSE(window->standaloneImpl()->exists());
    EXPECT_EQ(window->of(kEventWindowDestroyed).size(), 1u);
    EXPECT_TRUE(app->quitting());
}

TEST_F(WindowTest, TheQuitCommandAsksOnceAndDestroysTheMainWindow) {
    open(1.0f);
    // The quit command asks QuitGate, and once it is allowed the main window is destroyed and the
    // main-window pointer is cleared.
    app->requestQuit();
    app->run(); // must end by itself
    EXPECT_EQ(app->asked, 1);
    EXPECT_FALSE(window->standaloneImpl()->exists());
    EXPECT_EQ(window->of(kEventWindowDestroyed).size(), 1u);
    EXPECT_EQ(app->mainWindow(), nullptr);
}

TEST_F(WindowTest, InvalidationRoundsOutwardInDevicePixels) {
    open(1.5f);
    native->presentedDestinations.clear();
    Picture back;
    // At 1.5 the back buffer is at the integer factor 2: 628 x 336 times 2 is 1256 x 672.
    ASSERT_TRUE(back.setSize(1256, 672));
    window->backBuffer = &back;
    window->impl()->invalidate({10, 10, 21, 21});
    // Invalidation only marks the window; the paint happens when the loop runs.
    EXPECT_TRUE(window->standaloneImpl()->paintPending());
    pump();
    ASSERT_EQ(native->presentedDestinations.size(), 1u);
    const auto& d = native->presentedDestinations[0];
    // The logical rectangle 10..21 at 1.5 is 15..31.5 in device pixels; it is rounded outward, so
    // the right and bottom edges become 32.
    EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}), (std::vector<int>{15, 15, 32, 32}));
    // The source is the same area of the back buffer at twice the logical size: 4/3 of the device rectangle.
    const auto& s = native->presentedSources[0];
    // Scaled by 2 / 1.5 from the device rectangle: 15 becomes 20 and 32 becomes 42.67, which
    // rounds out to 43.
    EXPECT_EQ((std::vector<int>{s.left, s.top, s.right, s.bottom}), (std::vector<int>{20, 20, 43, 43}));
    EXPECT_EQ(window->of(kEventWindowPaint).back().values, (std::vector<int32_t>{200, 150}));

    // Several invalidations before the paint come out as one.
    window->impl()->invalidate({0, 0, 2, 2});
    window->impl()->invalidate({10, 0, 12, 2});
    pump();
    // Both rectangles are merged into one paint, so exactly one more presentation is made.
    EXPECT_EQ(native->presentedDestinations.size(), 2u);
}

TEST_F(WindowTest, PresentationAtEachScale) {
    struct Case {
        float scale;
        int pictureWidth, pictureHeight;
        Platform::DeviceRect source, destination;
    } cases[] = {
        {1.0f, 628, 336, {0, 0, 628, 336}, {0, 0, 628, 336}},
        {1.5f, 1256, 672, {0, 0, 1256, 672}, {0, 0, 942, 504}},
        {2.0f, 1256, 672, {0, 0, 1256, 672}, {0, 0, 1256, 672}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        open(c.scale);
        Picture back;
        ASSERT_TRUE(back.setSize(c.pictureWidth, c.pictureHeight));
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                back.row(y)[x] = 0xFF000000u | uint32_t(x << 8) | uint32_t(y);
        window->backBuffer = &back;
        window->impl()->invalidateAll();
        pump();
        ASSERT_FALSE(native->presentedSources.empty());
        const auto& s = native->presentedSources.back();
        const auto& d = native->presentedDestinations.back();
        EXPECT_EQ((std::vector<int>{s.left, s.top, s.right, s.bottom}),
                  (std::vector<int>{c.source.left, c.source.top, c.source.right, c.source.bottom}));
        EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}),
                  (std::vector<int>{c.destination.left, c.destination.top, c.destination.right,
                                    c.destination.bottom}));
        // Only at scale 1 is the copy one to one, so frame pixels can be compared with the back
        // buffer directly; the frame is 628 pixels wide.
        if (c.scale == 1.0f) {
            EXPECT_EQ(native->frame[size_t(7) * 628 + 300], back.row(7)[300]);
            EXPECT_EQ(native->frame[size_t(335) * 628 + 627], back.row(335)[627]);
        }
    }
}

TEST_F(WindowTest, PaintingOutsidePaintOrWithoutPixelsDoesNothing) {
    open(1.0f);
    // A device context that is not in a paint has nothing to draw to, so drawing into it must do
    // nothing.
    DeviceContext idle;
    Picture back;
    ASSERT_TRUE(back.setSize(628, 336));
    idle.drawPicture(back);
    Picture none;
    // A picture with no size has no pixels: the paint draws nothing and no presentation is made.
    window->backBuffer = &none;
    window->impl()->invalidateAll();
    pump();
    EXPECT_TRUE(native->presentedSources.empty());
    EXPECT_TRUE(window->standaloneImpl()->updateLayered(none));
}

TEST_F(WindowTest, AnUnpaintedWindowShowsItsBackgroundColour) {
    backend.setDpiScale(1.0f);
    StandaloneWindow plain; // handles no paint event
    WindowParameters p;
    // Without kHasTitle or kFixedSize; the background colour is what shows where the window does
    // not paint.
    p.contentFlags = WindowParameters::kHasSize | WindowParameters::kHasBackground;
    p.rect = Rect::ofSize(0, 0, 20, 10);
    p.background = 0x00332211; // 0x00BBGGRR
    ASSERT_TRUE(plain.create(p));
    plain.impl()->invalidate({2, 2, 5, 5});
    pump();
    const auto& frame = backend.lastWindow()->frame;
    ASSERT_EQ(frame.size(), 200u);
    // The background is given as 0x00BBGGRR and the frame holds opaque 0xAARRGGBB: 0x00332211
    // gives 0xFF112233. Pixel 3, 3 lies inside the invalidated 2..5 square, and the frame is 20 x
    // 10 = 200 pixels.
    EXPECT_EQ(frame[3 * 20 + 3], 0xFF112233u);
    EXPECT_EQ(frame[0], 0u) << "only the damaged area is painted";
}

TEST(Premultiplication, ChannelsScaleByAlphaWithIntegerDivision) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{0x80FF0000, 0x80800000},
                 {0xFF123456, 0xFF123456},
                 {0x00FFFFFF, 0x00000000},
                 {0x01FFFFFF, 0x01010101},
                 {0x7F7F7F7F, 0x7F3F3F3F}};
    // Each colour channel becomes channel * alpha / 255 with the remainder dropped: 0xFF at alpha
    // 0x80 gives 0x80, 0x7F at alpha 0x7F gives 63.25, so 0x3F, and alpha 0 clears every channel.
    for (const auto& c : cases)
        EXPECT_EQ(premultiplied(c.in), c.out) << std::hex << c.in;
}

} // namespace
