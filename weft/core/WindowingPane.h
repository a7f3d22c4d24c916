#pragma once
// The root pane of a toolkit window.
#include "weft/core/Pane.h"

namespace UIA {
class WindowBase;
}

namespace Weft {

class WindowingPane : public Pane {
public:
    explicit WindowingPane(UIA::WindowBase* window) : window_(window) {}
    UIA::WindowBase* window() const { return window_; }

private:
    UIA::WindowBase* window_; // the window owns the pane
};

} // namespace Weft
