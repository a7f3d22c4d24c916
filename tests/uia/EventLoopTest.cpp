/*
 * Exercises the application's event loop on the headless backend: functions posted from other
 * threads, delayed calls on the backend's clock, the timer service and the quit protocol.
 * HeadlessAppTest supplies app, backend, now and runFor. TickCounter acts as a timer target that
 * counts ticks and can run code from inside one. The tests expect posted work and delayed calls to
 * run on the thread that calls run. They also expect timers to tick in key order at periods
 * rounded to the manager's resolution.
 */
#include "tests/uia/HeadlessApp.h"
#include "tests/uia/QuitGate.h"
#include "uia/EventTarget.h"
#include "uia/Events.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace UIA;

namespace {
// Counts ticks and runs an action from inside a tick.
class TickCounter : public EventTarget {
public:
    // Claims only timer ticks and returns false for every other event type; data is read as a
    // TimerTick only after that check.
    bool onEvent(uint32_t type, void* data) override {
        if (type != kEventTimerTick) return false;
        ++ticks;
        lastPeriod = static_cast<TimerTick*>(data)->period;
        if (onTick) onTick();
        return true;
    }
    int ticks = 0;
    int32_t lastPeriod = 0;
    // Optional action, run inside the tick after the count and period are recorded.
    std::function<void()> onTick;
};

} // namespace

using PostedWork = HeadlessAppTest;

TEST_F(PostedWork, WorkerPostsRunInOrderOnTheGuiThreadInLaterBatches) {
    const auto gui = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> inBatch{false};
    std::atomic<bool> overlap{false};
    // Many posts make it likely that the worker is still filling the queue while the loop drains
    // it, so ordering is tested under overlap.
    constexpr int kPosts = 2000;
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i)
            app->postToGuiThread([&, i] {
                // exchange detects a second function starting before the previous one cleared
                // inBatch, which would mean two ran at once.
                if (inBatch.exchange(true)) overlap = true;
                EXPECT_EQ(std::this_thread::get_id(), gui);
                order.push_back(i);
                // Only the last post ends the loop, so every earlier post must already have run.
                if (i == kPosts - 1) app->requestQuit();
                inBatch = false;
            });
    });
    app->run();
    // Joined after run, so posting and running overlap in time.
    worker.join();
    ASSERT_EQ(order.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlap);
}

TEST_F(PostedWork, FunctionPostedFromABatchRunsInALaterBatch) {
    std::vector<std::string> log;
    app->postToGuiThread([&] {
        log.push_back("first");
        app->postToGuiThread([&] {
            log.push_back("nested");
            app->requestQuit();
        });
        log.push_back("first done");
    });
    app->postToGuiThread([&] { log.push_back("second"); });
    app->run();
    // second was queued before first ran, so it runs in the same batch. nested was posted during
    // that batch, so it waits for a later one.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first done", "second", "nested"}));
}

TEST_F(PostedWork, QueuedFunctionsAreDroppedWithTheApplication) {
    int calls = 0;
    auto guard = std::make_shared<int>(0);
    app->postToGuiThread([&calls, guard] { ++calls; });
    // The application is destroyed without running its queue. The shared_ptr captured by the
    // lambda shows whether the queued function was destroyed and not merely skipped.
    app.reset();
    EXPECT_EQ(calls, 0);
    // A use_count of 1 means only guard itself still owns the int.
    EXPECT_EQ(guard.use_count(), 1) << "the function was destroyed";
}

using DelayedCalls = HeadlessAppTest;

