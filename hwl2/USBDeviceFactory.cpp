/*
 * Turns a filter into a device interface class and lists that class's present interface paths
 * through the installed vendor driver. Each path goes to arrival, which accepts it either by
 * checking vendor and product ids or by opening the interface, and accepted paths reach the
 * owner's arrival callback. With watch, the OSImpl also registers as a listener, so later
 * broadcasts of the same class go through arrival and removal. Both routes share knownPaths_, and
 * clear ends the listening.
 */
#include "hwl2/USBDeviceFactory.h"

#include "hwl2/IdentityReaders.h"
#include "hwl2/USBDeviceFactoryOSImpl.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/VendorDriver.h"

#include <array>
#include <cwctype>

namespace HWL2 {

namespace {
// GUID texts whose kind-3 filters of other products are checked by ids. None of this program's products
// needs one.
constexpr std::array<const char*, 0> kIdCheckedGuidTexts{};

// Lowercases each character, so a path from enumeration and the same path from a broadcast give
// one map key that matches USBDeviceOSHandle's lowered path.
std::wstring lower(std::wstring s) {
    for (auto& c : s)
        c = wchar_t(std::towlower(wint_t(c)));
    return s;
}
} // namespace

// ---- USBDeviceFactory::OSImpl ----

std::optional<Platform::Guid> USBDeviceFactory::OSImpl::interfaceClassOf(const std::string& key) {
    if (key == kUsbGuidMagic) return Platform::kGuidUsbDevice;
    if (key == kHidGuidMagic) return Platform::kGuidHid;
    if (key == kVelmDfuGuidMagic) return Platform::kGuidVelmDfu;
    if (key == kVelmIapGuidMagic) return Platform::kGuidVelmIap;
    if (key == kVelmBdGuidMagic) return Platform::kGuidVelmBd;
    return Platform::Guid::parse(key);
}

bool USBDeviceFactory::OSImpl::enumerate(const USBDeviceFilter& filter, bool watch) {
    const auto guid = interfaceClassOf(filter.key);
    if (!guid) return false;
    interfaceGuid_ = *guid;
    // Magic keys match by ids only when the filter names a vendor or product; a GUID text does so
    // only if listed in kIdCheckedGuidTexts, which is empty, so it opens the interface instead.
    const bool magic = filter.key == kUsbGuidMagic || filter.key == kHidGuidMagic ||
                       filter.key == kVelmDfuGuidMagic || filter.key == kVelmIapGuidMagic ||
                       filter.key == kVelmBdGuidMagic;
    if (magic) {
        matchIds_ = filter.vendorId != 0 || filter.productId != 0;
    } else {
        matchIds_ = false;
        for (const char* text : kIdCheckedGuidTexts)
            if (Platform::Guid::parse(text) == guid) matchIds_ = true;
    }

    auto driver = Platform::VendorDriver::installed();
    std::vector<std::wstring> paths;
    // A missing driver or failed listing returns false before filter_ changes or listening starts,
    // though interfaceGuid_ is already set.
    if (!driver || !driver->interfacePaths(interfaceGuid_, paths)) return false;

    filter_ = filter;
    // listening_ keeps a second watching enumerate from registering the same listener twice.
    if (watch && !listening_) {
        listening_ = true;
        GP::registerListener(this);
    }
    for (const auto& path : paths)
        arrival(path);
    return true;
}

void USBDeviceFactory::OSImpl::clear() {
    knownPaths_.clear();
    if (listening_) {
        GP::unregisterListener(this);
        listening_ = false;
    }
}

void USBDeviceFactory::OSImpl::arrival(const std::wstring& rawPath) {
    if (rawPath.empty()) return;
    const std::wstring path = lower(rawPath);
    // Recorded as rejected first, so a later removal of a path that failed the checks is dropped
    // without a report.
    knownPaths_[path] = false;
    if (matchIds_) {
        USBDeviceInfo info;
        if (!readDeviceInfoByKind(filter_.kind, path, info, false)) return;
        if (filter_.vendorId != 0 && filter_.vendorId != info.vendorId) return;
        // A filter for product 0x1100 also accepts a device reporting 0x1101; with productId
        // 0x1200, that device is refused.
        if (filter_.productId != 0 && filter_.productId != info.productId &&
            !(filter_.productId == 0x1100 && info.productId == 0x1101))
            return;
    } else if (!openInterface(path)) {
        return;
    }
    knownPaths_[path] = true;
    if (owner_->arrivalCallback()) owner_->arrivalCallback()(USBDeviceOSHandle(path), filter_);
}

void USBDeviceFactory::OSImpl::removal(const std::wstring& rawPath) {
    const std::wstring path = lower(rawPath);
    const auto it = knownPaths_.find(path);
    if (it == knownPaths_.end()) return;
    const bool accepted = it->second;
    // Erased whether accepted or not; only accepted paths are reported as removed.
    knownPaths_.erase(it);
    if (accepted && owner_->removalCallback()) owner_->removalCallback()(USBDeviceOSHandle(path), filter_);
}

void USBDeviceFactory::OSImpl::onDeviceInterfaceChange(int kind,
                                                       const Platform::DeviceBroadcastInterface* record) {
    if (!record || record->classGuid != interfaceGuid_) return;
    if (kind == kArrival)
        arrival(record->name);
    else if (kind == kRemoval)
        removal(record->name);
}

// ---- USBDeviceFactory ----

USBDeviceFactory::USBDeviceFactory() : impl_(std::make_unique<OSImpl>(this)) {}

USBDeviceFactory::~USBDeviceFactory() {
    // The explicit reset ends OSImpl, which unregisters its listener, while arrival_ and removal_
    // are still alive.
    impl_.reset();
}

void USBDeviceFactory::setCallbacks(Callback arrival, Callback removal) {
    arrival_ = std::move(arrival);
    removal_ = std::move(removal);
}

bool USBDeviceFactory::enumerate(const USBDeviceFilter& filter, bool watch) {
    lastResult_ = impl_->enumerate(filter, watch);
    return lastResult_;
}

void USBDeviceFactory::clearDevices() {
    lastResult_ = false;
    impl_->clear();
}

} // namespace HWL2
