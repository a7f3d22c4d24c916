#pragma once
// Device-change broadcasts as the USB driver delivers them: the message and event codes and the records
// of the system this program was designed on, so that listeners keep their dispatch rules unchanged.
#include "platform/Guid.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

constexpr uint32_t kMessageDeviceChange = 0x0219;

enum DeviceChangeEvent : uint32_t {
    kDeviceArrival = 0x8000,
    kDeviceQueryRemove = 0x8001,
    kDeviceRemoveComplete = 0x8004,
};

enum DeviceBroadcastType : uint32_t {
    kBroadcastOem = 0,
    kBroadcastVolume = 2,
    kBroadcastPort = 3,
    kBroadcastDeviceInterface = 5,
    kBroadcastHandle = 6,
};

struct DeviceBroadcastHeader {
    uint32_t size = sizeof(DeviceBroadcastHeader);
    uint32_t deviceType = kBroadcastOem;
    uint32_t reserved = 0;
};

struct DeviceBroadcastVolume : DeviceBroadcastHeader {
    DeviceBroadcastVolume() { deviceType = kBroadcastVolume; }
    uint32_t unitMask = 0; // bit n: drive letter 'A' + n
    uint16_t flags = 0;
};

struct DeviceBroadcastInterface : DeviceBroadcastHeader {
    DeviceBroadcastInterface() { deviceType = kBroadcastDeviceInterface; }
    Guid classGuid;
    std::wstring name; // the interface path
};

// The receiver of broadcasts: one per process (the general-purpose layer's notification window).
// The driver calls it on the GUI thread with (message, event, record).
using DeviceBroadcastSink = std::function<void(uint32_t, uintptr_t, const DeviceBroadcastHeader*)>;

// Installs the receiver; false when one is installed already. Null removes it.
bool setDeviceBroadcastSink(DeviceBroadcastSink sink);
bool hasDeviceBroadcastSink();
// Hands a broadcast to the receiver, if any. Call on the GUI thread.
void deliverDeviceBroadcast(uint32_t message, uintptr_t event, const DeviceBroadcastHeader* record);

} // namespace Platform
