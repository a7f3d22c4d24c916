#pragma once
#include <cstdint>

namespace UIA {

// The base of everything that receives toolkit events: a type number and data whose meaning the type
// fixes (often a value the receiver may change in place as its answer).
class EventTarget {
public:
    EventTarget() = default;
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    virtual ~EventTarget() = default;

    virtual bool sendEvent(uint32_t type, void* data) { return onEvent(type, data); }
    virtual void sendNotification(uint32_t type, void* data) { onNotification(type, data); }
    // True when handled.
    virtual bool onEvent(uint32_t /*type*/, void* /*data*/) { return false; }
    virtual void onNotification(uint32_t /*type*/, void* /*data*/) {}
};

} // namespace UIA
