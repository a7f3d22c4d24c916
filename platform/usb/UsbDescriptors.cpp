#include "platform/usb/UsbDescriptors.h"

namespace Platform {

std::optional<DeviceIdentity> parseDeviceDescriptor(std::span<const uint8_t> d) {
    if (d.size() < 18 || d[0] < 18 || d[1] != 1) return std::nullopt;
    DeviceIdentity id;
    id.usbVersion = uint16_t(d[2] | d[3] << 8);
    id.vendorId = uint16_t(d[8] | d[9] << 8);
    id.productId = uint16_t(d[10] | d[11] << 8);
    id.revision = uint16_t(d[12] | d[13] << 8);
    return id;
}

std::optional<DfuInterface> findDfuInterface(std::span<const uint8_t> config) {
    std::optional<DfuInterface> found;
    bool inDfu = false;
    size_t pos = 0;
    while (pos + 2 <= config.size()) {
        const size_t length = config[pos];
        const uint8_t type = config[pos + 1];
        if (length < 2 || pos + length > config.size()) break; // a lying length ends the walk
        const auto d = config.subspan(pos, length);
        if (type == 4 && length >= 9) {
            // Alternate settings of the DFU interface keep it open: units in update mode put the functional
            // descriptor after the last of them. Another interface ends the search.
            if (found && d[2] != found->interfaceNumber) break;
            if (!found) {
                inDfu = d[5] == 0xFE && d[6] == 0x01;
                if (inDfu) {
                    found = DfuInterface{};
                    found->interfaceNumber = d[2];
                    found->protocol = d[7];
                }
            }
        } else if (type == 0x21 && inDfu && found && length >= 7) {
            found->bmAttributes = d[2];
            found->detachTimeout = uint16_t(d[3] | d[4] << 8);
            found->transferSize = uint16_t(d[5] | d[6] << 8);
            found->hasFunctionalDescriptor = true;
            break;
        }
        pos += length;
    }
    return found;
}

} // namespace Platform
