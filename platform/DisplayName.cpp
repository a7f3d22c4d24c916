#include "platform/DisplayName.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Platform {

namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

// The display the window system library opens: the driver SDL_VIDEODRIVER names first, else X11 before
// Wayland, the order SDL 2 tries them in (under a Wayland desktop the window is XWayland's, on DISPLAY).
DisplayName currentDisplay() {
    std::string driver = environment("SDL_VIDEODRIVER");
    driver.resize(std::min(driver.size(), driver.find(',')));
    for (char& c : driver)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string x11 = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
    if (driver == "x11") return {"X11", x11};
    if (driver == "wayland") return {"Wayland", wayland.empty() ? "wayland-0" : wayland};
    if (!driver.empty()) return {driver, ""};
    if (!x11.empty()) return {"X11", x11};
    if (!wayland.empty()) return {"Wayland", wayland};
    return {};
}

} // namespace Platform
