#pragma once
// The native half of a top-level window: owns the window system's window, turns its events into toolkit
// events for the owner, schedules painting and converts between logical and device pixels.
#include "platform/Event.h"
#include "platform/NativeWindow.h"
#include "uia/DeviceContext.h"
#include "uia/WindowImpl.h"
#include "uia/WindowParameters.h"

#include <memory>
#include <optional>

namespace UIA {
class EventTarget;
}

namespace UIA::DETAIL {

class StandaloneWindowImpl final : public WindowImpl {
public:
    explicit StandaloneWindowImpl(EventTarget* owner);
    ~StandaloneWindowImpl() override;
    StandaloneWindowImpl(const StandaloneWindowImpl&) = delete;
    StandaloneWindowImpl& operator=(const StandaloneWindowImpl&) = delete;

    // Creates the native window (hidden) and sends 1000000; false when the window system refuses.
    bool create(const WindowParameters& parameters);
    bool exists() const { return native_ != nullptr; }
    Platform::NativeWindow* native() const { return native_.get(); }

    // Hands a window-system event to the window it names; false when no toolkit window has that id.
    static bool routeEvent(const Platform::Event& event);
    // While a modal window is set (its native id; 0: none), input and close requests meant for any other
    // window are dropped: a dialog is answered before the windows behind it take input again. They go on
    // painting and ticking.
    static void setModalWindow(uint32_t nativeId);
    static uint32_t modalWindow();

    bool updateLayered(const Picture& picture) override;
    bool isVisible() const override { return native_ && native_->isVisible(); }
    void setTitle(const std::string& utf8) override;
    bool setIcon(const GP::ResourceName& name) override;
    void setCursor(int cursor) override;
    void resetCursor() override;
    void show(bool visible) override;
    void destroy() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    bool isMaximized() const override { return native_ && native_->isMaximized(); }
    bool isMinimized() const override { return native_ && native_->isMinimized(); }
    void invalidateAll() override;
    void invalidate(const Rect& rect) override;
    void update() override;
    Point getPosition() const override;
    void setPosition(Point p) override;
    Point getSize() const override;
    void setSize(Point size) override;
    float scaleFactor() const override;
    void enterFullScreen() override;
    bool isFullScreen() const override { return native_ && native_->isFullScreen(); }
    void exitFullScreen() override;
    void focus() override;
    void captureMouse() override;
    void releaseMouse() override;
    void setModified(bool modified) override;
    bool dispatchEvent(uint32_t type, void* data, bool toApplication) override;

    // The window's DPI scale when the application scales per monitor, else 1.
    float dpiScale() const;
    const std::string& title() const { return title_; }
    bool paintPending() const { return damaged_; }

private:
    // Moves the native window to a device position, kept inside the work area.
    void placeInWorkArea(int x, int y);
    void handle(const Platform::Event& event);
    void handleMouse(const Platform::Event& event);
    void handleKey(const Platform::Event& event);
    void markDamage(const Platform::DeviceRect& r);
    void paint();
    void checkScaleChange();
    void reportModifiers(uint32_t word);
    Point toLogical(int x, int y) const;
    void showTitle();

    EventTarget* owner_;
    std::unique_ptr<Platform::NativeWindow> native_;
    DeviceContext deviceContext_;
    std::string title_;
    bool modified_ = false;
    bool mouseCaptured_ = false;
    bool hover_ = false;
    std::optional<uint32_t> background_; // 0xAARRGGBB, when the window erases its own background
    bool customCursor_ = false;
    bool damaged_ = false;
    Platform::DeviceRect damage_;
    uint32_t paintHandle_ = 0;
    uint32_t buttonsHeld_ = 0;
    int lastX_ = 0, lastY_ = 0;
    uint32_t modifierWord_ = 0;
    float lastScaleFactor_ = 1.0f;
    float lastDpiScale_ = 1.0f; // the scale the native size was made for
};

} // namespace UIA::DETAIL
