// The GUI thread's loop on the real SDL backend: latency of work posted from another thread, and the
// cost of an idle loop with one 40 ms registration. Run under a display (Xvfb) for the real wait; SDL's
// dummy driver has no blocking wait and polls.
#include "platform/sdl/SdlBackend.h"
#include "uia/Application.h"
#include "uia/EventTarget.h"
#include "uia/Events.h"
#include "uia/MessageQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <sys/resource.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The backend and a shown window: SDL only blocks in its wait while a window is shown (it polls
// otherwise), and the program always has its main window.
struct SdlSession {
    SdlSession() {
        backend = Platform::SdlBackend::create(nullptr);
        Platform::setBackend(backend.get());
        if (backend) window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    }
    ~SdlSession() {
        if (window) SDL_DestroyWindow(window);
        Platform::setBackend(nullptr);
        backend.reset();
    }
    std::unique_ptr<Platform::SdlBackend> backend;
    SDL_Window* window = nullptr;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_PostLatency(benchmark::State& state) {
    SdlSession session;
    if (!session.backend) {
        state.SkipWithError("no SDL video");
        return;
    }
    UIA::Application app;
    UIA::MessageQueue& queue = UIA::MessageQueue::instance();
    std::mutex lock;
    std::condition_variable go;
    int requested = 0;
    bool stop = false;
    Clock::time_point posted;
    std::thread worker([&] {
        int done = 0;
        for (;;) {
            std::unique_lock guard(lock);
            go.wait(guard, [&] { return stop || requested > done; });
            if (stop) return;
            ++done;
            guard.unlock();
            // Give the GUI thread time to fall asleep in its wait, as an idle program would be.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            posted = Clock::now();
            app.postToGuiThread([&] {});
        }
    });
    for (auto _ : state) {
        {
            std::lock_guard guard(lock);
            ++requested;
        }
        go.notify_one();
        UIA::Message m;
        while (queue.getMessage(m) && m.number != UIA::kMessagePosted)
            queue.dispatch(m);
        const auto ran = Clock::now();
        queue.dispatch(m);
        state.SetIterationTime(std::chrono::duration<double>(ran - posted).count());
    }
    {
        std::lock_guard guard(lock);
        stop = true;
    }
    go.notify_one();
    worker.join();
}
BENCHMARK(BM_PostLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

class TickSink : public UIA::EventTarget {
public:
    bool onEvent(uint32_t type, void*) override { return type == UIA::kEventTimerTick && ++ticks; }
    int ticks = 0;
};

void BM_IdleLoopWithTick(benchmark::State& state) {
    SdlSession session;
    if (!session.backend) {
        state.SkipWithError("no SDL video");
        return;
    }
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        UIA::Application app;
        TickSink sink;
        app.timerManager().addTimer(&sink, 40, 0);
        UIA::MessageQueue& queue = UIA::MessageQueue::instance();
        const auto start = Clock::now();
        const double cpu0 = cpuSeconds();
        long messages = 0;
        UIA::Message m;
        while (Clock::now() - start < std::chrono::duration<double>(seconds) && queue.getMessage(m)) {
            queue.dispatch(m);
            ++messages;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / wall;
        state.counters["wakeups_per_s"] = double(messages) / wall;
        state.counters["ticks_per_s"] = double(sink.ticks) / wall;
    }
}
BENCHMARK(BM_IdleLoopWithTick)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
