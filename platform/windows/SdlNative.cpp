// The parts of the SDL window and backend that depend on the window system, for Windows: the monitor's scale,
// followed as it changes, and the loss of the display (which a Windows session does not have).
#include "platform/sdl/SdlBackend.h"
#include "platform/sdl/SdlWindow.h"

#include <SDL_syswm.h>
#include <windows.h>

#include <mutex>

namespace Platform {

namespace {
HWND handleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

// The DPI of the monitor the window is on (Windows 10 1607 and later), else the desktop's.
UINT dpiOf(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (window && dpiForWindow)
        if (const UINT dpi = dpiForWindow(window)) return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

// WM_DPICHANGED: the window went to a monitor of another scale, or the user changed the scale. The message is
// sent to the window procedure, not queued, so it is seen as SDL's system event, which SDL makes for every
// message its window procedure gets; the toolkit hears it as a change of display and lays the window out for
// the new scale. Every other system event is dropped here, before it reaches the queue.
int SDLCALL onSystemEvent(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* m = e->syswm.msg;
    if (m && m->subsystem == SDL_SYSWM_WINDOWS && m->msg.win.msg == WM_DPICHANGED) {
        // The window whose handle it is, among the program's (SDL numbers its windows from 1).
        SDL_Window* window = nullptr;
        for (Uint32 id = 1; id <= 256 && !window; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id); w && handleOf(w) == m->msg.win.hwnd) window = w;
        if (window) {
            SDL_Event changed{};
            changed.type = SDL_WINDOWEVENT;
            changed.window.windowID = SDL_GetWindowID(window);
            changed.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
            changed.window.data1 = SDL_GetWindowDisplayIndex(window);
            SDL_PushEvent(&changed);
        }
    }
    return 0;
}
} // namespace

unsigned long SdlWindow::x11Window() const {
    return 0;
}

float SdlWindow::readDpiScale() const {
    return float(dpiOf(handleOf(window_))) / 96.0f;
}

float SdlWindow::dpiScale() const {
    // Asked anew each time: it changes with the monitor, and the system answers from the window's own data.
    return readDpiScale();
}

void SdlWindow::followScale() {
    static std::once_flag watched;
    std::call_once(watched, [] {
        SDL_SetEventFilter(onSystemEvent, nullptr);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    });
}

// A Windows session has no display connection that could be lost under the program, and another process
// cannot destroy its windows: the handler is kept for the interface's sake and never called.
void SdlBackend::setDisplayLostHandler(std::function<void(const char*, bool)>,
                                       std::function<void(const std::string&)>) {}

void SdlBackend::noteOwnWindow(unsigned long, bool) {}

// The program is a console program, so that --cli writes to the terminal it was started from. Started from
// the desktop it gets a console window of its own, the only process on it, which its diagnostics go to: that
// one is let go before the window opens. A console shared with the shell that started the program stays, and
// so does one whose diagnostics go elsewhere (a pipe, a file: someone reads them).
void SdlBackend::beforeVideo() {
    DWORD processes[2], mode = 0;
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    const bool onOwnConsole = GetConsoleProcessList(processes, 2) == 1 && errors &&
                              errors != INVALID_HANDLE_VALUE && GetConsoleMode(errors, &mode);
    if (onOwnConsole) FreeConsole();
}

} // namespace Platform
