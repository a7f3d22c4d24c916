#include "platform/usb/DeviceHolders.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

bool readNumber(const fs::path& file, int& value) {
    std::ifstream in(file);
    return bool(in >> value) && value > 0 && value < 1000;
}

std::string processName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    for (char& c : name)
        if (c < 0x20 || c > 0x7E) c = '?';
    return name.empty() ? "?" : name;
}

} // namespace

fs::path usbDeviceNode(const std::string& location, const fs::path& devices) {
    // Only a bus and port path: digits, '-' and '.', so that it names nothing outside the device folder.
    if (location.empty() || location.size() > 32 ||
        location.find_first_not_of("0123456789-.") != std::string::npos || location.front() == '.')
        return {};
    const fs::path device = devices / location;
    int bus = 0, address = 0;
    if (!readNumber(device / "busnum", bus) || !readNumber(device / "devnum", address)) return {};
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    return node;
}

std::vector<DeviceHolder> holdersOf(const fs::path& node) {
    std::vector<DeviceHolder> holders;
    // Compared by the links' text, never by stat() through them: that would touch every file each process
    // has open, and one on a hung network mount would hang the run that asks.
    std::error_code ec;
    const fs::path wanted = fs::canonical(node, ec);
    if (node.empty() || ec) return holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) continue; // gone, or not ours to look into
        bool holds = false;
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string_view(target, size_t(n)) == wanted.native()) {
                holds = true;
                break;
            }
        }
        ::closedir(dir);
        if (holds) holders.push_back({uint32_t(pid), processName(pid_t(pid))});
    }
    ::closedir(proc);
    return holders;
}

} // namespace Platform
