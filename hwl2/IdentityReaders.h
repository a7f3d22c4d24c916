#pragma once
// Reading a device interface's identity: from the driver's descriptors, from its path, from HID
// attributes, or by a filter's kind.
#include "hwl2/USBDeviceTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform {
class DriverFile;
}

namespace HWL2 {

// Opens an interface path through the installed driver (null when it cannot be opened).
std::shared_ptr<Platform::DriverFile> openInterface(const std::wstring& path);

// The device descriptor (and with strings: product, manufacturer and serial number strings). False when
// there is no handle or the device descriptor cannot be read whole.
bool readDriverDescriptors(Platform::DriverFile* handle, USBDeviceInfo& info, bool withStrings);
// One string descriptor as UTF-8; false when it cannot be read.
bool readDriverString(Platform::DriverFile& handle, uint8_t index, std::string& text);
// The ids in "#vid_XXXX", "&pid_XXXX" and "&rev_XXXX" of a (lower-case) path; always true.
bool readDevicePathInfo(const std::wstring& path, USBDeviceInfo& info);
// The HID attributes and strings of a HID interface.
bool readHidInfo(Platform::DriverFile* handle, USBDeviceInfo& info, bool withStrings);
// The reader that a filter kind selects.
bool readDeviceInfoByKind(uint32_t kind, const std::wstring& path, USBDeviceInfo& info, bool withStrings);

} // namespace HWL2
