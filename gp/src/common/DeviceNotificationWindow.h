#pragma once
// The process's receiver of device-change broadcasts and its listener registry. The USB driver hands
// broadcasts to it on the GUI thread; it calls the listeners in registration order under a recursive lock,
// so that a listener may register or unregister listeners from its own callback.
#include "platform/DeviceBroadcast.h"

#include <cstdint>
#include <string>

namespace GP {

class DeviceNotificationListener {
public:
    enum Kind : int { kArrival = 0, kRemoval = 1 };

    virtual ~DeviceNotificationListener() = default;
    virtual void onDeviceChange(int /*kind*/) {}
    virtual void onDeviceInterfaceChange(int /*kind*/, const Platform::DeviceBroadcastInterface* /*record*/) {
    }
    // drive points to one character, the drive letter.
    virtual void onVolumeChange(int /*kind*/, const char* /*drive*/) {}
};

// Passes volume arrivals and removals on to the volume-information service.
class DeviceNotificationHelper final : public DeviceNotificationListener {
public:
    void onVolumeChange(int kind, const char* drive) override;
};

// Done once; later calls return true while the window is up. False (with every step undone) when the
// broadcast source cannot be had.
bool createNotificationWindow();
void destroyNotificationWindow();
bool notificationWindowUp();
// Names kept for diagnostics: the window-class name and the title built from the application code.
const std::string& notificationWindowClassName();
const std::string& notificationWindowTitle();

// Both are ignored while the window is down.
void registerListener(DeviceNotificationListener* listener);
void unregisterListener(DeviceNotificationListener* listener);

// The window procedure: dispatches device-change messages to the listeners. True when handled.
bool notificationWindowProc(uint32_t message, uintptr_t event, const Platform::DeviceBroadcastHeader* record);

} // namespace GP
