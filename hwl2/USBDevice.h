#pragma once
// One opened interface of the vendor driver: control transfers, identity, and the vendor register read.
#include "hwl2/USBDeviceTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace HWL2 {

// A driver error in words, for the support log ("no answer in time").
const char* requestErrorText(uint32_t error);

struct ControlRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    uint8_t* data = nullptr; // wLength bytes, may be null
    uint32_t bytesTransferred = 0;
};

class USBDevice {
public:
    class OSImpl;

    USBDevice();
    virtual ~USBDevice();
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    // Opens the interface and reads its identity; false when it cannot be opened.
    bool open(const USBDeviceOSHandle& handle);
    void close();

    // 0 on success, else the driver's error code (14 when an OUT buffer cannot be had).
    virtual uint32_t controlTransfer(ControlRequest& request);
    // Called after a successful open; its result is not looked at.
    virtual bool onOpened() { return true; }

    // The 16-bit vendor register 0x1C + n.
    bool readVendorValue(uint8_t n, uint32_t& value);
    bool readFirmwareWord(uint32_t& value);

    bool isOpen() const { return isOpen_; }
    const std::wstring& path() const { return path_; }
    const USBDeviceInfo& info() const { return info_; }
    OSImpl& impl() { return *impl_; }
    // The last request was refused because another program holds the unit's interface; it stays so after
    // the close, until the next open.
    bool heldElsewhere() const;

protected:
    // Forgets the path and the open mark, then closes the handle.
    void markClosed();

private:
    std::unique_ptr<OSImpl> impl_;
    bool isOpen_ = false;
    std::wstring path_;
    USBDeviceInfo info_;
};

} // namespace HWL2
