/*
 * Joins the holders as "name (process pid)" entries separated by ", ", so an empty list gives an
 * empty string.
 */
#include "platform/usb/DeviceHolders.h"

namespace Platform {

std::string holdersText(const std::vector<DeviceHolder>& holders) {
    std::string text;
    for (const DeviceHolder& h : holders) {
        if (!text.empty()) text += ", ";
        text += h.name + " (process " + std::to_string(h.pid) + ")";
    }
    return text;
}

} // namespace Platform
