#pragma once
// The vendor's products and the filters under which their interfaces are found. Built once, never changed.
#include "hwl2/USBDeviceTypes.h"

#include <cstdint>
#include <vector>

namespace HWL2 {

struct ProductEntry {
    std::vector<const char*> names;
    std::vector<const USBDeviceFilter*> filters;
    uint16_t productIdBase = 0;
};

class DeviceRegistry {
public:
    static const DeviceRegistry& instance();

    const std::vector<ProductEntry>& rows() const { return rows_; }
    // The first filter of the given kind (any for kind 0) of the first row with this vendor and product-id
    // base; null for a zero vendor or base, or when no row has one.
    const USBDeviceFilter* findFilter(uint16_t vendorId, uint16_t productIdBase, uint32_t kind) const;
    // The target product's update-driver filter ("velmdfu-guid-magic", kind 3).
    static const USBDeviceFilter& targetDfuFilter();
    // A unit in update mode enumerates under its product id plus this; the low nibble tells the modes apart.
    static constexpr uint16_t kUpdateModeProductIdOffset = 2;
    static bool isUpdateModeProductId(uint16_t productId) {
        return (productId & 0xF) == kUpdateModeProductIdOffset;
    }

private:
    DeviceRegistry();
    std::vector<ProductEntry> rows_;
};

} // namespace HWL2
