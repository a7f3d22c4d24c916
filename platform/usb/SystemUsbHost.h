#pragma once
// The system's own path to a real unit, whichever it is on this system: what the program opens when it is not
// simulating.
#include "platform/usb/UsbHost.h"

#include <memory>
#include <string>

namespace Platform {

// Null, with the reason, when the system's USB access cannot start.
std::shared_ptr<UsbHost> createSystemUsbHost(std::string* error);
// What to tell a user whose unit the system will not let this program open (marked for translation).
const char* usbAccessAdvice();

} // namespace Platform
