#pragma once
#include "platform/NativeWindow.h"

#include <SDL.h>

#include <functional>
#include <memory>

namespace Platform {

// A window over SDL2 with the system's software frame: presenting copies the damaged part of the picture
// into the window's surface, without blending, and shows that part.
class SdlWindow final : public NativeWindow {
public:
    // cursors gives the cursor of a table index (null when there is none).
    static std::unique_ptr<SdlWindow> create(const WindowOptions& options,
                                             std::function<SDL_Cursor*(int)> cursors);
    ~SdlWindow() override;

    uint32_t id() const override { return SDL_GetWindowID(window_); }
    void setTitle(const std::string& utf8) override { SDL_SetWindowTitle(window_, utf8.c_str()); }
    void setIcon(const uint32_t* pixels, int width, int height) override;
    void show(bool visible) override { visible ? SDL_ShowWindow(window_) : SDL_HideWindow(window_); }
    bool isVisible() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN; }
    void minimize() override { SDL_MinimizeWindow(window_); }
    void maximize() override { SDL_MaximizeWindow(window_); }
    void restore() override { SDL_RestoreWindow(window_); }
    bool isMinimized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED; }
    bool isMaximized() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED; }
    void raise() override;
    void setFullScreen(bool on) override {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    bool isFullScreen() const override { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP; }
    void size(int& width, int& height) const override { SDL_GetWindowSize(window_, &width, &height); }
    void setSize(int width, int height) override;
    void position(int& x, int& y) const override { SDL_GetWindowPosition(window_, &x, &y); }
    void setPosition(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }
    DeviceRect workArea() const override;
    float dpiScale() const override;
    // The Xft.dpi entry of an X resource database text; 0 when there is none (or it makes no sense).
    static float xftDpi(const char* resources);
    void present(const uint32_t* pixels, int width, int height, const DeviceRect& source,
                 const DeviceRect& destination) override;
    void setCursor(int index) override;
    void setTransientFor(NativeWindow* parent) override;

    SDL_Window* sdlWindow() const { return window_; }
    // The X11 window id, or 0 on another window system.
    unsigned long x11Window() const;

private:
    SdlWindow() = default;
    float readDpiScale() const;
    // Where the system tells of a new scale for the window (a monitor of another DPI), the window is told
    // as of a change of display.
    void followScale();
    SDL_Window* window_ = nullptr;
    bool fixedSize_ = false;
    float dpiScale_ = 1.0f; // X11: read once, Xlib takes the resource database when it connects
    std::function<SDL_Cursor*(int)> cursors_;
};

} // namespace Platform
