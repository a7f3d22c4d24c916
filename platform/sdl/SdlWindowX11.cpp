// The parts of the SDL window that depend on the X11 window system: its window id and the desktop's scale.
#include "platform/sdl/SdlWindow.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Platform {

unsigned long SdlWindow::x11Window() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

namespace {
// DPI from the screen's size in millimetres comes out a little off (96.09 for 96); a scale near a quarter
// step is taken as that step, or a 1.001 would double the back buffer and blur the window.
float snapped(float scale) {
    const float step = std::round(scale * 4) / 4;
    return std::fabs(scale - step) < 0.02f ? step : scale;
}
} // namespace

float SdlWindow::readDpiScale() const {
    // The scale a desktop user chose is the desktop's logical DPI: Xft.dpi in the X resources (GNOME, KDE and
    // Xfce set it; XWayland carries it), else 96. Never SDL_GetDisplayDPI, which on X11 is the monitor's
    // physical DPI: 0.96 on a 24" 1080p panel, a blurred, shrunken window.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        if (const float dpi = xftDpi(XResourceManagerString(info.info.x11.display)); dpi > 0)
            return snapped(dpi / 96.0f);
    }
    return 1.0f;
}

float SdlWindow::xftDpi(const char* resources) {
    if (!resources) return 0;
    // One "name: value" entry a line; only the exact name counts.
    for (const char* line = resources; *line;) {
        const char* end = std::strchr(line, '\n');
        if (std::strncmp(line, "Xft.dpi:", 8) == 0) {
            char* after = nullptr;
            const float dpi = std::strtof(line + 8, &after);
            return after != line + 8 && dpi >= 24 && dpi <= 960 ? dpi : 0;
        }
        if (!end) break;
        line = end + 1;
    }
    return 0;
}

float SdlWindow::dpiScale() const {
    return dpiScale_;
}

void SdlWindow::followScale() {}

} // namespace Platform
