/*
 * Reads a device interface's vendor id, product id and release number, and on request its product,
 * manufacturer and serial-number strings. Interfaces are opened through the installed vendor
 * driver, and descriptors are fetched with the driver's get-descriptor request. String descriptors
 * are turned from UTF-16 into UTF-8. The ids can also be parsed from hexadecimal fields in the
 * interface path. readDeviceInfoByKind picks among these by a filter's kind and falls back to the
 * path only for generic USB interfaces.
 */
#include "hwl2/IdentityReaders.h"

#include "gp/src/common/Utf.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/DriverFile.h"
#include "platform/usb/VendorDriver.h"

#include <cstring>

namespace HWL2 {

std::shared_ptr<Platform::DriverFile> openInterface(const std::wstring& path) {
    auto driver = Platform::VendorDriver::installed();
    // No installed driver and a failed open both give null; the open's error code is dropped.
    if (!driver) return nullptr;
    uint32_t error = 0;
    return driver->open(path, &error);
}

bool readDriverString(Platform::DriverFile& handle, uint8_t index, std::string& text) {
    // buffer[0] is at most 255, so units is at most 127 and the highest byte read, index 253,
    // stays inside the buffer.
    uint8_t buffer[258] = {};
    Platform::DescriptorRequest request;
    // Type 3 is the USB string descriptor.
    request.type = 3;
    request.index = index;
    const auto in = request.encode();
    uint32_t got = 0;
    // Sent without an overlapped record: the driver completes it before answering.
    if (handle.deviceIoControl(Platform::kRequestGetDescriptor, in.data(), uint32_t(in.size()), buffer,
                               sizeof buffer, &got, nullptr) != 0 ||
        got < 4)
        return false;
    // The length byte is the device's word: the text ends at it, at the first zero, or at the bytes that
    // really arrived, whichever comes first.
    const size_t units = std::min<size_t>(buffer[0] / 2, got / 2);
    std::u16string utf16;
    // Unit 0 holds the length and type bytes, so the text starts at unit 1; for example buffer[0]
    // = 10 with got = 10 gives units = 5 and reads four characters.
    for (size_t i = 1; i < units; ++i) {
        const char16_t c = char16_t(buffer[2 * i] | buffer[2 * i + 1] << 8);
        if (c == 0) break;
        utf16.push_back(c);
    }
    std::wstring wide;
    // UTF-16 to code points; unpaired surrogates are skipped.
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // For example 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            wide.push_back(wchar_t(0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00)));
            ++i;
        } else if (c < 0xD800 || c > 0xDFFF) {
            wide.push_back(wchar_t(c));
        }
    }
    text = GP::toUtf8(wide);
    return true;
}

bool readDriverDescriptors(Platform::DriverFile* handle, USBDeviceInfo& info, bool withStrings) {
    if (!handle) return false;
    uint8_t device[18] = {};
    Platform::DescriptorRequest request;
    // Type 1 is the USB device descriptor, which is 18 bytes long.
    request.type = 1;
    const auto in = request.encode();
    uint32_t got = 0;
    if (handle->deviceIoControl(Platform::kRequestGetDescriptor, in.data(), uint32_t(in.size()), device,
                                sizeof device, &got, nullptr) != 0 ||
        got < 18)
        return false;
    // In the standard device descriptor, bytes 8, 10 and 12 hold the little-endian vendor id,
    // product id and release number, and bytes 14, 15 and 16 hold the manufacturer, product and
    // serial-number string indexes.
    info.vendorId = Platform::readLe16(device + 8);
    info.productId = Platform::readLe16(device + 10);
    info.revision = Platform::readLe16(device + 12);
    info.location = handle->location();
    if (withStrings) {
        const auto readInto = [&](uint8_t index, std::string& target) {
            std::string text;
            // Index 0 means the device has no such string. That case and a failed read both clear
            // the field, so an older value is never left in place.
            if (index != 0 && readDriverString(*handle, index, text))
                target = std::move(text);
            else
                target.clear();
        };
        readInto(device[15], info.product);
        readInto(device[14], info.manufacturer);
        readInto(device[16], info.serialNumber);
    }
    return true;
}

bool readDevicePathInfo(const std::wstring& path, USBDeviceInfo& info) {
    const auto field = [&](const wchar_t* key) -> uint16_t {
        const size_t p = path.find(key);
        // Each key is 5 characters and is followed by 4 hex digits, so p + 8 must fall inside the
        // path. Only lower-case hex is taken: for "#vid_1a2b" the result is 0x1A2B, while an
        // upper-case digit ends the parse early.
        if (p == std::wstring::npos || p + 8 >= path.size()) return 0;
        uint16_t value = 0;
        for (size_t i = p + 5; i < p + 9 && path[i] != 0; ++i) {
            const wchar_t c = path[i];
            int digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (c >= L'a' && c <= L'f')
                digit = c - L'a' + 10;
            else
                break;
            value = uint16_t(value << 4 | digit);
        }
        return value;
    };
    info.vendorId = field(L"#vid_");
    info.productId = field(L"&pid_");
    info.revision = field(L"&rev_");
    // A key that is not found leaves its id at 0.
    return true;
}

bool readHidInfo(Platform::DriverFile* handle, USBDeviceInfo& info, bool withStrings) {
    // A USB HID device's attributes are its device descriptor's ids and release number, and its HID
    // strings are its string descriptors.
    return readDriverDescriptors(handle, info, withStrings);
}

bool readDeviceInfoByKind(uint32_t kind, const std::wstring& path, USBDeviceInfo& info, bool withStrings) {
    switch (kind) {
    case kFilterGenericUsb: {
        auto handle = openInterface(path);
        if (handle && readDriverDescriptors(handle.get(), info, withStrings)) return true;
        // The path has no strings, so this fallback counts as success only when no strings were
        // asked for.
        readDevicePathInfo(path, info);
        return !withStrings;
    }
    case kFilterVendorAudio:
    case kFilterVendorUsb: {
        auto handle = openInterface(path);
        return handle && readDriverDescriptors(handle.get(), info, withStrings);
    }
    case kFilterHid: {
        auto handle = openInterface(path);
        return handle && readHidInfo(handle.get(), info, withStrings);
    }
    default:
        // An unknown kind reads nothing and leaves info as it was.
        return false;
    }
}

} // namespace HWL2
