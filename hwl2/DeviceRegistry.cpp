/*
 * Builds, once, a fixed table of rows: four category rows, each pairing a long and a short name
 * with one filter, and one product row with three names, three filters and a product-id base. The
 * table is a function-local static made on the first instance() call, and findFilter searches it
 * by vendor, product-id base and filter kind. The filters are namespace-scope constants, so the
 * pointers kept in the rows stay valid for the life of the program.
 */
#include "hwl2/DeviceRegistry.h"

namespace HWL2 {

namespace {
// Filters of the category rows.
const USBDeviceFilter kUsbDevices{kFilterGenericUsb, kUsbGuidMagic, "IOUSBDevice", 0, 0};
const USBDeviceFilter kHidDevices{kFilterHid, kHidGuidMagic, "IOHIDDevice", 0, 0};
const USBDeviceFilter kVelmUsbDevices{kFilterGenericUsb, kUsbGuidMagic, "IOUSBDevice", 0x2E6A, 0};
const USBDeviceFilter kVelmHidDevices{kFilterHid, kHidGuidMagic, "IOHIDDevice", 0x2E6A, 0};

// Filters of the target product, in the order of its row.
const USBDeviceFilter kTargetHid{kFilterHid, kHidGuidMagic, "IOHIDDevice", 0x2E6A, 0x1820};
const USBDeviceFilter kTargetDfu{kFilterVendorUsb, kVelmDfuGuidMagic, "IOUSBDevice", 0x2E6A, 0x1820};
const USBDeviceFilter kTargetBd{kFilterVendorUsb, kVelmBdGuidMagic, "IOUSBDevice", 0x2E6A, 0x1820};

// A category row keeps productIdBase at 0, and findFilter rejects a zero base, so a category row
// is never returned by a lookup.
ProductEntry category(const char* name, const char* shortName, const USBDeviceFilter* filter) {
    ProductEntry e;
    e.names = {name, shortName};
    e.filters = {filter};
    return e;
}
} // namespace

DeviceRegistry::DeviceRegistry() {
    rows_.push_back(category("USB Devices", "USB", &kUsbDevices));
    rows_.push_back(category("HID Devices", "HID", &kHidDevices));
    rows_.push_back(category("Velm USB Devices", "VelmUSB", &kVelmUsbDevices));
    rows_.push_back(category("Velm HID Devices", "VelmHID", &kVelmHidDevices));

    // Further product rows of the vendor go here, in the same layout.
    ProductEntry target;
    target.names = {"Taliska Plus", "rivet", "QX4402"};
    // Order decides lookups: kind 0 yields the first filter, kTargetHid, and kTargetDfu and
    // kTargetBd share a kind, so a lookup by that kind yields kTargetDfu, never kTargetBd.
    target.filters = {&kTargetHid, &kTargetDfu, &kTargetBd};
    target.productIdBase = 0x1820;
    rows_.push_back(target);
}

const DeviceRegistry& DeviceRegistry::instance() {
    // A function-local static is built on the first call, and C++ makes that first construction
    // happen once even when several threads call at the same time.
    static const DeviceRegistry registry;
    return registry;
}

const USBDeviceFilter& DeviceRegistry::targetDfuFilter() {
    return kTargetDfu;
}

const USBDeviceFilter* DeviceRegistry::findFilter(uint16_t vendorId, uint16_t productIdBase,
                                                  uint32_t kind) const {
    if (vendorId == 0 || productIdBase == 0) return nullptr;
    for (const ProductEntry& row : rows_) {
        // Only the first filter's vendor is compared; for example findFilter(v, 0x1820, 0) returns
        // &kTargetHid when v is that filter's vendor.
        if (row.productIdBase != productIdBase || row.filters.empty() ||
            row.filters.front()->vendorId != vendorId)
            continue;
        if (kind == 0) return row.filters.front();
        for (const USBDeviceFilter* f : row.filters)
            if (f->kind == kind) return f;
    }
    return nullptr;
}

} // namespace HWL2
