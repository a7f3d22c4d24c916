#pragma once
// The records the whole hardware layer and the update workflow share.
#include <cstdint>
#include <string>

namespace HWL2 {

// One device interface found by enumeration: its path, in lower case.
struct USBDeviceOSHandle {
    std::wstring path;

    USBDeviceOSHandle() = default;
    explicit USBDeviceOSHandle(const std::wstring& devicePath);
};

// A device's identity.
struct USBDeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t revision = 0;
    std::string manufacturer; // UTF-8, empty when absent
    std::string product;
    std::string serialNumber;
    std::string location; // bus and port path ("1-2.1"), empty when the driver cannot tell
};

enum FilterKind : uint32_t {
    kFilterGenericUsb = 0,
    kFilterVendorAudio = 1,
    kFilterHid = 2,
    kFilterVendorUsb = 3,
};

// What an enumeration looks for.
struct USBDeviceFilter {
    uint32_t kind = kFilterGenericUsb;
    std::string key;         // a magic key or an interface-class GUID text with braces
    std::string osClassName; // carried for another system, never used here
    uint16_t vendorId = 0;   // 0 = any
    uint16_t productId = 0;  // 0 = any
};

inline constexpr const char* kUsbGuidMagic = "usb-guid-magic";
inline constexpr const char* kHidGuidMagic = "hid-guid-magic";
inline constexpr const char* kVelmDfuGuidMagic = "velmdfu-guid-magic";
inline constexpr const char* kVelmIapGuidMagic = "velmiap-guid-magic";
inline constexpr const char* kVelmBdGuidMagic = "velmbd-guid-magic";

} // namespace HWL2
