// The program's own message box on the headless platform: every button set and icon as recorded at scale
// 1 and 2 with the default button focused, the keys and the close box, and a main window that takes no
// input while the box is open.
#include "gp/src/common/MessageBox.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/GoldenPicture.h"
#include "ui/MessageBoxWindow.h"
#include "uia/Application.h"
#include "uia/InputEvents.h"
#include "uia/MessageQueue.h"
#include "uia/StandaloneWindow.h"
#include "uia/StandaloneWindowImpl.h"
#include "weft/core/Button.h"
#include "weft/core/ManagerContainer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Kind = Platform::Event::Kind;
using Platform::MessageBoxIcon;

constexpr const char* kQuitQuestion =
    "An update is currently in progress. Interrupting the update process may "
    "damage the device.\nDo you really want to quit ?";

// A main window that counts the input that reaches it.
class MainWindow : public UIA::StandaloneWindow {
public:
    // Counts mouse buttons, key presses and close requests; a close request is also counted,
    // answered by writing false into the flag that data points to, and not passed to the base
    // class, so a close aimed at this window leaves its further handling to that flag.
    bool onEvent(uint32_t type, void* data) override {
        if (type == UIA::kEventMouseButton || type == UIA::kEventKeyDown) ++inputs;
        if (type == UIA::kEventCloseRequest) {
            ++inputs;
            *static_cast<bool*>(data) = false;
            return true;
        }
        return UIA::StandaloneWindow::onEvent(type, data);
    }
    // The input that reached the window; TheMainWindowWaitsBehindTheBox expects 0 while the box is
    // open and 1 once it is answered.
    int inputs = 0;
};

class MessageBoxes : public ::testing::Test {
protected:
    // The headless backend is installed before the application and the style container are made,
    // and TearDown releases them in the reverse order and uninstalls the backend last.
    void SetUp() override {
        Platform::setBackend(&backend);
        app = std::make_unique<UIA::Application>();
        container = std::make_unique<Weft::ManagerContainer>(
            GP::ResourceModule::executable(), Weft::ManagerContainer::Locations{"/none", "/none"});
    }
    void TearDown() override {
        // main is made only by the test that needs a main window, so it may be empty here.
        main.reset();
        container.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    // Builds a request with the shared caption; defaultIndex and escapeIndex index into buttons.
    static Platform::MessageBoxRequest request(std::vector<Platform::MessageBoxButton> buttons,
                                               int defaultIndex, int escapeIndex, MessageBoxIcon icon,
                                               std::string text) {
        Platform::MessageBoxRequest r;
        r.caption = "TALISKA+ UPDATER";
        r.text = std::move(text);
        r.buttons = std::move(buttons);
        r.defaultIndex = defaultIndex, r.escapeIndex = escapeIndex, r.icon = icon;
        return r;
    }
    static Platform::MessageBoxRequest quitQuestion() {
        // Default and Escape are both index 1, so Return on the first focus and Escape both answer
        // No.
        return request({{"Yes", GP::kResultYes}, {"No", GP::kResultNo}}, 1, 1, MessageBoxIcon::Question,
                       kQuitQuestion);
    }
    // Queues a key press for the box's own native window; it is handled only once the box's loop
    // runs in run() or present().
    void key(MessageBoxWindow& box, int scancode, int32_t keycode, uint32_t modifiers = 0) {
        Platform::Event e(Kind::KeyDown);
        e.window = box.standaloneImpl()->native()->id();
        e.scancode = scancode, e.keycode = keycode, e.modifiers = modifiers;
        backend.scriptEvent(e);
    }

    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
    std::unique_ptr<Weft::ManagerContainer> container;
    std::unique_ptr<MainWindow> main;
};

// Six button sets and icons, each at scale 1 and 2: the default button holds the focus and alone
// has hasFocus "true", the back buffer is kWidth times the scale wide, and the picture matches the
// golden of the row's name, with "@2x" added at scale 2.
TEST_F(MessageBoxes, EachSetAndIconAsRecordedAtBothScales) {
    struct Row {
        const char* name;
        Platform::MessageBoxRequest request;
    };
    const std::string advice =
        "A Taliska+ is connected, but this user may not open it. Install the udev rule "
        "and plug the unit in again.";
    const Row rows[] = {
        {"box-yes-no-question", quitQuestion()},
        {"box-ok-warning", request({{"OK", GP::kResultOk}}, 0, 0, MessageBoxIcon::Warning, advice)},
        {"box-ok-cancel-information",
         request({{"OK", GP::kResultOk}, {"Cancel", GP::kResultCancel}}, 0, 1, MessageBoxIcon::Information,
                 "The firmware of your Taliska+ was successfully updated.")},
        {"box-retry-cancel-error", request({{"Retry", GP::kResultRetry}, {"Cancel", GP::kResultCancel}}, 0, 1,
                                           MessageBoxIcon::Error, "The unit could not be read.")},
        {"box-yes-no-cancel-question",
         request({{"Yes", GP::kResultYes}, {"No", GP::kResultNo}, {"Cancel", GP::kResultCancel}}, 2, 2,
                 MessageBoxIcon::Question, "Keep the log of this update?")},
        {"box-abort-retry-ignore-error",
         request({{"Abort", GP::kResultAbort}, {"Retry", GP::kResultRetry}, {"Ignore", GP::kResultIgnore}}, 1,
                 0, MessageBoxIcon::Error, "A request to the unit failed.")},
    };
    for (const Row& row : rows) {
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(row.name) + (scale > 1 ? " at 2x" : " at 1x"));
            // The scale is set before the box is made, so the box opens at it.
            backend.setDpiScale(scale);
            MessageBoxWindow box(row.request);
            ASSERT_TRUE(box.open());
            // One frame is drawn so that the back buffer holds the picture before it is read.
            box.frame();
            EXPECT_EQ(box.focusedIndex(), row.request.defaultIndex);
            for (size_t i = 0; i < box.buttons().size(); ++i) {
                const auto v = box.buttons()[i]->attribute(Weft::Name("hasFocus"));
                EXPECT_EQ(std::get<std::string>(v), int(i) == row.request.defaultIndex ? "true" : "false");
            }
            EXPECT_EQ(box.backBuffer().width(), int32_t(MessageBoxWindow::kWidth * scale));
            EXPECT_EQ(compareWithGolden(box.backBuffer(), std::string(row.name) + (scale > 1 ? "@2x" : "")),
                      "");
        }
    }
}

