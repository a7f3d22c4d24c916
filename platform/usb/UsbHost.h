#pragma once
// What the vendor driver needs of a USB host: the attached devices with their descriptors, asynchronous
// control transfers that can be cancelled, bus reset, and attach/detach notices. Implemented over libusb
// and by the simulated bus.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform {

struct UsbSetup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    bool deviceToHost() const { return bmRequestType & 0x80; }
};

// Busy: another program has claimed the interface the request is for.
enum class UsbStatus { Completed, Stall, Cancelled, NoDevice, TimedOut, Error, AccessDenied, Busy };

// One attachment of a device: a new id every time a device (re)appears on the bus.
struct UsbDeviceRecord {
    uint64_t id = 0;
    std::vector<uint8_t> deviceDescriptor; // as the device sent it
    std::vector<uint8_t> configDescriptor; // the first configuration, whole
    std::string serialNumber;              // empty when unknown
    std::string location;                  // bus and port path ("1-2.1"), as the kernel names it
    int busNumber = 0;                     // as lsusb shows them
    int deviceAddress = 0;
    bool accessible = true; // false when the system refused to open it for this user
};

class UsbDeviceHandle {
public:
    using Completion = std::function<void(UsbStatus status, std::span<const uint8_t> inData)>;

    virtual ~UsbDeviceHandle() = default;
    // Starts a control transfer. For OUT transfers outData holds wLength bytes. done runs exactly once, on
    // any thread (possibly inside this call), unless the transfer is cancelled first: then it runs with
    // Cancelled. Returns a transfer id for cancel.
    virtual uint64_t submitControl(const UsbSetup& setup, std::vector<uint8_t> outData, Completion done) = 0;
    virtual void cancel(uint64_t transfer) = 0;
    // A bus reset; the device may leave and come back as a new attachment. False when it failed.
    virtual bool reset() = 0;
};

class UsbHost {
public:
    using Hotplug = std::function<void(bool arrived, const UsbDeviceRecord& device)>;

    virtual ~UsbHost() = default;
    virtual std::vector<UsbDeviceRecord> devices() = 0;
    // Null, with a reason, when the device is gone or access is refused.
    virtual std::shared_ptr<UsbDeviceHandle> open(uint64_t id, UsbStatus* why) = 0;
    // Attach and detach notices, on any thread.
    virtual void setHotplugHandler(Hotplug handler) = 0;
};

} // namespace Platform
