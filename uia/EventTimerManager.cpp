/*
 * Counts registered periodic timers down from one window-system timer of the resolution's length.
 * That timer starts with the first registration and stops when the last one leaves. Registrations
 * live in a std::list in descending key order, so the pointers that addTimer returns stay valid
 * until removal. Each tick sends due targets a timer-tick event, and catchUp ticks when a tick is
 * late.
 */
#include "uia/EventTimerManager.h"

#include "uia/EventTarget.h"
#include "uia/Events.h"
#include "uia/MessageQueue.h"

#include <algorithm>

namespace UIA {

namespace {
EventTimerManager* current = nullptr;
} // namespace

void EventTimerManagerLoopBridge::start(int32_t ms) {
    if (timerId_) return;
    // A second start while running does nothing, and the period is at least 1 ms.
    timerId_ = MessageQueue::instance().setThreadTimer(uint32_t(std::max(ms, 1)), [this] { owner_.tick(); });
}

void EventTimerManagerLoopBridge::stop() {
    if (!timerId_) return;
    MessageQueue::instance().killThreadTimer(timerId_);
    timerId_ = 0;
}

EventTimerManager::EventTimerManager(std::unique_ptr<AbstractEventTimerManagerOsBridge> bridge)
    : bridge_(bridge ? std::move(bridge) : std::make_unique<EventTimerManagerLoopBridge>(*this)) {
    current = this;
    lastTick_ = now100ns();
}

EventTimerManager::~EventTimerManager() {
    if (!registrations_.empty()) bridge_->stop();
    registrations_.clear();
    if (current == this) current = nullptr;
}

EventTimerManager* EventTimerManager::instance() {
    return current;
}

int64_t EventTimerManager::now100ns() {
    return MessageQueue::instance().nowMicros() * 10;
}

TimerRegistration* EventTimerManager::addTimer(EventTarget* target, int32_t periodMs, int32_t key) {
    const int32_t r = resolution_;
    int32_t period = r;
    if (periodMs > r) {
        // With r = 40, 100 ms gives m = 80, and 100 is not below 100, so the period is 80; 110 ms
        // gives 120; 30 ms stays at one tick, 40.
        const int32_t m = r * (periodMs / r);
        period = m + r / 2 < periodMs ? m + r : m;
    }
    const bool wasEmpty = registrations_.empty();
    // The new registration is inserted before the first lower key, so equal keys tick in the order
    // they were added.
    const auto before = std::find_if(registrations_.begin(), registrations_.end(),
                                     [&](const TimerRegistration& reg) { return reg.key < key; });
    const auto it = registrations_.insert(before, TimerRegistration{period, period, key, target, 0, false});
    if (wasEmpty) bridge_->start(r);
    return &*it;
}

void EventTimerManager::removeTimer(TimerRegistration* handle) {
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const TimerRegistration& reg) { return &reg == handle; });
    if (it == registrations_.end()) return;
    if (it->busy > 0) {
        it->removed = true;
        return;
    }
    registrations_.erase(it);
    if (registrations_.empty()) bridge_->stop();
}

void EventTimerManager::tick() {
    lastTick_ = now100ns();
    const int32_t r = resolution_;
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        TimerRegistration& reg = *it;
        ++reg.busy;
        reg.remaining -= r;
        if (reg.remaining <= 0) {
            // With r = 40, a count at −25 is 25 ms late, and 50 > 40 skips it; a count left at 0
            // would drop to −40 on the next tick and be skipped again, hence the reset.
            if (-2 * reg.remaining > r) {
                // More than half a tick overdue: skip this one rather than fire late.
                reg.remaining += reg.period;
                if (reg.remaining == 0) reg.remaining = reg.period;
            } else {
                reg.remaining = reg.period;
                TimerTick data{&reg, reg.period};
                reg.target->sendEvent(kEventTimerTick, &data);
            }
        }
        --reg.busy;
        // The node stays valid while busy, whatever the target did to the list meanwhile.
        const auto next = std::next(it);
        if (reg.removed && reg.busy == 0) {
            registrations_.erase(it);
            if (registrations_.empty()) bridge_->stop();
        }
        it = next;
    }
}

void EventTimerManager::catchUp() {
    // Resolution is in ms, and one ms is 10,000 units: at 40 ms, a gap above 800,000 units (80 ms)
    // forces a tick.
    if (now100ns() - lastTick_ > int64_t(2) * resolution_ * 10'000) tick();
}

void EventTimerManager::setTimerResolution(int32_t ms) {
    // Ignored while registrations exist, so every period stays a multiple of the resolution; 0 is
    // also ignored.
    if (ms != 0 && registrations_.empty()) resolution_ = ms;
}

} // namespace UIA
