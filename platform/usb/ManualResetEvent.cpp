#include "platform/usb/ManualResetEvent.h"

#include "platform/usb/DriverContract.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Platform {

namespace {
// One lock and condition for all events: waits are few and short, and a wait on two events needs them
// to share one.
std::mutex lock;
std::condition_variable changed;
} // namespace

void ManualResetEvent::set() {
    {
        std::lock_guard guard(lock);
        signalled_ = true;
    }
    changed.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard guard(lock);
    signalled_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard guard(lock);
    return signalled_;
}

uint32_t ManualResetEvent::waitAny(const ManualResetEvent& first, const ManualResetEvent* second,
                                   uint32_t timeoutMs) {
    std::unique_lock guard(lock);
    const bool any = changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                      [&] { return first.signalled_ || (second && second->signalled_); });
    if (!any) return kWaitTimeout;
    return first.signalled_ ? 0 : 1;
}

} // namespace Platform