TEST_F(MessageBoxes, KeysAndTheCloseBoxAnswer) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int32_t>> keys; // scancode, keycode
        bool shiftTab;
        bool close;
        int answer;
    };
    // Each row scripts a fresh quit question, whose focus starts on No (index 1). For example, Tab
    // moves the focus to Yes and the following Return answers kResultYes.
    const Row rows[] = {
        {"Return presses the focused default, No",
         {{SDL_SCANCODE_RETURN, SDLK_RETURN}},
         false,
         false,
         GP::kResultNo},
        {"Escape answers No", {{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}}, false, false, GP::kResultNo},
        {"Tab moves to Yes",
         {{SDL_SCANCODE_TAB, SDLK_TAB}, {SDL_SCANCODE_RETURN, SDLK_RETURN}},
         false,
         false,
         GP::kResultYes},
        {"Left moves to Yes, Right back to No",
         {{SDL_SCANCODE_LEFT, SDLK_LEFT},
          {SDL_SCANCODE_RIGHT, SDLK_RIGHT},
          {SDL_SCANCODE_RETURN, SDLK_RETURN}},
         false,
         false,
         GP::kResultNo},
        {"Shift-Tab moves back to Yes", {}, true, false, GP::kResultYes},
        {"the close box answers like Escape", {}, false, true, GP::kResultNo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MessageBoxWindow box(quitQuestion());
        ASSERT_TRUE(box.open());
        // The keys only wait in the backend's queue; box.run() handles them in order and returns
        // the answer.
        for (const auto& [scancode, keycode] : row.keys)
            key(box, scancode, keycode);
        // Shift-Tab from No, the default, goes back to Yes, and Return presses it.
        if (row.shiftTab) {
            key(box, SDL_SCANCODE_TAB, SDLK_TAB, Platform::Modifier::kModShift);
            key(box, SDL_SCANCODE_RETURN, SDLK_RETURN);
        }
        // A close request on the box's window answers like Escape, giving the escape button's No.
        if (row.close) {
            Platform::Event e(Kind::CloseRequested);
            e.window = box.standaloneImpl()->native()->id();
            backend.scriptEvent(e);
        }
        EXPECT_EQ(box.run(), row.answer);
    }
}

