#pragma once
#include "uia/EventTarget.h"

namespace UIA {

// What the application needs of its main window.
class WindowBase : public EventTarget {
public:
    // Destroys the native window; the window tells the application through its destroy event.
    virtual void destroy() = 0;
    // Restores the window if it is minimised or hidden and brings it to the front.
    virtual void bringToFront() = 0;
};

} // namespace UIA
