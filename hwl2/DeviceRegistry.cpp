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
    target.filters = {&kTargetHid, &kTargetDfu, &kTargetBd};
    target.productIdBase = 0x1820;
    target.attribute1 = 0;
    target.attribute2 = 23;
    target.reportLayout =
        "I-1 b50 n2 W8 W3 W4 I-2 B3F I-20 W10 I-40 WF O-80 B3E O-81 B29 O-F3 B1 O-F4 B20 F-D0 D1 "
        "BA W9 F-D8 D2 W4 B10 F-DA W10 F-DB W10 F-F0 BB F-F2 B6 F-F8 W2 B6 F-F9 W2 B6 ";
    target.attributes3 = {0x00, 0x01, 0x02, 0x01, 0x01, 0x02};
    target.display = {2, 2, 0x60, 480, 272, 4};
    rows_.push_back(target);
}

const DeviceRegistry& DeviceRegistry::instance() {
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
