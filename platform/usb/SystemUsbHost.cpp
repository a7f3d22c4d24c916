/*
 * Sends the system USB host and the access advice here to the libusb implementation.
 */
#include "platform/usb/SystemUsbHost.h"

#include "platform/usb/LibusbHost.h"

namespace Platform {

std::shared_ptr<UsbHost> createSystemUsbHost(std::string* error) {
    return LibusbHost::create(error);
}

const char* usbAccessAdvice() {
    return LibusbHost::accessAdvice();
}

} // namespace Platform
