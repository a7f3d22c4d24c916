/*
 * Runs the GUI thread's loop: any thread posts messages or quit under one lock, and getMessage
 * takes, in this order, posted messages, the quit request, main-thread work, buffered platform
 * events and due timers, else blocks in the backend until the earliest timer is due. dispatch
 * sends each message by handle: the reserved platform handle to main-thread work or the event
 * handler, 0 to a thread timer's callback, any other to its handler.
 */
#include "uia/MessageQueue.h"

#include "platform/MainThread.h"
#include "uia/Events.h"

#include <algorithm>
#include <stdexcept>

namespace UIA {

namespace {
// createHandle counts from 1 and post refuses 0, so thread timers keyed under 0 meet no window's
// handle.
constexpr uint32_t kThreadTimerHandle = 0;
constexpr uint32_t kPlatformHandle = UINT32_MAX;
} // namespace

MessageQueue& MessageQueue::instance() {
    static MessageQueue queue;
    return queue;
}

Platform::Backend& MessageQueue::backend() const {
    Platform::Backend* b = Platform::backend();
    if (!b) throw std::logic_error("the toolkit needs a platform backend");
    return *b;
}

int64_t MessageQueue::nowMicros() const {
    return backend().nowMicros();
}

uint32_t MessageQueue::createHandle(Handler handler) {
    const uint32_t h = nextHandle_++;
    handlers_.emplace(h, std::move(handler));
    return h;
}

void MessageQueue::destroyHandle(uint32_t handle) {
    handlers_.erase(handle);
    // Only the handler and its timers go; messages already in posted_ stay queued and are dropped
    // when dispatch finds no handler.
    std::erase_if(timers_, [&](const auto& t) { return t.first.first == handle; });
}

bool MessageQueue::post(uint32_t handle, uint32_t number, uintptr_t wParam, intptr_t lParam) {
    if (handle == 0) return false;
    {
        std::lock_guard guard(postLock_);
        posted_.push_back(Message{handle, number, wParam, lParam, std::nullopt});
    }
    // Wakes the backend so a getMessage blocked in waitForEvents loops again and finds the
    // message; done after the lock is released.
    backend().wake();
    return true;
}

void MessageQueue::postQuit() {
    {
        std::lock_guard guard(postLock_);
        quitPosted_ = true;
    }
    backend().wake();
}

void MessageQueue::startTimer(TimerKey key, uint32_t intervalMs, std::function<void()> callback) {
    // operator[] creates the timer or reuses the one under the key, so setting it again moves its
    // due time to now plus the interval and replaces the callback; the microsecond product is
    // formed in 64 bits.
    Timer& t = timers_[key];
    t.interval = int64_t(intervalMs) * 1000;
    t.due = nowMicros() + t.interval;
    t.callback = std::move(callback);
}

void MessageQueue::setTimer(uint32_t handle, uintptr_t id, uint32_t intervalMs) {
    startTimer({handle, id}, intervalMs, nullptr);
}

void MessageQueue::killTimer(uint32_t handle, uintptr_t id) {
    timers_.erase({handle, id});
}

uintptr_t MessageQueue::setThreadTimer(uint32_t intervalMs, std::function<void()> callback) {
    const uintptr_t id = nextThreadTimer_++;
    startTimer({kThreadTimerHandle, id}, intervalMs, std::move(callback));
    return id;
}

void MessageQueue::killThreadTimer(uintptr_t id) {
    timers_.erase({kThreadTimerHandle, id});
}

void MessageQueue::setPlatformEventHandler(std::function<void(const Platform::Event&)> handler) {
    platformHandler_ = std::move(handler);
}

bool MessageQueue::getMessage(Message& out) {
    for (;;) {
        {
            std::lock_guard guard(postLock_);
            if (!posted_.empty()) {
                out = std::move(posted_.front());
                posted_.pop_front();
                return true;
            }
            if (quitPosted_) {
                // Cleared so that a later getMessage waits again instead of answering false at
                // once.
                quitPosted_ = false;
                return false;
            }
        }
        if (Platform::hasMainThreadWork()) {
            out = Message{kPlatformHandle, 0, 0, 0, std::nullopt}; // system services' work, run in dispatch
            return true;
        }
        if (!platformEvents_.empty()) {
            out = Message{kPlatformHandle, 0, 0, 0, platformEvents_.front()};
            platformEvents_.pop_front();
            return true;
        }
        // Timers come last, as with any window system: a flood of posted work starves them.
        const int64_t now = nowMicros();
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a.second.due < b.second.due;
        });
        if (next != timers_.end() && next->second.due <= now) {
            Timer& t = next->second;
            // At least 1 ms, so a 0 ms timer is due at once and then every millisecond. With
            // interval 10 ms, due 0 and now 35 ms, due + step is 10 ms, not past now, so the next
            // due time is 45 ms.
            const int64_t step = std::max<int64_t>(t.interval, 1000);
            // Missed periods are skipped, not delivered in a burst.
            t.due = t.due + step > now ? t.due + step : now + step;
            out = Message{next->first.first, kMessageTimer, next->first.second, 0, std::nullopt};
            return true;
        }
        std::optional<int64_t> deadline;
        // The backend's events are buffered and the loop starts over, so they are taken before any
        // timer on the next pass.
        if (next != timers_.end()) deadline = next->second.due;
        backend().waitForEvents(deadline, [this](const Platform::Event& e) { platformEvents_.push_back(e); });
    }
}

void MessageQueue::dispatch(const Message& message) {
    if (message.handle == kPlatformHandle) {
        if (!message.event)
            Platform::runMainThreadWork();
        else if (platformHandler_)
            platformHandler_(*message.event);
        return;
    }
    if (message.handle == kThreadTimerHandle) {
        // A thread timer killed after getMessage chose it is not found and does nothing.
        const auto it = timers_.find({kThreadTimerHandle, message.wParam});
        if (it == timers_.end()) return;
        const auto callback = it->second.callback; // the callback may kill its own timer
        if (callback) callback();
        return;
    }
    const auto it = handlers_.find(message.handle);
    if (it == handlers_.end()) return;
    const Handler handler = it->second; // the handler may destroy its own handle
    handler(message);
}

} // namespace UIA
