#pragma once
// Which programs hold a USB device open, as far as this user may see: the processes whose open files
// include the device's node. Used to say who has a unit that we could not claim; it reads /sys and /proc
// and never touches the device.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

struct DeviceHolder {
    uint32_t pid = 0;
    std::string name; // the process's name, with anything but printable ASCII as '?'
};

// The node of the device at a bus and port path ("1-4.2"): /dev/bus/usb/BBB/DDD, from the device's sysfs
// numbers. Empty for a path that is not one, or a device that is gone. The devices' folder is the system's
// unless a test gives another.
std::filesystem::path usbDeviceNode(const std::string& location,
                                    const std::filesystem::path& devices = "/sys/bus/usb/devices");
// The processes other than this one that have the file open (by its canonical path, as /proc names each
// open file). Processes this user may not look into are not seen.
std::vector<DeviceHolder> holdersOf(const std::filesystem::path& node);
// "fwupd (process 812)", several joined by ", "; empty when none is seen.
std::string holdersText(const std::vector<DeviceHolder>& holders);

} // namespace Platform
