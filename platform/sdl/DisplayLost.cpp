// The X server's side of SdlBackend, in a file of its own: Xlib's macros (None, Bool, Status) must not meet
// the toolkit's names.
#include "platform/sdl/SdlBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include <X11/Xlib.h>

namespace Platform {

namespace {
std::function<void(const char*, bool)>& displayLostHandler() {
    static std::function<void(const char*, bool)> handler;
    return handler;
}
std::function<void(const std::string&)>& xErrorNote() {
    static std::function<void(const std::string&)> note;
    return note;
}
// The X windows of our own SDL windows: an error about one of them means it is gone.
std::mutex ownLock;
std::set<unsigned long>& ownWindows() {
    static std::set<unsigned long>& windows = *new std::set<unsigned long>;
    return windows;
}
pid_t owner = 0;
std::atomic_flag taken = ATOMIC_FLAG_INIT;
// Runs the handler once, on the first thread that meets the loss; never returns.
[[noreturn]] void lost(const char* why, bool windowGone);

// Xlib ends the process if this returns; the handler decides when. Only the GUI thread and the backend's
// waker call into X, never a thread that an update in progress depends on, so either may wait here.
int onDisplayLost(Display*) {
    // SDL shows its message boxes from a forked child, which has none of the program's threads: it ends at
    // once and leaves the handler to the program itself.
    if (getpid() != owner) _exit(1);
    lost("The display was lost", false);
}

// Xlib's own handler ends the process on any protocol error. Ours ends it only when the error says that one
// of our windows is gone (destroyed from outside, as some window managers and tools do): that is the
// window's end, handled as the loss of the display. Any other error is noted and the program goes on.
int onXError(Display* display, XErrorEvent* error) {
    if (getpid() != owner) return 0;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char what[256];
    std::snprintf(what, sizeof what, "X error: %s (request %d.%d, resource 0x%lx)", text,
                  int(error->request_code), int(error->minor_code), error->resourceid);
    bool ours;
    {
        std::lock_guard guard(ownLock);
        ours = ownWindows().count(error->resourceid) > 0;
    }
    if (xErrorNote()) xErrorNote()(what);
    if (ours && (error->error_code == BadWindow || error->error_code == BadDrawable))
        lost("The window was destroyed from outside", true);
    return 0;
}
void lost(const char* why, bool windowGone) {
    if (!taken.test_and_set()) {
        if (displayLostHandler()) displayLostHandler()(why, windowGone);
        std::_Exit(1);
    }
    // The first thread that met the loss ends the process.
    for (;;)
        pause();
}
} // namespace

void SdlBackend::setDisplayLostHandler(std::function<void(const char* why, bool windowGone)> handler,
                                       std::function<void(const std::string&)> note) {
    displayLostHandler() = std::move(handler);
    xErrorNote() = std::move(note);
    owner = getpid();
    XSetIOErrorHandler(displayLostHandler() ? onDisplayLost : nullptr);
    XSetErrorHandler(displayLostHandler() ? onXError : nullptr);
}

// The X server needs nothing before video starts.
void SdlBackend::beforeVideo() {}

void SdlBackend::noteOwnWindow(unsigned long xid, bool alive) {
    if (!xid) return;
    std::lock_guard guard(ownLock);
    if (alive)
        ownWindows().insert(xid);
    else
        ownWindows().erase(xid);
}

} // namespace Platform
