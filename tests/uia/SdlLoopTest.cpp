// The loop on the real SDL backend, with SDL's display-less "dummy" video driver.
#include "platform/sdl/SdlBackend.h"
#include "tests/uia/QuitGate.h"
#include "uia/Application.h"
#include "uia/EventTarget.h"
#include "uia/Events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace UIA;

namespace {

class SdlLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    void SetUp() override {
        std::string error;
        backend = Platform::SdlBackend::create(&error);
        ASSERT_TRUE(backend) << error;
        Platform::setBackend(backend.get());
    }
    void TearDown() override {
        Platform::setBackend(nullptr);
        backend.reset();
    }
    std::unique_ptr<Platform::SdlBackend> backend;
};

class Ticks : public EventTarget {
public:
    bool onEvent(uint32_t type, void*) override {
        if (type == kEventTimerTick) times.push_back(std::chrono::steady_clock::now());
        return type == kEventTimerTick;
    }
    std::vector<std::chrono::steady_clock::time_point> times;
};

} // namespace

TEST_F(SdlLoop, WorkerPostsRunOnTheGuiThreadInOrder) {
    Application app;
    const auto gui = std::this_thread::get_id();
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            app.postToGuiThread([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), gui);
                order.push_back(i);
                if (i == 499) app.requestQuit();
            });
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    app.run();
    worker.join();
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[size_t(i)], i);
}

TEST_F(SdlLoop, TickKeepsItsRate) {
    Application app;
    Ticks ticks;
    app.timerManager().addTimer(&ticks, 40, 0);
    app.callAfter(1'000'000, [&] { app.requestQuit(); });
    app.run();
    // 1 s of 40 ms ticks: 25, give or take a tick for a loaded machine.
    ASSERT_GE(ticks.times.size(), 22u);
    EXPECT_LE(ticks.times.size(), 26u);
    const auto span = ticks.times.back() - ticks.times.front();
    const double mean =
        std::chrono::duration<double, std::milli>(span).count() / double(ticks.times.size() - 1);
    EXPECT_NEAR(mean, 40.0, 4.0);
}

// The system's request to end (the program's signal thread passes SIGTERM on this way) asks like the close
// box.
TEST_F(SdlLoop, RefusedTerminationKeepsTheLoopRunning) {
    QuitGate app;
    bool stillRunning = false;
    std::thread([] { Platform::SdlBackend::requestQuit(); }).join(); // from another thread, as signals come
    app.callAfter(200'000, [&] {
        stillRunning = true;
        app.allow = true;
        Platform::SdlBackend::requestQuit();
    });
    app.callAfter(3'000'000, [&] {
        ADD_FAILURE() << "the accepted termination did not end the loop";
        app.requestQuit();
    });
    app.run();
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(app.asked, 2);
    EXPECT_TRUE(app.quitting());
}

// What reached the main window while a message box was open is dropped when it returns: clicks, keys and
// close requests; the window's other events stay. (The dummy driver shows no box: the call fails at once,
// and the queue is cleaned all the same.)
TEST_F(SdlLoop, InputQueuedDuringAMessageBoxIsDiscarded) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_KEYDOWN;
    SDL_PushEvent(&e);
    for (const Uint8 what : {Uint8(SDL_WINDOWEVENT_CLOSE), Uint8(SDL_WINDOWEVENT_EXPOSED)}) {
        e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    Platform::MessageBoxRequest box;
    box.caption = "Question";
    box.text = "Quit?";
    box.buttons = {{"Yes", 6}, {"No", 7}};
    backend->showMessageBox(box);
    std::vector<std::pair<Uint32, Uint8>> left;
    while (SDL_PollEvent(&e))
        left.emplace_back(e.type, e.type == SDL_WINDOWEVENT ? e.window.event : 0);
    EXPECT_EQ(left, (std::vector<std::pair<Uint32, Uint8>>{{SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED}}));
}
