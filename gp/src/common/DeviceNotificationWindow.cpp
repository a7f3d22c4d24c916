/*
 * Turns device-change broadcasts from the platform into calls on a process-wide list of raw
 * listener pointers. createNotificationWindow must succeed first, because until then registration
 * is ignored, and destroyNotificationWindow empties the list. A volume broadcast becomes one call
 * per drive letter, an interface broadcast gives each listener a generic and an interface call,
 * and any other type only the generic one. All of these walks hold the recursive lock, so a
 * listener may change the list from its callback.
 */
#include "gp/src/common/DeviceNotificationWindow.h"

#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/VolumeInfo.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace GP {

namespace {
std::atomic<bool> windowUp{false};
std::string className;
std::string title;
std::vector<DeviceNotificationListener*> listeners;
std::recursive_mutex listenerLock;

template <typename Call> void forEachListener(Call call) {
    std::lock_guard guard(listenerLock);
    // The size is read again on every turn, so a listener appended from a callback is also called
    // in the same pass.
    for (size_t i = 0; i < listeners.size(); ++i)
        call(listeners[i]);
}
} // namespace

bool createNotificationWindow() {
    if (windowUp) return true;
    className = fmt::format("VelmDeviceNotificationWndClass{}", fmt::ptr(&listenerLock));
    title = "Velm-XXXX-DeviceNotificationWindow";
    const uint32_t code = applicationCode();
    // The four bytes of the application code, most significant first, replace "XXXX" at positions
    // 5..8, and a byte below 0x20 becomes '?'. For example, 0x41424301 gives
    // "Velm-ABC?-DeviceNotificationWindow".
    for (int i = 0; i < 4; ++i) {
        const char c = char(code >> (24 - 8 * i));
        title[5 + size_t(i)] = uint8_t(c) < 0x20 ? '?' : c;
    }
    // When the platform refuses the sink, both names are cleared and windowUp stays false, so a
    // later call tries again from the start.
    if (!Platform::setDeviceBroadcastSink(notificationWindowProc)) {
        className.clear();
        title.clear();
        return false;
    }
    windowUp = true;
    return true;
}

void destroyNotificationWindow() {
    if (!windowUp) return;
    Platform::setDeviceBroadcastSink(nullptr);
    {
        // Nothing can be delivered any more; forget the listeners rather than keep pointers that may dangle.
        std::lock_guard guard(listenerLock);
        listeners.clear();
    }
    className.clear();
    title.clear();
    windowUp = false;
}

bool notificationWindowUp() {
    return windowUp;
}
const std::string& notificationWindowClassName() {
    return className;
}
const std::string& notificationWindowTitle() {
    return title;
}

void registerListener(DeviceNotificationListener* listener) {
    // Registration while the window is down is dropped and is not kept for a later
    // createNotificationWindow.
    if (!windowUp) return;
    std::lock_guard guard(listenerLock);
    listeners.push_back(listener);
}

void unregisterListener(DeviceNotificationListener* listener) {
    if (!windowUp) return;
    std::lock_guard guard(listenerLock);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) listeners.erase(it);
}

bool notificationWindowProc(uint32_t message, uintptr_t event,
                            const Platform::DeviceBroadcastHeader* record) {
    if (message != Platform::kMessageDeviceChange || !record) return false;
    if (event != Platform::kDeviceArrival && event != Platform::kDeviceRemoveComplete) return false;
    const int kind = event == Platform::kDeviceArrival ? DeviceNotificationListener::kArrival
                                                       : DeviceNotificationListener::kRemoval;

    switch (record->deviceType) {
    case Platform::kBroadcastVolume: {
        const auto* volume = static_cast<const Platform::DeviceBroadcastVolume*>(record);
        // Each set bit of unitMask is one drive, with bit 0 as A; a mask of 0x14 (bits 2 and 4)
        // reports C and then E, with one full listener pass per letter.
        for (int n = 0; n < 32; ++n) {
            if (!(volume->unitMask >> n & 1u)) continue;
            const char letter = char('A' + n);
            // The pointer refers to a local that lives only for the duration of the call.
            forEachListener([&](DeviceNotificationListener* l) { l->onVolumeChange(kind, &letter); });
        }
        break;
    }
    case Platform::kBroadcastDeviceInterface: {
        const auto* iface = static_cast<const Platform::DeviceBroadcastInterface*>(record);
        std::lock_guard guard(listenerLock);
        // A listener may unregister itself (or others) from its callback: only advance past one that is
        // still in its place, and only tell it of the interface while it is.
        for (size_t i = 0; i < listeners.size();) {
            DeviceNotificationListener* l = listeners[i];
            l->onDeviceChange(kind);
            if (i < listeners.size() && listeners[i] == l) l->onDeviceInterfaceChange(kind, iface);
            // If the listener removed itself, index i now holds its successor, which is visited
            // next without advancing i.
            if (i < listeners.size() && listeners[i] == l) ++i;
        }
        break;
    }
    default:
        forEachListener([&](DeviceNotificationListener* l) { l->onDeviceChange(kind); });
        break;
    }
    // Any arrival or removal is reported as handled, whatever the record type and whether or not
    // any listener is registered.
    return true;
}

void DeviceNotificationHelper::onVolumeChange(int kind, const char* drive) {
    // Builds a two-character name such as "E:"; every kind other than arrival is treated as a
    // removal.
    const char name[3] = {*drive, ':', '\0'};
    volumeInfo().update(name, kind != kArrival);
}

} // namespace GP
