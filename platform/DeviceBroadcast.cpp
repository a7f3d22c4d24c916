/*
 * Keeps the process's single broadcast receiver under a mutex and forwards each broadcast to a
 * copy of it.
 */
#include "platform/DeviceBroadcast.h"

#include <mutex>

namespace Platform {

namespace {
std::mutex sinkLock;
DeviceBroadcastSink currentSink;
} // namespace

bool setDeviceBroadcastSink(DeviceBroadcastSink sink) {
    std::lock_guard lock(sinkLock);
    // A second non-null sink is refused; null always replaces, so removal followed by a new
    // install works.
    if (sink && currentSink) return false;
    currentSink = std::move(sink);
    return true;
}

bool hasDeviceBroadcastSink() {
    std::lock_guard lock(sinkLock);
    return bool(currentSink);
}

void deliverDeviceBroadcast(uint32_t message, uintptr_t event, const DeviceBroadcastHeader* record) {
    DeviceBroadcastSink sink;
    {
        std::lock_guard lock(sinkLock);
        sink = currentSink;
    }
    // Called outside the lock: the receiver may remove itself.
    if (sink) sink(message, event, record);
}

} // namespace Platform
