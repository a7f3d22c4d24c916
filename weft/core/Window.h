#pragma once
// A toolkit window with a widget tree: it keeps the back buffer at the window's integer scale factor,
// runs the tree's frame work on every timer tick, paints the invalid area into the back buffer, presents
// it, and routes pointer and key events to the widgets.
#include "uia/Application.h"
#include "uia/DeviceContext.h"
#include "uia/EventTimerManager.h"
#include "uia/Events.h"
#include "uia/InputEvents.h"
#include "uia/Picture.h"
#include "weft/core/BackgroundDrawingCanvas.h"
#include "weft/core/WindowingPane.h"

#include <cmath>
#include <memory>

namespace Weft {

template <class Base> class Window : public Base {
public:
    Window() : pane_(Widget::create<WindowingPane>(this)) {}
    ~Window() override { unregister(); }

    const std::shared_ptr<WindowingPane>& rootPane() const { return pane_; }
    const UIA::Picture& backBuffer() const { return back_; }
    float scale() const { return scale_; }

    // One frame: widget timers, styles and layout, then the invalid area painted and handed to the window.
    void frame() {
        pane_->runTimers();
        pane_->updatePass();
        const UIA::Rect dirty = pane_->takeInvalidArea().intersected({0, 0, pane_->width(), pane_->height()});
        if (dirty.empty() || back_.empty()) return;
        BackgroundDrawingCanvas canvas(back_, scale_);
        // Pictures blend onto what is below them, so the buffer starts opaque: the system's window colour.
        canvas.setGround(canvas.toDevice(dirty), 0xFFFFFFFF);
        pane_->paintTree(canvas, dirty);
        canvas.layGround();
        if (auto* impl = this->impl()) impl->invalidate(dirty);
    }

    bool onEvent(uint32_t type, void* data) override {
        using namespace UIA;
        switch (type) {
        case kEventWindowCreated:
            if (auto* impl = this->impl()) scale_ = impl->scaleFactor();
            if (auto* timers = EventTimerManager::instance(); timers && !timer_) {
                timer_ = timers->addTimer(this, 0, -10);
                timers_ = timers;
            }
            resize();
            return true;
        case kEventTimerTick:
            frame();
            return true;
        case kEventWindowResized:
            resize();
            return true;
        case kEventWindowPaint:
            static_cast<DeviceContext*>(data)->drawPicture(back_);
            return true;
        case kEventScaleChanged:
            scale_ = *static_cast<float*>(data);
            resize();
            return true;
        case kEventWindowDestroyed:
            unregister();
            return Base::onEvent(type, data);
        default:
            break;
        }
        if ((type >= kEventMouseButton && type <= kEventMouseLeave) ||
            (type >= kEventKeyDown && type <= kEventDeadKey))
            return pane_->routeInputEvent(type, data);
        return Base::onEvent(type, data);
    }

private:
    void resize() {
        auto* impl = this->impl();
        if (!impl) return;
        const UIA::Point size = impl->getSize();
        pane_->setScale(scale_);
        pane_->setSize(size.x, size.y);
        back_.setSize(int32_t(std::lround(size.x * scale_)), int32_t(std::lround(size.y * scale_)));
        pane_->invalidateArea({0, 0, size.x, size.y});
        frame();
    }
    void unregister() {
        if (timer_ && timers_ == UIA::EventTimerManager::instance()) timers_->removeTimer(timer_);
        timer_ = nullptr;
    }

    std::shared_ptr<WindowingPane> pane_;
    UIA::Picture back_;
    float scale_ = 1.0f;
    UIA::TimerRegistration* timer_ = nullptr;
    UIA::EventTimerManager* timers_ = nullptr;
};

} // namespace Weft
