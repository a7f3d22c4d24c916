// The parts of the SDL window and backend that depend on the window system, for Windows: the monitor's scale,
// followed as it changes, and the loss of the display (which a Windows session does not have).
#include "platform/sdl/SdlBackend.h"
#include "platform/sdl/SdlWindow.h"

#include <SDL_syswm.h>
#include <windows.h>

#include <map>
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

// The program's windows by their system handle, for the message hook (GUI thread only).
std::map<HWND, Uint32>& windowIds() {
    static std::map<HWND, Uint32> ids;
    return ids;
}

// WM_DPICHANGED: the window went to a monitor of another scale, or the user changed the scale. The toolkit
// hears it as a change of display and lays the window out for the new scale.
void SDLCALL onMessage(void*, void* window, unsigned int message, Uint64, Sint64) {
    if (message != WM_DPICHANGED) return;
    const auto it = windowIds().find(static_cast<HWND>(window));
    if (it == windowIds().end()) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = it->second;
    e.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    e.window.data1 = SDL_GetWindowDisplayIndex(SDL_GetWindowFromID(it->second));
    SDL_PushEvent(&e);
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
    static std::once_flag hooked;
    std::call_once(hooked, [] { SDL_SetWindowsMessageHook(onMessage, nullptr); });
    if (HWND handle = handleOf(window_)) windowIds()[handle] = SDL_GetWindowID(window_);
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
