#pragma once
// The vendor driver over a USB host: publishes interface paths per interface class, opens them, and turns
// the host's attach and detach notices into device-interface broadcasts on the GUI thread.
//
// Every USB device is published under the standard USB device class; units of vendor 0x2E6A with a DFU
// interface (class 0xFE, subclass 0x01) also under the vendor's DFU class. Paths keep the form
// \\?\usb#vid_2e6a&pid_1820#sn0001#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}.
#include "platform/Guid.h"
#include "platform/usb/DriverFile.h"
#include "platform/usb/UsbHost.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class VendorDriver : public std::enable_shared_from_this<VendorDriver> {
public:
    static std::shared_ptr<VendorDriver> create(std::shared_ptr<UsbHost> host);
    ~VendorDriver();

    // The driver of this process (null while none is installed); installing replaces the previous one.
    static std::shared_ptr<VendorDriver> installed();
    static void install(std::shared_ptr<VendorDriver> driver);

    // The present interfaces of a class. False when the host cannot list its devices.
    bool interfacePaths(const Guid& interfaceClass, std::vector<std::wstring>& out);
    // Null, with the error code, when no present interface has this path (any letter case) or the device
    // cannot be opened.
    std::shared_ptr<DriverFile> open(const std::wstring& path, uint32_t* error);

    UsbHost& host() { return *host_; }

    static std::vector<Guid> interfaceClasses(const UsbDeviceRecord& device);
    static std::wstring interfacePath(const UsbDeviceRecord& device, const Guid& interfaceClass);

private:
    explicit VendorDriver(std::shared_ptr<UsbHost> host) : host_(std::move(host)) {}
    void onHotplug(bool arrived, const UsbDeviceRecord& device);

    std::shared_ptr<UsbHost> host_;
    std::mutex lock_;
    std::map<uint64_t, std::vector<std::pair<Guid, std::wstring>>> published_;
};

} // namespace Platform
