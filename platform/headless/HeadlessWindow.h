/*
 * Implements each NativeWindow call by storing its argument in a public field that tests read and
 * set directly; where calls affect one another it keeps the rule: minimize and maximize exclude
 * each other, and raise shows and restores.
 */
#pragma once
// A window of the headless backend: it keeps what was presented (the frame as the screen would show it)
// and its state, for tests.
#include "platform/NativeWindow.h"

#include <string>
#include <vector>

namespace Platform {

class HeadlessWindow final : public NativeWindow {
public:
    HeadlessWindow(uint32_t id, const WindowOptions& options, float dpiScale);

    uint32_t id() const override { return id_; }
    void setTitle(const std::string& utf8) override { title = utf8; }
    // Only the parent's id is kept (0 for none), so the parent may be destroyed without leaving a
    // dangling pointer here.
    void setTransientFor(NativeWindow* parent) override { transientFor = parent ? parent->id() : 0; }
    // Only the icon's size is stored; its pixels are not copied.
    void setIcon(const uint32_t*, int width, int height) override { iconWidth = width, iconHeight = height; }
    void show(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void minimize() override { minimized = true, maximized = false; }
    void maximize() override { maximized = true, minimized = false; }
    void restore() override { minimized = maximized = false; }
    bool isMinimized() const override { return minimized; }
    bool isMaximized() const override { return maximized; }
    // raised counts the calls, so a test can tell whether a window was brought forward.
    void raise() override { ++raised, minimized = false, visible = true; }
    void setFullScreen(bool on) override { fullScreen = on; }
    bool isFullScreen() const override { return fullScreen; }
    void size(int& w, int& h) const override { w = width, h = height; }
    void setSize(int w, int h) override;
    void position(int& px, int& py) const override { px = x, py = y; }
    void setPosition(int px, int py) override { x = px, y = py; }
    DeviceRect workArea() const override { return work; }
    float dpiScale() const override { return scale; }
    void present(const uint32_t* pixels, int w, int h, const DeviceRect& source,
                 const DeviceRect& destination) override;
    void setCursor(int index) override { cursor = index; }

    // The screen's pixels of the window (width × height), as last presented.
    std::vector<uint32_t> frame;
    uint32_t transientFor = 0;
    // One entry per present call, in call order.
    std::vector<DeviceRect> presentedSources, presentedDestinations;
    std::string title;
    bool visible = false, fullScreen = false, minimized = false, maximized = false;
    int raised = 0;
    int width, height, x = 0, y = 0;
    int iconWidth = 0, iconHeight = 0;
    int cursor = -1;
    float scale;
    // A work area of 1920 × 1080 at the origin unless a test sets another.
    DeviceRect work{0, 0, 1920, 1080};
    // Taken from the options; setSize does not consult it.
    bool fixedSize;

private:
    uint32_t id_;
};

} // namespace Platform
