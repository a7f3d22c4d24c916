/*
 * Gives each target its own queue handle, and a class name made distinct by the address of its
 * handler map. A post sends a command message with the value in wParam and the key in lParam. The
 * handle's callback looks the key up and runs its handler on the GUI thread, and drops keys that
 * have no handler.
 */
#include "uia/AsyncEventTarget.h"

#include "uia/Events.h"
#include "uia/MessageQueue.h"

#include <fmt/format.h>

namespace UIA {

AsyncEventTarget::AsyncEventTarget() {
    className_ = fmt::format("VelmAsyncEventTargetWndClass{}", fmt::ptr(&handlers_));
    handle_ = MessageQueue::instance().createHandle([this](const Message& m) {
        if (m.number != kMessageCommand) return;
        // Handlers run with the registry locked; the lock is recursive so they may re-enter it.
        std::lock_guard guard(lock_);
        const auto it = handlers_.find(uint32_t(m.lParam));
        if (it != handlers_.end()) it->second(m.wParam);
    });
}

AsyncEventTarget::~AsyncEventTarget() {
    MessageQueue::instance().destroyHandle(handle_);
    std::lock_guard guard(lock_);
    handlers_.clear();
}

void AsyncEventTarget::registerHandler(uint32_t key, std::function<void(uintptr_t)> handler) {
    std::lock_guard guard(lock_);
    handlers_[key] = std::move(handler);
}

void AsyncEventTarget::unregisterHandler(uint32_t key) {
    std::lock_guard guard(lock_);
    handlers_.erase(key);
}

void AsyncEventTarget::post(uint32_t key, uintptr_t value) {
    // The key goes out as intptr_t and comes back through uint32_t, so all 32 bits of the key
    // survive the trip.
    MessageQueue::instance().post(handle_, kMessageCommand, value, intptr_t(key));
}

} // namespace UIA