TEST_F(DelayedCalls, MillisecondStepsAndEachRunsOnce) {
    const int64_t start = now();
    std::vector<std::pair<std::string, int64_t>> ran;
    app->callAfter(1500, [&] { ran.emplace_back("1500us", now() - start); });
    app->callAfter(999, [&] { ran.emplace_back("999us", now() - start); });
    app->callAfter(40'000, [&] { ran.emplace_back("40ms", now() - start); });
    runFor(100'000);
    // Delays are in microseconds, but the expected times are truncated to whole milliseconds. 999
    // runs at once, 1500 at 1000 and 40 000 at 40 000.
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{
                       {"999us", 0}, {"1500us", 1000}, {"40ms", 40'000}}));
}

TEST_F(DelayedCalls, CancelBeforeAndAfter) {
    int a = 0, b = 0;
    const uint64_t first = app->callAfter(10'000, [&] { ++a; });
    const uint64_t second = app->callAfter(20'000, [&] { ++b; });
    // Each call gets its own id so it can be cancelled alone.
    EXPECT_NE(first, second);
    app->cancelCall(second);
    // first fires at 10 ms, before this call cancels it at 15 ms.
    app->callAfter(15'000, [&] { app->cancelCall(first); }); // after it ran: nothing happens
    app->cancelCall(12345);                                  // never issued
    runFor(50'000);
    EXPECT_EQ(a, 1);
    // second was cancelled before the clock reached 20 ms, and the never-issued id 12345 touched
    // neither call.
    EXPECT_EQ(b, 0);
}

using TimerService = HeadlessAppTest;

TEST_F(TimerService, PeriodsRoundToTheNearestTick) {
    const struct {
        int32_t requested, period;
    } cases[] = {{0, 40}, {10, 40}, {40, 40}, {59, 40}, {60, 40}, {61, 80}, {100, 80}, {119, 120}, {-5, 40}};
    TickCounter target;
    for (const auto& c : cases) {
        TimerRegistration* r = app->timerManager().addTimer(&target, c.requested, 0);
        EXPECT_EQ(r->period, c.period) << c.requested;
        // Each registration is removed before the next case so they do not accumulate.
        app->timerManager().removeTimer(r);
    }
}

TEST_F(TimerService, TicksAtTheirPeriodInKeyOrder) {
    std::vector<std::string> order;
    TickCounter a, b, c, slow;
    a.onTick = [&] { order.push_back("a5"); };
    b.onTick = [&] { order.push_back("b-10"); };
    c.onTick = [&] { order.push_back("c5"); };
    auto& timers = app->timerManager();
    timers.addTimer(&a, 40, 5);
    timers.addTimer(&b, 40, -10);
    timers.addTimer(&c, 40, 5);
    // a and c share key 5 and b has -10. The expected first three ticks are a, c, b: higher keys
    // tick first, and equal keys keep registration order.
    timers.addTimer(&slow, 120, 0);
    runFor(400'000);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"a5", "c5", "b-10"}));
    EXPECT_EQ(a.ticks, 10); // 400 ms of 40 ms ticks
    // slow's 120 ms period fits three times into 400 ms.
    EXPECT_EQ(slow.ticks, 3);
    // The TimerTick passed to onEvent carries the registration's period.
    EXPECT_EQ(slow.lastPeriod, 120);
}

TEST_F(TimerService, RemovalInsideItsOwnTickAndStoppingWithTheLast) {
    auto& timers = app->timerManager();
    // The cast gives access to running(). The test expects that to be true while any registration
    // exists and false once the last one is removed.
    auto& bridge = static_cast<EventTimerManagerLoopBridge&>(timers.bridge());
    TickCounter self, other;
    TimerRegistration* selfReg = timers.addTimer(&self, 40, 0);
    EXPECT_TRUE(bridge.running());
    TimerRegistration* otherReg = timers.addTimer(&other, 40, -1);
    self.onTick = [&] {
        timers.removeTimer(selfReg);
        EXPECT_EQ(timers.registrationCount(), 2u) << "still listed while its tick runs";
    };
    // One pass called directly, without the loop. self removes itself in its own callback, and
    // other, key -1, still ticks after it in the same pass.
    timers.tick();
    // The removal takes effect once the pass is over.
    EXPECT_EQ(timers.registrationCount(), 1u);
    EXPECT_EQ(other.ticks, 1) << "the next registration still ticks";
    EXPECT_TRUE(bridge.running());

    timers.setTimerResolution(20);
    EXPECT_EQ(timers.timerResolution(), 40) << "ignored while a registration exists";
    timers.removeTimer(otherReg);
    EXPECT_FALSE(bridge.running());
    // Zero is rejected as well, leaving 40.
    timers.setTimerResolution(0);
    EXPECT_EQ(timers.timerResolution(), 40);
    // With no registrations left, the new resolution is accepted.
    timers.setTimerResolution(20);
    EXPECT_EQ(app->timerResolution(), 20);
}

TEST_F(TimerService, CatchUpTicksWhenPostedWorkStarvesTheTimer) {
    TickCounter target;
    app->timerManager().addTimer(&target, 40, 0);
    // Each function takes 30 ms of the clock and posts the next: the queue is never empty, so the timer
    // never fires on its own.
    int remaining = 20;
    std::function<void()> busy = [&] {
        // Twenty calls of 30 ms each span 600 ms of backend time.
        backend.advance(30'000);
        if (--remaining > 0)
            app->postToGuiThread(busy);
        else
            app->requestQuit();
    };
    app->postToGuiThread(busy);
    app->run();
    // 600 ms of work; a catch-up tick whenever more than 80 ms went by since the last.
    EXPECT_GE(target.ticks, 5);
    // With 30 ms steps, the first gap longer than 80 ms is 90 ms. That gives about 600 / 90 ≈ 6
    // catch-up ticks, hence bounds of 5 and 7.
    EXPECT_LE(target.ticks, 7);
}

TEST(QuitProtocol, RefusedQuitKeepsTheLoopAndAnAcceptedOneEndsIt) {
    Platform::HeadlessBackend backend;
    Platform::setBackend(&backend);
    {
        // asked counts the quit questions put to the app, and setting allow lets the next one
        // succeed.
        QuitGate app;
        int32_t quit = kCommandQuit;
        // A quit command delivered as an event is handled, asked about and refused: asked becomes
        // 1 and the app is not quitting.
        EXPECT_TRUE(app.sendEvent(kEventCommand, &quit));
        EXPECT_EQ(app.asked, 1);
        EXPECT_FALSE(app.quitting());

        // The system asks to end (SIGTERM): refused, the loop keeps running until a later accepted quit.
        backend.scriptEvent(Platform::Event(Platform::Event::Kind::QuitRequested));
        bool ranAfterRefusal = false;
        app.callAfter(100'000, [&] {
            ranAfterRefusal = true;
            app.allow = true;
            backend.scriptEvent(Platform::Event(Platform::Event::Kind::QuitRequested));
        });
        app.run();
        EXPECT_TRUE(ranAfterRefusal);
        // Three questions: the command, the refused system request and the accepted one from the
        // delayed call.
        EXPECT_EQ(app.asked, 3);
        EXPECT_TRUE(app.quitting());
    }
    {
        // A QUIT button's request asks the same question; a refusal keeps the loop as for the close box.
        QuitGate app;
        app.requestQuit();
        bool ranAfterRefusal = false;
        app.callAfter(100'000, [&] {
            ranAfterRefusal = true;
            app.allow = true;
            app.requestQuit();
        });
        app.run();
        EXPECT_TRUE(ranAfterRefusal) << "the refused request did not end the loop";
        // Two questions: the refused requestQuit before run and the accepted one from the delayed
        // call.
        EXPECT_EQ(app.asked, 2);
    }
    // The backend is a local here rather than a fixture member, so it is unset by hand before it
    // goes out of scope.
    Platform::setBackend(nullptr);
}
