// The X server's side of SdlBackend, in a file of its own: Xlib's macros (None, Bool, Status) must not meet
// the toolkit's names.
#include "platform/sdl/SdlBackend.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <unistd.h>

#include <X11/Xlib.h>

namespace Platform {

namespace {
std::function<void()>& displayLostHandler() {
    static std::function<void()> handler;
    return handler;
}
pid_t owner = 0;
std::atomic_flag taken = ATOMIC_FLAG_INIT;

// Xlib ends the process if this returns; the handler decides when. Only the GUI thread and the backend's
// waker call into X, never a thread that an update in progress depends on, so either may wait here.
int onDisplayLost(Display*) {
    // SDL shows its message boxes from a forked child, which has none of the program's threads: it ends at
    // once and leaves the handler to the program itself.
    if (getpid() != owner) _exit(1);
    if (!taken.test_and_set()) {
        if (displayLostHandler()) displayLostHandler()();
        std::_Exit(1);
    }
    // The first thread that met the loss ends the process.
    for (;;)
        pause();
}
} // namespace

void SdlBackend::setDisplayLostHandler(std::function<void()> handler) {
    displayLostHandler() = std::move(handler);
    owner = getpid();
    XSetIOErrorHandler(displayLostHandler() ? onDisplayLost : nullptr);
}

} // namespace Platform
