#include "platform/usb/DeviceHolders.h"

namespace Platform {

// Windows names no device node that other processes' handles could be matched against, and a unit held by
// another program is refused with a sharing violation, which says it already: nobody is named.
std::filesystem::path usbDeviceNode(const std::string&, const std::filesystem::path&) {
    return {};
}

std::vector<DeviceHolder> holdersOf(const std::filesystem::path&) {
    return {};
}

} // namespace Platform
