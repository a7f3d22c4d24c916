/*
 * Brings work onto the GUI thread through one queue handle whose callback, onMessage, dispatches
 * by message number. Posted functions gather in a locked vector that one posted message drains.
 * Delayed calls sit in a locked map keyed by call id, and the id's low 32 bits are the timer id
 * that a timer message brings back. Command messages pass wParam to the handler given at
 * construction.
 */
#include "uia/ApplicationMessageWindow.h"

#include "uia/Events.h"
#include "uia/MessageQueue.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace UIA {

ApplicationMessageWindow::ApplicationMessageWindow(std::function<void(int32_t)> commandHandler)
    : commandHandler_(std::move(commandHandler)) {
    // The callback captures this, which is why the destructor destroys the handle.
    handle_ = MessageQueue::instance().createHandle([this](const Message& m) { onMessage(m); });
}

ApplicationMessageWindow::~ApplicationMessageWindow() {
    MessageQueue& queue = MessageQueue::instance();
    {
        std::lock_guard guard(callLock_);
        for (const auto& [id, fn] : calls_)
            queue.killTimer(handle_, uintptr_t(uint32_t(id)));
    }
    // Queued messages are dropped with the handle; pending functions are destroyed uncalled.
    queue.destroyHandle(handle_);
}

const std::string& ApplicationMessageWindow::className() {
    static const std::string name =
        "UIA_InternalWindow_" + boost::uuids::to_string(boost::uuids::random_generator()());
    return name;
}

void ApplicationMessageWindow::postToGuiThread(std::function<void()> function) {
    {
        std::lock_guard guard(queueLock_);
        pending_.push_back(std::move(function));
    }
    MessageQueue::instance().post(handle_, kMessagePosted);
}

void ApplicationMessageWindow::postCommand(int32_t command) {
    MessageQueue::instance().post(handle_, kMessageCommand, uintptr_t(uint32_t(command)));
}

uint64_t ApplicationMessageWindow::callAfter(int64_t microseconds, std::function<void()> function) {
    std::lock_guard guard(callLock_);
    const uint64_t id = nextCallId_++;
    calls_.emplace(id, std::move(function));
    // Microseconds truncate to milliseconds: 1500 µs waits 1 ms, a negative delay waits 0 ms, and
    // more than UINT32_MAX ms is clamped.
    const int64_t ms = microseconds > 0 ? microseconds / 1000 : 0;
    MessageQueue::instance().setTimer(handle_, uintptr_t(uint32_t(id)),
                                      uint32_t(std::min<int64_t>(ms, UINT32_MAX)));
    return id;
}

void ApplicationMessageWindow::cancelCall(uint64_t id) {
    MessageQueue::instance().killTimer(handle_, uintptr_t(uint32_t(id)));
    std::lock_guard guard(callLock_);
    calls_.erase(id);
}

void ApplicationMessageWindow::onMessage(const Message& message) {
    switch (message.number) {
    case kMessagePosted:
        runPosted();
        break;
    case kMessageTimer:
        runDelayed(message.wParam);
        break;
    case kMessageCommand:
        if (commandHandler_) commandHandler_(int32_t(uint32_t(message.wParam)));
        break;
    default:
        break;
    }
}

void ApplicationMessageWindow::runPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard guard(queueLock_);
        // The two swaps leave pending_ holding the spare's empty, already allocated vector, and
        // batch holding the queued functions.
        batch.swap(spare_);
        batch.swap(pending_); // new posts now go to the (empty) spare vector
    }
    // Called with no lock held: a function may post more, which run in a later batch.
    for (auto& f : batch)
        f();
    batch.clear();
    std::lock_guard guard(queueLock_);
    // The cleared batch keeps its capacity and becomes the spare when it is larger, so steady
    // posting stops reallocating.
    if (spare_.empty() && spare_.capacity() < batch.capacity()) spare_.swap(batch);
}

void ApplicationMessageWindow::runDelayed(uintptr_t timerId) {
    std::function<void()> function;
    {
        std::lock_guard guard(callLock_);
        const auto it = calls_.find(uint64_t(timerId));
        if (it == calls_.end()) return;
        // The function is moved out and erased under the lock, then called after the lock is
        // released, so it may call callAfter or cancelCall without deadlocking, and cancelling its
        // own id finds nothing.
        function = std::move(it->second);
        calls_.erase(it);
    }
    MessageQueue::instance().killTimer(handle_, timerId);
    function();
}

} // namespace UIA
