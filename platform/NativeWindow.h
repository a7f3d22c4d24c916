#pragma once
// A top-level window of the window system: what the toolkit's window implementation drives. Sizes and
// positions are device pixels.
#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

struct WindowOptions {
    std::string title;
    int width = 640, height = 480; // client area
    std::optional<int> x, y;       // client area position; the system's choice when absent
    bool fixedSize = false;        // no sizing border, no maximize box: minimum = maximum size
    bool frameless = false;
};

struct DeviceRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // The id platform events carry for this window.
    virtual uint32_t id() const = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    // 0xAARRGGBB pixels, rows top-down.
    virtual void setIcon(const uint32_t* pixels, int width, int height) = 0;
    virtual void show(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void raise() = 0;
    // Covers the display the window is on without frame, or returns to the window it was.
    virtual void setFullScreen(bool on) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void size(int& width, int& height) const = 0;
    virtual void setSize(int width, int height) = 0;
    virtual void position(int& x, int& y) const = 0;
    virtual void setPosition(int x, int y) = 0;
    // Work area of the display the window is on (device pixels).
    virtual DeviceRect workArea() const = 0;
    // The window's DPI divided by 96 (1.0 when the system cannot tell).
    virtual float dpiScale() const = 0;
    // Shows part of a picture: the damaged rectangle of the source (device pixels of the source) is put at
    // the same place, or, when the window's size differs from the source's, stretched with good quality
    // onto the given destination rectangle.
    virtual void present(const uint32_t* pixels, int width, int height, const DeviceRect& source,
                         const DeviceRect& destination) = 0;
    virtual void setCursor(int index) = 0;
    // Keeps the window above the other one and tells the window system it belongs to it (a dialog of it).
    virtual void setTransientFor(NativeWindow* parent) = 0;
};

} // namespace Platform
