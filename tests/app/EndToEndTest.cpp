// The finished program on a private X server, driven as a user would with xdotool: it is started against
// a simulated unit, its window is read back from the X server and compared with the recorded screens.
#include "tests/ui/GoldenPicture.h"
#include "tests/uia/XvfbServer.h"
#include "uia/Picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

// Where the recorded screens put things (logical pixels of the 628 x 336 window).
constexpr int kWidth = 628, kHeight = 336;
constexpr int kActionX = 544, kActionY = 297; // UPDATE, RESCAN, RETRY
constexpr int kLogoX = 594, kLogoY = 28;
const UIA::Rect kWheel = UIA::Rect::ofSize(40, 207, 29, 29);
// The line under the message: the phase and the bar while the update runs, what went wrong and the log's
// name (a time) after a failure; COPY and QUIT to its right are compared.
const UIA::Rect kStatusRow = UIA::Rect::ofSize(28, 280, 572, 38);
const UIA::Rect kFailureLine = UIA::Rect::ofSize(28, 280, 340, 38);

XvfbServer server;

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        serverReady = server.start();
        // Windows come and go while the test looks at them: an error about one that has just gone is no
        // reason to end the test process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        setenv("DISPLAY", server.display().c_str(), 1); // for xdotool
    }
    static void TearDownTestSuite() { server.stop(); }

    void SetUp() override {
        ASSERT_TRUE(serverReady) << "Xvfb did not start";
        display = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(display);
        // A runtime folder of the test's own: the single-instance marker of one test meets no other's.
        runtime = std::filesystem::temp_directory_path() /
                  ("taliska-e2e-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        for (pid_t pid : pids)
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        if (display) XCloseDisplay(display);
        std::filesystem::remove_all(runtime);
    }

    // Where the program starts (a skin folder there replaces its resources); empty: this process's.
    std::string workingDir;
    // Starts the program with the arguments; the time scale shortens the simulated unit's waits. Its
    // standard error goes to errPath when one is given.
    pid_t start(const std::vector<std::string>& args, const char* timeScale = "0.1",
                const std::string& displayName = server.display(), const std::string& errPath = {}) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
            if (!errPath.empty() && !std::freopen(errPath.c_str(), "w", stderr)) _exit(126);
            setenv("DISPLAY", displayName.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("XDG_STATE_HOME", runtime.c_str(), 1);
            setenv("TALISKA_SIMULATION_TIME_SCALE", timeScale, 1);
            std::vector<char*> argv{const_cast<char*>(TALISKA_PROGRAM)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TALISKA_PROGRAM, argv.data());
            _exit(127);
        }
        pids.push_back(pid);
        return pid;
    }

    // A window's title as its bytes: the question box stores it as UTF-8, which XFetchName does not take.
    std::string title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data && format == 8)
            out.assign(reinterpret_cast<char*>(data), items);
        if (data) XFree(data);
        return out;
    }

    // The mapped top-level windows with that title.
    std::vector<Window> windowsTitled(const std::string& wanted) {
        std::vector<Window> out;
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (title(children[i]) == wanted && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable)
                out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    Window waitForWindow(const std::string& title = "Taliska+ Updater") {
        Window found = 0;
        waitFor(
            [&] {
                const auto w = windowsTitled(title);
                found = w.empty() ? 0 : w.front();
                return found != 0;
            },
            std::chrono::seconds(10));
        return found;
    }

    std::unique_ptr<UIA::Picture> capture(Window w) {
        auto picture = std::make_unique<UIA::Picture>();
        XImage* image = XGetImage(display, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return picture;
        picture->setSize(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture->row(y)[x] = 0xFF000000u | uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return picture;
    }

    // The program on an X server of the test's own, which the test may take away: the test's display is
    // switched to it (shared keeps the usual one, for restoreDisplay). -1 when the server cannot be had.
    pid_t startOnOwnServer(XvfbServer& own, int dpi, const std::string& errPath, Display*& shared) {
        if (!own.start(dpi)) return -1;
        shared = display;
        display = XOpenDisplay(own.display().c_str());
        if (!display) {
            display = shared;
            return -1;
        }
        return start({"--simulate"}, "0.3", own.display(), errPath);
    }
    void restoreDisplay(Display* shared) {
        XCloseDisplay(display);
        display = shared;
    }

    // The window's pixels, to tell when it has settled or changed where no golden picture serves (other
    // scales).
    std::vector<uint32_t> snapshot(Window w) {
        const auto picture = capture(w);
        if (picture->width() != kWidth) return {};
        return std::vector<uint32_t>(picture->pixels(), picture->pixels() + size_t(kWidth) * kHeight);
    }
    // Painted (more than one colour) and the same twice in a row.
    std::vector<uint32_t> waitForSettled(Window w) {
        std::vector<uint32_t> last;
        waitFor(
            [&] {
                auto now = snapshot(w);
                const bool painted = !now.empty() && std::any_of(now.begin(), now.end(), [&](uint32_t p) {
                    return p != now.front();
                });
                const bool same = painted && now == last;
                last = std::move(now);
                return same;
            },
            std::chrono::seconds(10));
        return last;
    }

    // Waits until the window shows the recorded screen; empty when it does, else the last difference.
    std::string waitForScreen(Window w, const std::string& screen, std::vector<UIA::Rect> skip = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        GoldenOptions quiet;
        quiet.skip = skip, quiet.saveActual = false, quiet.mayUpdate = false;
        std::string why;
        waitFor([&] { return (why = compareWithGolden(*capture(w), screen, quiet)).empty(); }, limit);
        if (why.empty()) return why;
        GoldenOptions loud = quiet;
        loud.saveActual = true;
        return compareWithGolden(*capture(w), screen, loud);
    }

    // The wheel's frame changes within two seconds (the rest of the screen is compared elsewhere).
    bool wheelTurns(Window w) {
        const auto first = capture(w);
        return waitFor(
            [&] {
                const auto now = capture(w);
                for (int y = kWheel.top; y < kWheel.bottom; ++y)
                    for (int x = kWheel.left; x < kWheel.right; ++x)
                        if (now->row(y)[x] != first->row(y)[x]) return true;
                return false;
            },
            std::chrono::seconds(2));
    }

    // A click, then the pointer moves off the buttons so that no hover look remains.
    void click(Window w, int x, int y) {
        const std::string id = std::to_string(w);
        const std::string command = "xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                                    std::to_string(y) + " click 1 mousemove --window " + id + " 5 330";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void sendDeleteWindow(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &e);
        XFlush(display);
    }

    // The exit status, or nothing while the process still runs after the limit.
    static std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return std::nullopt;
        return status;
    }

    static inline bool serverReady = false;
    Display* display = nullptr;
    std::filesystem::path runtime;
    std::vector<pid_t> pids;
};

TEST_F(Program, AnUpdateFromClickToSuccess) {
    start({"--simulate"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(waitForScreen(w, "update-available"), "") << "the unit's revisions before the window shows";
    click(w, kActionX, kActionY);
    EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
    EXPECT_TRUE(wheelTurns(w)) << "the wheel turns while the rest stays";
    EXPECT_EQ(waitForScreen(w, "succeeded", {}, std::chrono::seconds(30)), "")
        << "FINISH with the installed revision equal to the carried one";
}

// At the unit's real pace: the switch alone takes five seconds, and the window shows and animates Updating
// all through it.
TEST_F(Program, UpdatingShowsAtTheClickAndTheWheelTurnsDuringTheSwitch) {
    start({"--simulate"}, "1");
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    click(w, kActionX, kActionY);
    const auto clicked = Clock::now();
    EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}, std::chrono::milliseconds(200)), "")
        << "within 200 ms of the click";
    EXPECT_LT(Clock::now() - clicked, std::chrono::milliseconds(1000));
    EXPECT_TRUE(wheelTurns(w)) << "the wheel turns while the unit switches";
}

