#include "platform/usb/SystemUsbHost.h"

namespace Platform {

// On Windows a unit is reached through the maker's kernel driver; this build does not speak to it yet, so a
// real unit cannot be opened: the program says so rather than showing an empty bus as "no unit connected".
std::shared_ptr<UsbHost> createSystemUsbHost(std::string* error) {
    if (error)
        *error = "this Windows build reaches no unit on USB yet (the unit's driver is not supported); "
                 "--simulate works";
    return nullptr;
}

const char* usbAccessAdvice() {
    return "This Windows build cannot open a Taliska+ on USB yet.";
}

} // namespace Platform
