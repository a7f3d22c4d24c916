#pragma once
#include "uia/EventTarget.h"
#include "uia/WindowImpl.h"

#include <memory>

namespace UIA {

// What the application needs of its main window. The window owns its native half, when it has one.
class WindowBase : public EventTarget {
public:
    // Destroys the native window; the window tells the application through its destroy event.
    virtual void destroy() = 0;
    // Restores the window if it is minimised or hidden and brings it to the front.
    virtual void bringToFront() = 0;
    virtual void setCursor(int cursor) {
        if (impl_) impl_->setCursor(cursor);
    }
    virtual void resetCursor() {
        if (impl_) impl_->resetCursor();
    }

    DETAIL::WindowImpl* impl() const { return impl_.get(); }

protected:
    std::unique_ptr<DETAIL::WindowImpl> impl_;
};

} // namespace UIA
