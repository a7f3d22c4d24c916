#include "uia/GuiThreadInbox.h"

#include "uia/Events.h"
#include "uia/MessageQueue.h"

namespace UIA {

std::shared_ptr<GuiThreadInbox> GuiThreadInbox::create() {
    std::shared_ptr<GuiThreadInbox> inbox(new GuiThreadInbox);
    // The handle goes in close(), before the object can: the handler never meets a dead inbox.
    inbox->handle_ =
        MessageQueue::instance().createHandle([raw = inbox.get()](const Message&) { raw->runPosted(); });
    return inbox;
}

GuiThreadInbox::~GuiThreadInbox() {
    close();
}

void GuiThreadInbox::post(std::function<void()> function) {
    // Under the lock: close() cannot end between the test and the wake-up of the loop.
    std::lock_guard guard(lock_);
    if (handle_ == 0) return;
    pending_.push_back(std::move(function));
    MessageQueue::instance().post(handle_, kMessagePosted);
}

void GuiThreadInbox::close() {
    uint32_t handle = 0;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(lock_);
        std::swap(handle, handle_);
        dropped.swap(pending_);
    }
    if (handle != 0) MessageQueue::instance().destroyHandle(handle);
    // The functions (and what they hold) go outside the lock.
}

void GuiThreadInbox::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(pending_);
    }
    for (auto& f : batch)
        if (f) f();
}

} // namespace UIA
