#pragma once
// The periodic timer service: one window-system timer of the tick length drives every registration.
#include <cstdint>
#include <list>
#include <memory>

namespace UIA {

class EventTarget;
class EventTimerManager;

struct TimerRegistration {
    int32_t period = 0;    // ms, a multiple of the resolution
    int32_t remaining = 0; // ms
    int32_t key = 0;       // registrations tick in descending key order
    EventTarget* target = nullptr;
    int32_t busy = 0;     // > 0 while the target is being called
    bool removed = false; // removal asked for while busy
};

// The data of a tick event.
struct TimerTick {
    TimerRegistration* handle;
    int32_t period;
};

// Starts and stops the window-system timer that drives the service.
class AbstractEventTimerManagerOsBridge {
public:
    virtual ~AbstractEventTimerManagerOsBridge() = default;
    virtual void start(int32_t ms) = 0;
    virtual void stop() = 0;
    virtual void captureThreadContext() = 0;
};

// The bridge of this toolkit: a thread timer of the GUI thread's message queue.
class EventTimerManagerLoopBridge final : public AbstractEventTimerManagerOsBridge {
public:
    explicit EventTimerManagerLoopBridge(EventTimerManager& owner) : owner_(owner) {}
    ~EventTimerManagerLoopBridge() override { stop(); }
    void start(int32_t ms) override;
    void stop() override;
    // There is no per-thread scaling context to carry over on this system.
    void captureThreadContext() override {}
    bool running() const { return timerId_ != 0; }

private:
    EventTimerManager& owner_;
    uintptr_t timerId_ = 0;
};

class EventTimerManager {
public:
    static constexpr int32_t kDefaultResolution = 40;

    // A bridge of null means the loop bridge.
    explicit EventTimerManager(std::unique_ptr<AbstractEventTimerManagerOsBridge> bridge = nullptr);
    ~EventTimerManager();
    EventTimerManager(const EventTimerManager&) = delete;
    EventTimerManager& operator=(const EventTimerManager&) = delete;

    // The service of the running application, or null.
    static EventTimerManager* instance();

    // The period is rounded to the nearest multiple of the resolution (halves down), at least one tick.
    TimerRegistration* addTimer(EventTarget* target, int32_t periodMs, int32_t key);
    // Inside the registration's own tick the removal waits until the tick returns.
    void removeTimer(TimerRegistration* handle);

    // One tick of the resolution: counts every registration down and sends the due ones their event.
    void tick();
    // Ticks at once when more than two ticks have gone by without one (the timer starves under a flood of
    // posted work).
    void catchUp();

    void setTimerResolution(int32_t ms);
    int32_t timerResolution() const { return resolution_; }
    // Time of the last tick in 100-nanosecond units.
    int64_t lastTick() const { return lastTick_; }
    size_t registrationCount() const { return registrations_.size(); }
    AbstractEventTimerManagerOsBridge& bridge() { return *bridge_; }

private:
    static int64_t now100ns();

    std::unique_ptr<AbstractEventTimerManagerOsBridge> bridge_;
    int32_t resolution_ = kDefaultResolution;
    int64_t lastTick_ = 0;
    std::list<TimerRegistration> registrations_;
};

} // namespace UIA
