#pragma once
// The display the program's windows open on: one running instance per user and display.
#include <string>

namespace Platform {

struct DisplayName {
    std::string system; // "X11", "Wayland", "Windows" or the video driver asked for
    std::string name;   // as the system gives it (":0", "wayland-0", "session 1")
};

// The system is empty when no display is known.
DisplayName currentDisplay();

} // namespace Platform
