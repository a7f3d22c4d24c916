// The X server's side of SdlBackend, in a file of its own: Xlib's macros (None, Bool, Status) must not meet
// the toolkit's names.
#include "platform/sdl/SdlBackend.h"

#include <cstdlib>
#include <functional>

#include <X11/Xlib.h>

namespace Platform {

namespace {
std::function<void()>& displayLostHandler() {
    static std::function<void()> handler;
    return handler;
}

// Xlib ends the process if this returns; the handler decides when.
int onDisplayLost(Display*) {
    if (displayLostHandler()) displayLostHandler()();
    std::_Exit(1);
}
} // namespace

void SdlBackend::setDisplayLostHandler(std::function<void()> handler) {
    displayLostHandler() = std::move(handler);
    XSetIOErrorHandler(displayLostHandler() ? onDisplayLost : nullptr);
}

} // namespace Platform
