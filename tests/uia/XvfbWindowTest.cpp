// A real window on a private X server: what the back buffer holds is what the screen shows, a click made
// by the X server's test extension arrives as a toolkit mouse event, and the close protocol holds.
#include "platform/Cursors.h"
#include "platform/InstanceSocket.h"
#include "platform/sdl/SdlBackend.h"
#include "platform/sdl/SdlWindow.h"
#include "tests/EnvironmentForTheTest.h"
#include "tests/gp/TempDir.h"
#include "tests/uia/QuitGate.h"
#include "tests/uia/XvfbServer.h"
#include "uia/Application.h"
#include "uia/DeviceContext.h"
#include "uia/Events.h"
#include "uia/InputEvents.h"
#include "uia/MessageQueue.h"
#include "uia/Picture.h"
#include "uia/SingleInstance.h"
#include "uia/StandaloneWindow.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

using namespace UIA;

// SDL's X11 driver starts the session bus library, which keeps a buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string at startup; the one rule hides any leak whose stack passes
    // through the session bus library, so leak runs stay clean for a buffer the process never
    // frees.
    return "leak:libdbus-1.so\n";
}

namespace {

// One server for the whole suite: started once in SetUpTestSuite and stopped in TearDownTestSuite,
// so each test reuses the same display.
XvfbServer server;
// Kept apart from the environment so the scale test can point DISPLAY at its own server and then
// restore this one.
std::string displayName;

// Sets DISPLAY and the SDL driver before any backend exists, so SDL opens the private server over
// X11 and not whatever the environment named; on failure the environment is left untouched.
bool startServer() {
    if (!server.start()) return false;
    displayName = server.display();
    setenv("DISPLAY", displayName.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

// Paints are handled here alone and return true without the base; mouse buttons and destruction
// are recorded and then still passed on to the base.
class PatternWindow : public StandaloneWindow {
public:
    bool onEvent(uint32_t type, void* data) override {
        if (type == kEventWindowPaint) {
            static_cast<DeviceContext*>(data)->drawPicture(back);
            ++paints;
            return true;
        }
        // Stored as a copy, so the test can read it after the loop that delivered it has returned.
        if (type == kEventMouseButton) clicks.push_back(*static_cast<MouseEventData*>(data));
        if (type == kEventWindowDestroyed) destroyed = true;
        return StandaloneWindow::onEvent(type, data);
    }
    Picture back;
    int paints = 0;
    std::vector<MouseEventData> clicks;
    bool destroyed = false;
};

class XvfbWindow : public ::testing::Test {
protected:
    // The result is only kept here; SetUp asserts on it, so each test fails with a message instead
    // of touching a missing display.
    static void SetUpTestSuite() { serverReady = startServer(); }
    static void TearDownTestSuite() { server.stop(); }
    void SetUp() override {
        ASSERT_TRUE(serverReady) << "Xvfb did not start";
        std::string error;
        // The backend is made and installed before any window; TearDown undoes the steps in the
        // reverse order.
        backend = Platform::SdlBackend::create(&error);
        ASSERT_TRUE(backend) << error;
        Platform::setBackend(backend.get());
        app = std::make_unique<QuitGate>();
        window = std::make_unique<PatternWindow>();
        WindowParameters p;
        p.contentFlags =
            WindowParameters::kHasSize | WindowParameters::kHasPosition | WindowParameters::kHasTitle;
        p.windowFlags = WindowParameters::kFixedSize;
        // The same 160 by 90 as the back buffer filled below, so the paint copies it one to one.
        p.rect = Rect::ofSize(40, 30, 160, 90);
        p.title = "pattern";
        ASSERT_TRUE(window->create(p));
        // With scale 1, logical and device pixels coincide; the pixel tests compare window
        // coordinates with buffer indices directly.
        ASSERT_EQ(window->impl()->scaleFactor(), 1.0f);
        ASSERT_TRUE(window->back.setSize(160, 90));
        // Each pixel gets an opaque colour that differs from its neighbours: (1,0) gives 1597 =
        // 0x00063D, (0,1) gives 7919 = 0x001EEF, so a shifted or swapped row shows up as
        // mismatches.
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                window->back.row(y)[x] = 0xFF000000u | uint32_t(x * 1597 + y * 7919) % 0xFFFFFFu;
        window->impl()->show(true);
        // Show alone does not guarantee content; invalidating asks for a paint, which the wait
        // below requires.
        window->impl()->invalidateAll();
        xid = static_cast<Platform::SdlWindow*>(window->standaloneImpl()->native())->x11Window();
        // A second Xlib connection of the test's own, separate from SDL's, used to read pixels,
        // query stacking and send events.
        display = XOpenDisplay(displayName.c_str());
        ASSERT_TRUE(display);
        // Both a paint and a viewable map are needed before any test reads the screen; either
        // alone could leave an empty or unmapped window.
        ASSERT_TRUE(runUntil([&] { return window->paints > 0 && mapped(); }));
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        window.reset();
        app.reset();
        Platform::setBackend(nullptr);
        backend.reset();
    }
    // IsViewable needs the window and all its ancestors mapped; a failed attribute query also
    // counts as not mapped.
    bool mapped() {
        XWindowAttributes a;
        return XGetWindowAttributes(display, Window(xid), &a) && a.map_state == IsViewable;
    }
    // Runs the loop until the condition holds or the loop ends by itself; false after five seconds.
    bool runUntil(const std::function<bool()>& done) {
        // The check re-arms itself through callAfter after each miss; the deadline turns a
        // condition that never holds into a quit and a false result.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool timedOut = false;
        std::function<void()> check = [&] {
            // postQuit is returned as a void expression, which ends this run of the check without
            // re-arming it.
            if (done()) return MessageQueue::instance().postQuit();
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                return MessageQueue::instance().postQuit();
            }
            app->callAfter(5000, check);
        };
        app->callAfter(0, check);
        app->run();
        // done() is asked again because the loop can also end on its own, for example when the
        // window closes, without the condition having held.
        return !timedOut && done();
    }
    // Imitates a window manager's close request: a WM_PROTOCOLS client message with
    // WM_DELETE_WINDOW in the first 32-bit field, sent to the window itself with no event mask so
    // it goes to the window's owning client.
    void sendDeleteWindow() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(xid);
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, Window(xid), False, NoEventMask, &e);
        // Nothing else on this connection would push the request out before the loop starts
        // waiting.
        XFlush(display);
    }

