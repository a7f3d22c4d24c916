#pragma once
// The GUI thread's message queue: what the window system's queue, posted messages and window timers are
// to the toolkit. Messages go to handles (the toolkit's hidden windows and, later, real ones); platform
// events go to one handler. Waiting happens in the platform backend until the next timer is due, so no
// thread exists for timers.
#include "platform/Backend.h"
#include "platform/Event.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace UIA {

struct Message {
    uint32_t handle = 0;
    uint32_t number = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::optional<Platform::Event> event; // set on messages that carry a platform event
};

class MessageQueue {
public:
    using Handler = std::function<void(const Message&)>;

    // The queue of the process's GUI thread; it waits through the installed platform backend.
    static MessageQueue& instance();

    // GUI thread. A handle receives the messages posted to it and its timers' messages until destroyed;
    // messages still queued for a destroyed handle are dropped.
    uint32_t createHandle(Handler handler);
    void destroyHandle(uint32_t handle);

    // Any thread. False when the handle is 0.
    bool post(uint32_t handle, uint32_t number, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Any thread. getMessage answers false once the messages posted before it are taken.
    void postQuit();

    // GUI thread. A timer sends kMessageTimer with wParam = id to its handle every interval until killed;
    // setting it again restarts it. Intervals of 0 are due at once.
    void setTimer(uint32_t handle, uintptr_t id, uint32_t intervalMs);
    void killTimer(uint32_t handle, uintptr_t id);
    // GUI thread. A timer that calls a function; returns its id (never 0).
    uintptr_t setThreadTimer(uint32_t intervalMs, std::function<void()> callback);
    void killThreadTimer(uintptr_t id);

    // Where platform events go when dispatched.
    void setPlatformEventHandler(std::function<void(const Platform::Event&)> handler);

    // GUI thread. Blocks until a message is there; false for the quit message.
    bool getMessage(Message& out);
    void dispatch(const Message& message);

    // Monotonic time of the platform clock in microseconds.
    int64_t nowMicros() const;

private:
    struct Timer {
        int64_t due = 0;
        int64_t interval = 0;
        std::function<void()> callback; // thread timers only
    };
    using TimerKey = std::pair<uint32_t, uintptr_t>;

    Platform::Backend& backend() const;
    void startTimer(TimerKey key, uint32_t intervalMs, std::function<void()> callback);

    std::mutex postLock_;
    std::deque<Message> posted_;
    bool quitPosted_ = false;

    uint32_t nextHandle_ = 1;
    std::unordered_map<uint32_t, Handler> handlers_;
    std::map<TimerKey, Timer> timers_;
    uintptr_t nextThreadTimer_ = 1;
    std::deque<Platform::Event> platformEvents_;
    std::function<void(const Platform::Event&)> platformHandler_;
};

} // namespace UIA
