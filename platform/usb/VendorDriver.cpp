/*
 * Turns host USB records into interface paths and device broadcasts. Each device with a readable
 * device descriptor gets one path per interface class, built from its ids, a plain-character
 * instance id and the class GUID. create() publishes present devices silently, and onHotplug()
 * publishes arrivals and withdraws departures, posting one broadcast per path to the main thread.
 * open() matches a path against the devices present now and opens that device on the host.
 */
#include "platform/usb/VendorDriver.h"

#include "platform/DeviceBroadcast.h"
#include "platform/MainThread.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/UsbDescriptors.h"

#include <cwctype>

namespace Platform {

namespace {
// Guards the one driver installed for the whole process.
std::mutex installLock;
std::shared_ptr<VendorDriver> current;

std::wstring lower(std::wstring s) {
    for (auto& c : s)
        c = wchar_t(std::towlower(wint_t(c)));
    return s;
}

void appendPlain(std::wstring& id, const std::string& source) {
    // At most 64 bytes are used, and any byte that is not an ASCII letter or digit becomes '_'.
    // "SN-01" gives "sn_01", and each byte of a multibyte character gives its own '_'.
    for (char c : source.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        id.push_back(plain ? wchar_t(std::tolower(c)) : L'_');
    }
}

// The instance part of a path: the serial number, or the bus location for a device without one; only
// letters and digits, so that nothing a device says can change the path's structure. Two units that
// report one serial number differ by where they sit: a path names one of them, never either.
std::wstring instanceId(const UsbDeviceRecord& device) {
    // Serial "AB1" at "1-2" gives "ab1&loc_1_2"; no serial at "1-2" gives "loc_1_2".
    std::wstring id = device.serialNumber.empty() ? L"loc_" : L"";
    appendPlain(id, device.serialNumber.empty() ? device.location : device.serialNumber);
    if (id.empty()) id = L"_";
    if (!device.serialNumber.empty() && !device.location.empty()) {
        id += L"&loc_";
        appendPlain(id, device.location);
    }
    return id;
}
} // namespace

std::shared_ptr<VendorDriver> VendorDriver::create(std::shared_ptr<UsbHost> host) {
    std::shared_ptr<VendorDriver> driver(new VendorDriver(std::move(host)));
    std::weak_ptr<VendorDriver> weak = driver;
    // The handler holds the driver weakly, so the host does not keep it alive, and the destructor
    // removes it.
    driver->host_->setHotplugHandler([weak](bool arrived, const UsbDeviceRecord& device) {
        if (auto d = weak.lock()) d->onHotplug(arrived, device);
    });
    // Devices present already are published without an arrival broadcast, as at system start. The hotplug
    // thread may run already: under the lock, and what it published stays.
    const auto present = driver->host_->devices();
    std::lock_guard guard(driver->lock_);
    for (const auto& device : present) {
        std::vector<std::pair<Guid, std::wstring>> paths;
        for (const auto& cls : interfaceClasses(device))
            paths.emplace_back(cls, interfacePath(device, cls));
        // try_emplace leaves alone an entry the hotplug thread already published for the same id.
        driver->published_.try_emplace(device.id, std::move(paths));
    }
    return driver;
}

VendorDriver::~VendorDriver() {
    host_->setHotplugHandler(nullptr);
}

std::shared_ptr<VendorDriver> VendorDriver::installed() {
    std::lock_guard guard(installLock);
    return current;
}

void VendorDriver::install(std::shared_ptr<VendorDriver> driver) {
    std::lock_guard guard(installLock);
    current = std::move(driver);
}

std::vector<Guid> VendorDriver::interfaceClasses(const UsbDeviceRecord& device) {
    const auto id = parseDeviceDescriptor(device.deviceDescriptor);
    // A device whose descriptor does not parse gets no classes, and so no paths and no broadcasts.
    if (!id) return {};
    std::vector<Guid> classes{kGuidUsbDevice};
    if (id->vendorId == kVendorId && findDfuInterface(device.configDescriptor))
        classes.push_back(kGuidVelmDfu);
    return classes;
}

std::wstring VendorDriver::interfacePath(const UsbDeviceRecord& device, const Guid& interfaceClass) {
    const auto id = parseDeviceDescriptor(device.deviceDescriptor);
    if (!id) return {};
    wchar_t ids[32];
    // Ids print as four lower-case hex digits, so vendor 0x2E6A gives "vid_2e6a".
    std::swprintf(ids, 32, L"vid_%04x&pid_%04x", id->vendorId, id->productId);
    const std::string guid = interfaceClass.toString();
    return L"\\\\?\\usb#" + std::wstring(ids) + L"#" + instanceId(device) + L"#" +
           std::wstring(guid.begin(), guid.end());
}

// Returns true in every case here. The list comes from the host's devices now, not from what was
// published.
bool VendorDriver::interfacePaths(const Guid& interfaceClass, std::vector<std::wstring>& out) {
    out.clear();
    for (const auto& device : host_->devices())
        for (const auto& cls : interfaceClasses(device))
            if (cls == interfaceClass) out.push_back(interfacePath(device, cls));
    return true;
}

std::shared_ptr<DriverFile> VendorDriver::open(const std::wstring& path, uint32_t* error) {
    // The lower-cased path is compared with built paths and becomes the opened file's name.
    const std::wstring wanted = lower(path);
    for (const auto& device : host_->devices()) {
        for (const auto& cls : interfaceClasses(device)) {
            if (interfacePath(device, cls) != wanted) continue;
            UsbStatus why = UsbStatus::NoDevice;
            auto usb = host_->open(device.id, &why);
            if (!usb) {
                if (error) *error = DriverFile::errorOf(why);
                return nullptr;
            }
            if (error) *error = kErrorSuccess;
            return std::make_shared<DriverFile>(wanted, std::move(usb), device);
        }
    }
    if (error) *error = kErrorFileNotFound;
    return nullptr;
}

void VendorDriver::onHotplug(bool arrived, const UsbDeviceRecord& device) {
    std::vector<std::pair<Guid, std::wstring>> paths;
    {
        std::lock_guard guard(lock_);
        if (arrived) {
            for (const auto& cls : interfaceClasses(device))
                paths.emplace_back(cls, interfacePath(device, cls));
            // A later arrival under the same id replaces the stored paths.
            published_[device.id] = paths;
        } else {
            const auto it = published_.find(device.id);
            if (it == published_.end()) return;
            // Removal broadcasts the paths stored at arrival, and an id never published broadcasts
            // nothing.
            paths = std::move(it->second);
            published_.erase(it);
        }
    }
    for (const auto& [cls, path] : paths) {
        // Each broadcast record is shared with the posted task, which keeps it alive until the
        // main thread delivers it.
        auto record = std::make_shared<DeviceBroadcastInterface>();
        record->classGuid = cls;
        record->name = path;
        const uintptr_t event = arrived ? kDeviceArrival : kDeviceRemoveComplete;
        postToMainThread(
            [record, event] { deliverDeviceBroadcast(kMessageDeviceChange, event, record.get()); });
    }
}

} // namespace Platform
