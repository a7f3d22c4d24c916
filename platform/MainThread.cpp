/*
 * Queues work for the GUI thread. Any thread appends under a mutex and wakes the backend; the GUI
 * thread swaps out the whole queue and runs it outside the lock, so work it runs may post more
 * work, which then runs on the next call.
 */
#include "platform/MainThread.h"

#include "platform/Backend.h"

#include <deque>
#include <mutex>

namespace Platform {

namespace {
std::mutex lock;
std::deque<std::function<void()>> queue;
} // namespace

void postToMainThread(std::function<void()> work) {
    {
        std::lock_guard guard(lock);
        queue.push_back(std::move(work));
    }
    // The wake happens after the lock is released, so the GUI thread can take the lock as soon as
    // it wakes.
    if (Backend* b = backend()) b->wake();
}

int runMainThreadWork() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock);
        batch.swap(queue);
    }
    for (auto& work : batch)
        work();
    return int(batch.size());
}

bool hasMainThreadWork() {
    std::lock_guard guard(lock);
    return !queue.empty();
}

} // namespace Platform
