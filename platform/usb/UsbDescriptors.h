#pragma once
// Reading what the driver needs out of descriptors a device sent. Descriptors are untrusted: every read is
// bounded by the bytes that arrived.
#include <cstdint>
#include <optional>
#include <span>

namespace Platform {

struct DeviceIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;
    uint16_t usbVersion = 0;
};

struct DfuInterface {
    uint8_t interfaceNumber = 0;
    uint8_t protocol = 0; // 1 run-time, 2 DFU mode
    uint8_t bmAttributes = 0;
    uint16_t detachTimeout = 0;
    uint16_t transferSize = 0;
    bool hasFunctionalDescriptor = false;
};

// Null unless the bytes hold a whole device descriptor.
std::optional<DeviceIdentity> parseDeviceDescriptor(std::span<const uint8_t> bytes);
// The first DFU interface (class 0xFE, subclass 0x01) of a configuration, with its functional descriptor.
std::optional<DfuInterface> findDfuInterface(std::span<const uint8_t> config);

} // namespace Platform