// A box opened while another waits (a warning over the quit question): once answered, the outer box is the
// modal one again, and after it none is.
TEST_F(MessageBoxes, ABoxOverABoxGivesTheModalityBack) {
    using UIA::DETAIL::StandaloneWindowImpl;
    // inner stays -1 unless the inner box answers; modalAfterInner is read inside the posted call
    // once present() has returned.
    int inner = -1;
    uint32_t modalAfterInner = 0;
    {
        MessageBoxWindow outer(quitQuestion());
        ASSERT_TRUE(outer.open());
        const uint32_t outerId = outer.standaloneImpl()->native()->id();
        // Runs inside outer.run(). The Return for the inner box is posted before the box is
        // presented, so it arrives while the inner box's loop runs; after that box answers, Escape
        // goes to the outer box and ends outer.run() with No.
        app->postToGuiThread([&] {
            app->postToGuiThread([&] {
                Platform::Event enter(Kind::KeyDown);
                // By the time this runs, present() has opened the inner box, so it is the
                // backend's last window.
                enter.window = backend.lastWindow()->id(); // the inner box
                enter.scancode = SDL_SCANCODE_RETURN, enter.keycode = SDLK_RETURN;
                backend.scriptEvent(enter);
            });
            inner = MessageBoxWindow::present(
                request({{"OK", GP::kResultOk}}, 0, 0, MessageBoxIcon::Warning, "The unit was unplugged."));
            modalAfterInner = StandaloneWindowImpl::modalWindow();
            key(outer, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        });
        EXPECT_EQ(outer.run(), GP::kResultNo);
        EXPECT_EQ(inner, GP::kResultOk);
        EXPECT_EQ(modalAfterInner, outerId);
    }
    // The outer box has been destroyed at the end of the block, so no window is modal.
    EXPECT_EQ(StandaloneWindowImpl::modalWindow(), 0u);
}

// Through showMessageBox: the box is the toolkit's, transient for the main window and in front with the
// keyboard focus; what is meant for the main window meanwhile is dropped, and the window takes input again
// once the box is answered.
TEST_F(MessageBoxes, TheMainWindowWaitsBehindTheBox) {
    // A main window of the program's size, 628 x 336, made without widgets.
    main = std::make_unique<MainWindow>();
    UIA::WindowParameters p;
    p.contentFlags = UIA::WindowParameters::kHasSize | UIA::WindowParameters::kClientSize;
    p.rect = UIA::Rect::ofSize(0, 0, 628, 336);
    ASSERT_TRUE(main->create(p));
    const uint32_t mainId = main->standaloneImpl()->native()->id();
    // showMessageBox goes through MessageBoxWindow::present while this presenter is set.
    GP::setMessageBoxPresenter(&MessageBoxWindow::present);
    uint32_t boxId = 0, boxTransientFor = 0;
    // Runs inside the box's loop once the box is open, so lastWindow is the box. A click and a
    // close request aimed at the main window are queued ahead of the Return for the box;
    // main->inputs staying 0 shows that they were dropped and not held back.
    app->postToGuiThread([&] {
        Platform::HeadlessWindow* box = backend.lastWindow(); // alive while the box is open
        boxId = box->id();
        boxTransientFor = box->transientFor;
        Platform::Event click(Kind::ButtonDown, 0, 10, 10);
        click.window = mainId, click.button = 1, click.clicks = 1;
        backend.scriptEvent(click);
        Platform::Event close(Kind::CloseRequested);
        close.window = mainId;
        backend.scriptEvent(close);
        Platform::Event enter(Kind::KeyDown);
        enter.window = boxId;
        enter.scancode = SDL_SCANCODE_RETURN, enter.keycode = SDLK_RETURN;
        backend.scriptEvent(enter);
    });
    const int answer = GP::showMessageBox(kQuitQuestion, GP::kButtonsYesNo, GP::kResultNo, GP::kIconQuestion);
    GP::setMessageBoxPresenter(nullptr);
    EXPECT_EQ(answer, GP::kResultNo);
    EXPECT_EQ(main->inputs, 0) << "the click and the close request waited for nothing";
    // An empty list of shown message boxes shows the window system's own box was not used.
    EXPECT_EQ(backend.shownMessageBoxes().size(), 0u) << "not the window system's box";
    ASSERT_NE(boxId, 0u);
    EXPECT_NE(boxId, mainId);
    EXPECT_EQ(boxTransientFor, mainId);
    EXPECT_EQ(backend.focused, boxId);
    // Answered: the main window takes input again.
    Platform::Event close(Kind::CloseRequested);
    close.window = mainId;
    // The same close request as before, now after the box is gone, reaches the main window: one
    // input.
    backend.scriptEvent(close);
    // Ends the loop after 50 ms of simulated time, enough for the queued close request to be
    // handled.
    app->callAfter(50'000, [] { UIA::MessageQueue::instance().postQuit(); });
    app->run();
    EXPECT_EQ(main->inputs, 1);
}

} // namespace