    static inline bool serverReady = false;
    std::unique_ptr<Platform::SdlBackend> backend;
    std::unique_ptr<QuitGate> app;
    std::unique_ptr<PatternWindow> window;
    unsigned long xid = 0;
    Display* display = nullptr;
};

TEST_F(XvfbWindow, TheScreenShowsTheBackBufferExactly) {
    // Only the low 24 bits are compared below, since a 24-bit screen's pixel has no alpha;
    // mismatches are counted so a failure reports one number rather than thousands.
    XImage* image = XGetImage(display, Window(xid), 0, 0, 160, 90, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != (window->back.row(y)[x] & 0xFFFFFF)) ++wrong;
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
}

TEST_F(XvfbWindow, APictureOfAnotherSizeIsStretchedSmoothlyAndADamagedPartGoesAlone) {
    auto* native = window->standaloneImpl()->native();
    // Twice the window's size in columns of black and white: smoothly halved, grey everywhere.
    std::vector<uint32_t> stripes(size_t(320) * 180);
    for (size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = i % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    // The whole 320 by 180 source goes into the window's 160 by 90, forcing a downscale.
    native->present(stripes.data(), 320, 180, {0, 0, 320, 180}, {0, 0, 160, 90});
    XSync(display, False);
    XImage* image = XGetImage(display, Window(xid), 0, 0, 160, 90, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    // Corners and centre, so smoothing is checked across the picture, edges included.
    for (int y : {0, 45, 89})
        for (int x : {0, 80, 159}) {
            const unsigned long p = XGetPixel(image, x, y);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int(p >> shift & 0xFF), 0x80, 2) << x << "," << y;
        }
    XDestroyImage(image);
    // The window's size again: the damaged rectangle alone is replaced.
    std::vector<uint32_t> red(size_t(160) * 90, 0xFFFF0000u);
    // The rectangle holds edges, not a size: columns 10 to 29 and rows 20 to 39 turn red, while
    // (30,40) and (9,20) keep the stripes' grey.
    native->present(red.data(), 160, 90, {10, 20, 30, 40}, {10, 20, 30, 40});
    XSync(display, False);
    image = XGetImage(display, Window(xid), 0, 0, 160, 90, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    EXPECT_EQ(XGetPixel(image, 10, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(XGetPixel(image, 29, 39) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(XGetPixel(image, 30, 40) & 0xFFFFFF, 0xFF0000u) << "outside the damage: as before";
    EXPECT_NE(XGetPixel(image, 9, 20) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);
}

TEST_F(XvfbWindow, AHelperStartsWithoutTheSignalsTheProgramKeepsForItsOwnThread) {
    // The program keeps SIGINT, SIGTERM and SIGHUP blocked for its signal thread; the browser it starts must
    // not inherit them blocked. A stand-in for xdg-open writes the mask it was started with.
    TempDir dir;
    const auto seen = dir.path() / "mask";
    const auto helper =
        dir.write("bin/xdg-open", "#!/bin/sh\ngrep SigBlk /proc/self/status > '" + seen.string() +
                                      ".part' && mv '" + seen.string() + ".part' '" + seen.string() + "'\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
    sigset_t kept, before, during;
    sigemptyset(&kept);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&kept, sig);
    // The previous mask is kept so the thread can be put back exactly as it was, whatever the
    // assertions below do.
    pthread_sigmask(SIG_BLOCK, &kept, &before);
    const bool started = backend->openUrl("https://support.example/");
    // Read while the signals are still blocked, to show that openUrl left the caller's own mask
    // alone.
    pthread_sigmask(SIG_BLOCK, nullptr, &during);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(sigismember(&during, SIGTERM), 1) << "the calling thread keeps its own mask";
    // The helper may run after openUrl returns, so the loop runs until its file appears.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(seen); })) << "the helper never ran";
    std::ifstream in(seen);
    std::string label, hex;
    in >> label >> hex;
    // SigBlk is a hex mask in which signal n is bit n minus 1: SIGTERM, 15, is bit 14, 0x4000.
    const unsigned long long mask = std::stoull(hex, nullptr, 16);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        EXPECT_EQ(mask >> (sig - 1) & 1, 0u) << "signal " << sig << " blocked in the helper";
}

TEST_F(XvfbWindow, ACursorIsMadeWhenFirstAskedForAndKept) {
    // Until the table is loaded, every lookup yields null; kCursorCount lies past the table and
    // stays null even after loading.
    EXPECT_EQ(backend->cursor(Platform::kCursorHand), nullptr) << "no table loaded";
    ASSERT_TRUE(backend->loadCursors());
    SDL_Cursor* hand = backend->cursor(Platform::kCursorHand);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(backend->cursor(Platform::kCursorHand), hand) << "made once";
    EXPECT_EQ(backend->cursor(Platform::kCursorCount), nullptr);
    window->setCursor(Platform::kCursorHand);
    EXPECT_EQ(SDL_GetCursor(), hand);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // The hidden kind does not set a cursor; it turns showing off, and showCursor with a real kind
    // turns it back on.
    window->setCursor(Platform::kCursorHidden);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    backend->showCursor(Platform::kCursorWait);
    EXPECT_EQ(SDL_GetCursor(), backend->cursor(Platform::kCursorWait));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    backend->releaseCursors();
    EXPECT_EQ(backend->cursor(Platform::kCursorHand), nullptr) << "released with the table";
}

TEST_F(XvfbWindow, AClickArrivesWithLogicalCoordinatesButtonAndKind) {
    // xdotool moves the pointer to (30,40) relative to our window and clicks button 3; a missing
    // xdotool gives a nonzero status and stops the test.
    const std::string command = "xdotool mousemove --window " + std::to_string(xid) + " 30 40 click 3";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A click yields two events, so both press and release are awaited.
    ASSERT_TRUE(runUntil([&] { return window->clicks.size() >= 2; }));
    EXPECT_EQ(window->clicks[0].x, 30);
    EXPECT_EQ(window->clicks[0].y, 40);
    EXPECT_EQ(window->clicks[0].button, kButtonRight);
    EXPECT_EQ(window->clicks[0].kind, kPress);
    EXPECT_EQ(window->clicks[1].kind, kRelease);
}

TEST_F(XvfbWindow, ARefusedCloseKeepsTheWindowAnAcceptedOneEndsTheLoop) {
    app->allow = false;
    sendDeleteWindow();
    // A refused close is asked once and changes nothing: no destruction, the window still
    // viewable.
    ASSERT_TRUE(runUntil([&] { return app->asked == 1; }));
    EXPECT_FALSE(window->destroyed);
    EXPECT_TRUE(mapped());

    app->allow = true;
    sendDeleteWindow();
    // The loop ends by itself once the window is gone.
    const auto started = std::chrono::steady_clock::now();
    // Only a fallback quit far in the future; finishing well under four seconds shows the loop
    // ended because the window went away, not because of this timer.
    app->callAfter(5'000'000, [] { MessageQueue::instance().postQuit(); });
    app->run();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(app->asked, 2);
}

// A second start's arguments and its request for the front reach the running window, which comes up over
// another client's window that covered it. With no window manager the X server stacks it at once; under
// one, the activation request (_NET_ACTIVE_WINDOW) may be refused to keep focus where the user is, and the
// window may only be marked as wanting attention.
TEST_F(XvfbWindow, ASecondStartRaisesTheWindowOverOneThatCoversIt) {
    TempDir runtime;
    // A private runtime folder, so the marker and its socket cannot meet another run's instance.
    EnvironmentForTheTest runtimeFolder("XDG_RUNTIME_DIR", runtime.path().c_str());
    // The marker goes however the test ends.
    struct EndsTheInstance {
        // Runs on any early return from an ASSERT, so the marker never outlives the test.
        ~EndsTheInstance() { endSingleInstance(); }
    } endsTheInstance;
    // False means no running instance answered, so this process becomes the first one.
    ASSERT_FALSE(checkSingleInstance("TaliskaXvfbTest", 0, {"taliska-updater"})) << "the first instance";
    const std::string marker = instanceMarkerPath("TaliskaXvfbTest");
    ASSERT_TRUE(std::filesystem::exists(marker));

    // A plain 400 by 300 window at the origin that, raised, covers ours at (40,30) entirely.
    const Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0xFFFFFF);
    XMapRaised(display, cover);
    XSync(display, False);
    // Whether ours is stacked above the cover: the root's children come bottom first.
    auto above = [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
        int ours = -1, theirs = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == Window(xid)) ours = int(i);
            if (children[i] == cover) theirs = int(i);
        }
        if (children) XFree(children);
        return ours > theirs;
    };
    // The raise must be caused by the second start, so ours has to begin below the cover.
    ASSERT_FALSE(above());

    std::vector<Platform::InstanceContact> contacts;
    // The second start runs on another thread because the first instance only answers while its
    // loop runs on this one, inside runUntil.
    std::thread second([&] {
        contacts.push_back(
            Platform::contactRunningInstance(marker, {Platform::InstanceRequest::kOpenText, "--serial"}));
        // An empty request, only asking for the front, after one that carries a kind and an
        // argument; both must be delivered.
        contacts.push_back(Platform::contactRunningInstance(marker, {}));
    });
    const bool raised = runUntil([&] { return above(); });
    second.join();
    EXPECT_TRUE(raised);
    EXPECT_EQ(contacts, std::vector<Platform::InstanceContact>(2, Platform::InstanceContact::Delivered));

    // Called here so the marker's removal can be checked before the test ends.
    endSingleInstance();
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker goes with the instance";
    XDestroyWindow(display, cover);
}

} // namespace

// The window's scale is the desktop's logical DPI (Xft.dpi in the X resources), never the screen's physical
// DPI: a 1600 x 1200 screen that claims 192 DPI gives scale 1 without Xft.dpi, and Xft.dpi alone decides.
// The 628 x 336 window then has the device size of its scale, centred whole on the screen.
TEST(XvfbScale, TheDesktopsXftDpiNotThePhysicalDpi) {
    XvfbServer dense;
    // A dense server of its own: 192 physical DPI on 1600 by 1200, which must not affect the
    // scale.
    ASSERT_TRUE(dense.start(192, "1600x1200x24")) << "Xvfb did not start";
    const std::string previous = displayName;
    setenv("DISPLAY", dense.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    struct Case {
        const char* resources; // null: no resource database at all
        float scale;
    };
    const Case cases[] = {
        {nullptr, 1.0f}, {"Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5f}, {"Xft.dpi: 192\n", 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources ? c.resources : "(none)");
        Display* d = XOpenDisplay(dense.display().c_str());
        ASSERT_TRUE(d);
        // The resource database lives in this root property; it is replaced or deleted before each
        // backend is made, so each case reads only its own text.
        const Atom property = XInternAtom(d, "RESOURCE_MANAGER", False);
        if (c.resources)
            XChangeProperty(d, DefaultRootWindow(d), property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.resources),
                            int(std::strlen(c.resources)));
        else
            XDeleteProperty(d, DefaultRootWindow(d), property);
        // XSync makes sure the server holds the new property before the connection closes and SDL
        // reads it.
        XSync(d, False);
        XCloseDisplay(d);
        std::string error;
        // A fresh backend for each case, so no scale is carried over from the previous one.
        auto backend = Platform::SdlBackend::create(&error);
        ASSERT_TRUE(backend) << error;
        Platform::WindowOptions options;
        options.title = "scale";
        options.width = 628;
        options.height = 336;
        auto native = backend->createWindow(options);
        ASSERT_TRUE(native);
        EXPECT_EQ(native->dpiScale(), c.scale);
        native.reset();

        Platform::setBackend(backend.get());
        {
            QuitGate app;
            StandaloneWindow window;
            WindowParameters p;
            p.contentFlags = WindowParameters::kHasSize | WindowParameters::kClientSize;
            p.windowFlags = WindowParameters::kFixedSize;
            p.rect = Rect::ofSize(0, 0, 628, 336);
            ASSERT_TRUE(window.create(p));
            auto* sdl = static_cast<Platform::SdlWindow*>(window.standaloneImpl()->native());
            int w = 0, h = 0, x = 0, y = 0;
            sdl->size(w, h);
            sdl->position(x, y);
            // For 1.5: 628 by 336 becomes 942 by 504, centred at ((1600 - 942) / 2, (1200 - 504) /
            // 2) = (329, 348).
            EXPECT_EQ(w, int(std::lround(628 * c.scale)));
            EXPECT_EQ(h, int(std::lround(336 * c.scale)));
            EXPECT_EQ(x, (1600 - w) / 2);
            EXPECT_EQ(y, (1200 - h) / 2);
        }
        Platform::setBackend(nullptr);
    }
    setenv("DISPLAY", previous.c_str(), 1);
    dense.stop();
}

TEST(XftDpi, EntriesOfTheResourceDatabase) {
    // Zero means no usable value: a wildcard key, a longer key, a word, an out-of-range number and
    // empty text all give 0, while an entry after another line is still found.
    const std::pair<const char*, float> cases[] = {
        {"Xft.dpi:\t96\n", 96},
        {"Xft.hinting: 1\nXft.dpi: 120\n", 120},
        {"*Xft.dpi: 120\n", 0},
        {"Xft.dpix: 120\n", 0},
        {"Xft.dpi: none\n", 0},
        {"Xft.dpi: 100000\n", 0},
        {"", 0},
    };
    for (const auto& [text, dpi] : cases)
        EXPECT_EQ(Platform::SdlWindow::xftDpi(text), dpi) << text;
    EXPECT_EQ(Platform::SdlWindow::xftDpi(nullptr), 0);
}
