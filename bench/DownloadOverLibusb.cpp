// Measures one download of image A to the first unit in update mode over the real libusb host: the same
// work as "dfu-util -D", for comparing the two on an emulated unit:
//   emulated-unit --dfu-mode -- download-over-libusb
// Prints the time of the block transfer and of the whole download with manifestation.
#include "hwl2/DFUDevice.h"
#include "hwl2/DeviceRegistry.h"
#include "hwl2/USBDeviceFactory.h"
#include "platform/usb/LibusbHost.h"
#include "platform/usb/VendorDriver.h"
#include "updater/FirmwareImages.h"

#include <chrono>
#include <cstdio>

int main() {
    std::string error;
    auto host = Platform::LibusbHost::create(&error);
    if (!host) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto driver = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(driver);
    HWL2::DFUDevice device;
    HWL2::USBDeviceFactory factory;
    factory.setCallbacks(
        [&](const HWL2::USBDeviceOSHandle& h, const HWL2::USBDeviceFilter&) {
            if (!device.isOpen()) device.openForUpdate(h);
        },
        nullptr);
    HWL2::USBDeviceFilter filter = HWL2::DeviceRegistry::targetDfuFilter();
    filter.productId = 0x1822;
    factory.enumerate(filter, false);
    if (!device.isOpen() || device.mode() != 2) {
        std::fprintf(stderr, "no unit in update mode\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point blocksDone = start;
    device.setProgressObserver([&](const HWL2::DFUProgress& p) {
        if (p.phase == HWL2::DFUProgress::Manifesting) blocksDone = Clock::now();
    });
    HWL2::DFUStatus status;
    const auto image = FirmwareImages::imageA();
    const bool ok = device.download(image.data(), uint32_t(image.size()), status);
    const auto end = Clock::now();
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("download %s: blocks %.1f ms, with manifestation %.1f ms\n", ok ? "ok" : "FAILED",
                ms(blocksDone - start), ms(end - start));
    device.close();
    Platform::VendorDriver::install(nullptr);
    return ok ? 0 : 1;
}