// The X server goes away during the write (the session ended, the remote display dropped): the program
// lives until the update has ended, says how it ended on standard error, and then ends; also while the quit
// question is open.
TEST_F(Program, LosingTheDisplayLeavesTheWriteToFinish) {
    for (const bool questionOpen : {false, true}) {
        SCOPED_TRACE(questionOpen ? "with the quit question open" : "the window alone");
        XvfbServer own;
        Display* shared = nullptr;
        const std::string errPath = (runtime / "stderr.txt").string();
        const pid_t pid = startOnOwnServer(own, 96, errPath, shared);
        ASSERT_GT(pid, 0);
        const Window w = waitForWindow();
        ASSERT_TRUE(w);
        ASSERT_EQ(waitForScreen(w, "update-available"), "");
        const std::string id = std::to_string(w);
        ASSERT_EQ(std::system(("DISPLAY=" + own.display() + " xdotool mousemove --window " + id + " " +
                               std::to_string(kActionX) + " " + std::to_string(kActionY) + " click 1")
                                  .c_str()),
                  0);
        ASSERT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
        if (questionOpen) {
            sendDeleteWindow(w);
            ASSERT_TRUE(waitForWindow("TALISKA+ UPDATER")) << "the question";
        }
        restoreDisplay(shared);
        own.stop();
        EXPECT_FALSE(waitExit(pid, std::chrono::milliseconds(300))) << "the write goes on";
        const auto errText = [&] {
            std::ifstream in(errPath);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        ASSERT_TRUE(waitFor([&] { return errText().find("Update ended") != std::string::npos; },
                            std::chrono::seconds(30)))
            << errText();
        const auto status = waitExit(pid, std::chrono::seconds(2));
        ASSERT_TRUE(status) << "ended within 2 s of its report";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "verified: " << errText();
        EXPECT_NE(errText().find("The display was lost during a firmware update"), std::string::npos)
            << errText();
        EXPECT_NE(errText().find("Update ended (verified): The unit was updated to 0.1.9 and verified."),
                  std::string::npos)
            << errText();
    }
}

// The window destroyed from outside (as some window managers and tools do): X reports the errors of a
// window that is gone, and the program takes that as the window's end. Idle it ends at once with status 0;
// during the write the update finishes first and its outcome is said, as on the loss of the display. At
// both scales (144 dpi used to end in a heap corruption as the process raced its own threads).
TEST_F(Program, TheWindowDestroyedFromOutside) {
    for (const int dpi : {96, 144}) {
        for (const bool updating : {false, true}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, " + (updating ? "during the write" : "idle"));
            XvfbServer own;
            Display* shared = nullptr;
            const std::string errPath = (runtime / "stderr.txt").string();
            const pid_t pid = startOnOwnServer(own, dpi, errPath, shared);
            ASSERT_GT(pid, 0);
            const Window w = waitForWindow();
            ASSERT_TRUE(w);
            // The goldens are of scale 1: at 144 dpi the program is given the time its screens take.
            std::vector<uint32_t> offer;
            if (dpi == 96)
                ASSERT_EQ(waitForScreen(w, "update-available"), "");
            else
                offer = waitForSettled(w);
            const std::string on = "DISPLAY=" + own.display() + " xdotool ";
            const std::string id = std::to_string(w);
            if (updating) {
                // Where UPDATE is at the scale the program took (from the window's width).
                XWindowAttributes a{};
                ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
                const double scale = a.width / 628.0;
                ASSERT_EQ(std::system((on + "mousemove --window " + id + " " +
                                       std::to_string(int(kActionX * scale)) + " " +
                                       std::to_string(int(kActionY * scale)) + " click 1")
                                          .c_str()),
                          0);
                if (dpi == 96)
                    ASSERT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
                else
                    ASSERT_TRUE(waitFor([&] { return snapshot(w) != offer; }, std::chrono::seconds(10)))
                        << "the update did not begin";
            }
            ASSERT_EQ(std::system((on + "windowclose " + id).c_str()), 0);
            const auto errText = [&] {
                std::ifstream in(errPath);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
            const auto status = waitExit(pid, std::chrono::seconds(30));
            restoreDisplay(shared);
            own.stop();
            ASSERT_TRUE(status) << errText();
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errText();
            EXPECT_NE(errText().find("The window was destroyed from outside"), std::string::npos)
                << errText();
            if (updating) {
                EXPECT_NE(errText().find("Update ended (verified)"), std::string::npos) << errText();
            }
        }
    }
}

// The keyboard alone, through the X server and SDL: Return presses the focused UPDATE.
TEST_F(Program, AnUpdateStartedWithTheKeyboard) {
    start({"--simulate"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    // The pointer rests over the window (no click), so that the key goes to it; then Return.
    const std::string id = std::to_string(w);
    ASSERT_EQ(std::system(("DISPLAY=" + server.display() + " xdotool mousemove --window " + id +
                           " 20 200 sleep 0.2 key Return")
                              .c_str()),
              0);
    EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
}

TEST_F(Program, AWriteErrorEndsInTheFailureScreen) {
    start({"--simulate=write-fails"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    click(w, kActionX, kActionY);
    EXPECT_EQ(waitForScreen(w, "failed", {kFailureLine}, std::chrono::seconds(30)), "") << "error -2";
}

TEST_F(Program, RetryAfterAPowerCycleUpdates) {
    start({"--simulate=boot-fails"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    click(w, kActionX, kActionY);
    // The log's name (under the message) holds the time.
    EXPECT_EQ(waitForScreen(w, "boot-failed", {kFailureLine}), "") << "the unit ignored the switch";
    // The simulated user has power-cycled the unit into update mode: RETRY finds it there.
    click(w, kActionX, kActionY);
    EXPECT_EQ(waitForScreen(w, "succeeded", {}, std::chrono::seconds(30)), "");
}

// The question is the program's own box, in front with the keyboard focus: Return goes to whatever has the
// focus, as a user's key does.
TEST_F(Program, ClosingDuringAnUpdateAsksFirst) {
    // Real waits of a unit that does not come back: the update (with its search) lasts long enough for
    // three questions, however slow the machine.
    const pid_t pid = start({"--simulate=no-return"}, "1");
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    click(w, kActionX, kActionY);
    ASSERT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
    const auto focused = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        return f;
    };

    // No (the default, Return) keeps the update and the window; twice.
    for (int round = 0; round < 2; ++round) {
        sendDeleteWindow(w);
        const Window box = waitForWindow("TALISKA+ UPDATER");
        ASSERT_TRUE(box) << "the question";
        EXPECT_TRUE(waitFor([&] { return focused() == box; }, std::chrono::seconds(2)))
            << "the box has the focus";
        EXPECT_TRUE(wheelTurns(w)) << "the window paints behind the question";
        ASSERT_EQ(std::system("xdotool key Return"), 0);
        EXPECT_TRUE(
            waitFor([&] { return windowsTitled("TALISKA+ UPDATER").empty(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(waitExit(pid, std::chrono::milliseconds(300))) << "still running";
        EXPECT_EQ(waitForScreen(w, "updating", {kWheel, kStatusRow}), "");
    }

    // Yes (Left, then Return) ends the program, cleanly, with the worker still writing.
    sendDeleteWindow(w);
    const Window box = waitForWindow("TALISKA+ UPDATER");
    ASSERT_TRUE(box);
    EXPECT_TRUE(waitFor([&] { return focused() == box; }, std::chrono::seconds(2)));
    ASSERT_EQ(std::system("xdotool key Left Return"), 0);
    const auto status = waitExit(pid, std::chrono::seconds(10));
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
}

TEST_F(Program, ASecondInstanceEndsAtOnce) {
    start({"--simulate"});
    ASSERT_TRUE(waitForWindow());
    const pid_t second = start({"--simulate"});
    const auto status = waitExit(second, std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(windowsTitled("Taliska+ Updater").size(), 1u);
}

TEST_F(Program, TheAboutBoxOpensOnTheLogoAndClosesOnAClick) {
    start({"--simulate"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w);
    ASSERT_EQ(waitForScreen(w, "update-available"), "");
    click(w, kLogoX, kLogoY);
    EXPECT_EQ(waitForScreen(w, "about"), "");
    click(w, 300, 150);
    EXPECT_EQ(waitForScreen(w, "update-available"), "");
}

} // namespace

// A skin folder in the current directory whose stylesheet imports /dev/zero and a named pipe, and names a
// picture that is a pipe and a font that is /dev/zero: the window still opens, quickly and within 200 MB.
TEST_F(Program, AHostileSkinNeitherHangsNorExhaustsTheWindow) {
    const std::filesystem::path dir = runtime / "start";
    std::filesystem::create_directories(dir / "skin/stylesheets");
    std::filesystem::create_directories(dir / "skin/pictures");
    std::filesystem::create_directories(dir / "skin/fonts");
    const auto fifo = dir / "pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "skin/pictures/Pipe.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "skin/fonts/zero.ttf");
    std::ofstream(dir / "skin/stylesheets/FirmwareUpdaterStyles.txt")
        << "@import url(\"/dev/zero\");\n@import url(\"" << fifo.string() << "\");\n"
        << "Bar { image: url(\"Pipe.png\"); font-name: url(\"zero.ttf\"); font-size: 12 }\n";
    workingDir = dir.string();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start({"--simulate=current"});
    const Window w = waitForWindow();
    ASSERT_TRUE(w) << "no window";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long peakKb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKb = std::stol(line.substr(6));
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 200 * 1024);
}
