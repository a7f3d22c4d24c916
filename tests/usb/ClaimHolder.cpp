// Another program that holds a unit: opens the first unit of vendor 0x2E6A on the bus, claims its
// interface 0, says "held" on standard output, keeps the claim for the given milliseconds and lets go.
//   claim-holder MS
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return 2;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < n && !handle; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == 0x2E6A &&
            libusb_open(list[i], &handle) != 0)
            handle = nullptr;
    }
    libusb_free_device_list(list, 1);
    if (!handle) {
        std::fprintf(stderr, "claim-holder: no unit\n");
        return 3;
    }
    const int claimed = libusb_claim_interface(handle, 0);
    if (claimed != 0) {
        std::fprintf(stderr, "claim-holder: %s\n", libusb_error_name(claimed));
        return 4;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
    return 0;
}
