#pragma once
// The clickable widget: turns the pointer and key events the root pane routes to it into signals. Its look
// comes from the stylesheet's "over" and "down" states.
#include "uia/Geometry.h"
#include "uia/InputEvents.h"
#include "weft/core/TextPanel.h"

#include <boost/signals2/signal.hpp>

namespace Weft {

namespace ButtonImpl {
// Payload of pressed, clicked and doubleClicked.
struct tSignalData {
    int32_t value = 0;        // pointer events: the x position; keys: the key code's modifier bits
    int16_t origin = 0;       // pointer events: 1; keys: the first-press flag
    bool doublePress = false; // the second press of a double click
};
} // namespace ButtonImpl

class Button : public TextPanel<Button> {
public:
    template <typename... Args> using Signal = boost::signals2::signal<void(Args...)>;

    Button();
    const Name& getClass() const override;

    // 0 none, 1 the activation key clicks, 2 it double-clicks.
    void setKeyActivation(int32_t mode) { keyActivation_ = mode; }
    // In widget-timer ticks; 0 means no hover timer.
    void setHoverDelay(int32_t ticks) { hoverDelay_ = ticks; }
    // The second press of a double click emits doubleClicked instead of clicked.
    void setDoubleClickMode(bool on) { doubleClickMode_ = on; }

    bool onEvent(uint32_t type, void* data) override;

    Signal<const ButtonImpl::tSignalData&, UIA::Point> pressed;
    Signal<const ButtonImpl::tSignalData&> clicked;
    Signal<const ButtonImpl::tSignalData&> doubleClicked;
    Signal<> entered;
    Signal<const UIA::MouseEventData&> rightClicked;
    Signal<> repeated;
    Signal<> hoverElapsed;
    Signal<> left;
    Signal<> released;

    // Press-and-hold: the first repeat after this many ticks, then one every tick.
    static constexpr int32_t kInitialRepeatDelay = 5;
    static constexpr int32_t kRepeatInterval = 1;

protected:
    void onTimer() override;

private:
    // A pending hover timer is overtaken by a press or release: its signal comes first.
    void overtakeHover();

    int32_t keyActivation_ = 0;
    int32_t hoverDelay_ = 0;
    bool doubleClickMode_ = false;
    bool hoverPending_ = false;
    bool doublePress_ = false;
};

} // namespace Weft
