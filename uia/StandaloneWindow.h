#pragma once
// A top-level window of the program: it asks the application before it closes and ends the program's
// loop when it is destroyed.
#include "uia/StandaloneWindowImpl.h"
#include "uia/WindowBase.h"
#include "uia/WindowParameters.h"

namespace UIA {

class StandaloneWindow : public WindowBase {
public:
    StandaloneWindow() = default;
    ~StandaloneWindow() override;

    // Creates the native window (hidden) and makes this the application's main window; false when the
    // window system refuses.
    bool create(const WindowParameters& parameters);

    bool onEvent(uint32_t type, void* data) override;
    void destroy() override;
    void bringToFront() override;

    // Null before create.
    DETAIL::StandaloneWindowImpl* standaloneImpl() const {
        return static_cast<DETAIL::StandaloneWindowImpl*>(impl_.get());
    }

protected:
    // A dialog's window is not the application's main window: making it changes none, and its closing or
    // destruction asks nothing and ends nothing.
    virtual bool isDialog() const { return false; }
};

} // namespace UIA
