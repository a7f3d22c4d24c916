/*
 * Turns routed pointer and key events into the button's signals. One widget timer serves two uses,
 * the hover delay and press-and-hold repeat, and hoverPending_ tells onTimer which one is running.
 * A press or release first fires a pending hover signal, then takes the timer over for repeat or
 * stops it. doublePress_ marks a press as the second of a double click, so the click that follows
 * it carries the flag.
 */
#include "weft/core/Button.h"

#include "uia/Font.h"

namespace Weft {

namespace {
// The widget pointer events of the primary (left) and secondary (right) buttons.
constexpr uint32_t kPrimaryPress = uint32_t(kWidgetPress) + 1;
constexpr uint32_t kPrimaryRelease = uint32_t(kWidgetRelease) + 1;
constexpr uint32_t kPrimaryClick = uint32_t(kWidgetClick) + 1;
constexpr uint32_t kSecondaryClick = uint32_t(kWidgetClick) + 2;
constexpr uint32_t kPrimaryDoublePress = uint32_t(kWidgetDoublePress) + 1;
} // namespace

Button::Button() {
    // Text is painted with alignment defaults of 0, unlike Label's left alignment.
    setPaintProcedure([](Widget& w, BackgroundDrawingCanvas& canvas) {
        auto& button = static_cast<Button&>(w);
        Layers::textWidget(w, canvas, button.text(), Layers::alignment(w, 0, 0), button.textFitting());
    });
}

const Name& Button::getClass() const {
    static const Name name("Button");
    return name;
}

void Button::overtakeHover() {
    // The flag is cleared before emitting, so a pending hover is signalled at most once.
    if (!hoverPending_) return;
    hoverPending_ = false;
    hoverElapsed();
}

bool Button::onEvent(uint32_t type, void* data) {
    using namespace UIA;
    const auto pointer = [&] { return *static_cast<const MouseEventData*>(data); };
    const auto payload = [&](bool doublePress) {
        // Pointer payload: the x position, origin 1, and whether this is a double press.
        return ButtonImpl::tSignalData{pointer().x, 1, doublePress};
    };
    switch (type) {
    case kEventMouseEnter:
        entered();
        // With a delay, the hover timer starts and the event is consumed; without one, only
        // entered is emitted and the event is left unhandled.
        if (hoverDelay_ >= 1) {
            hoverPending_ = true;
            requestTimer(hoverDelay_);
            return true;
        }
        return false;
    case kEventMouseLeave:
        left();
        doublePress_ = false;
        hoverPending_ = false;
        requestTimer(0); // neither hover nor press-and-hold outlives the pointer
        return true;
    case kPrimaryPress: {
        doublePress_ = false;
        overtakeHover();
        // After any pending hover has fired, the timer is reused for the press-and-hold repeat.
        requestTimer(kInitialRepeatDelay);
        const MouseEventData d = pointer();
        pressed(payload(false), Point{d.x, d.y});
        return true;
    }
    case kPrimaryRelease:
        overtakeHover();
        requestTimer(0);
        doublePress_ = false;
        released();
        return true;
    case kPrimaryClick: {
        requestTimer(0);
        // Only the click directly after a double press carries the flag; it is cleared here.
        const bool wasDouble = doublePress_;
        doublePress_ = false;
        clicked(payload(wasDouble));
        return true;
    }
    case kSecondaryClick:
        rightClicked(pointer());
        return true;
    case kPrimaryDoublePress: {
        doublePress_ = true;
        overtakeHover();
        requestTimer(kInitialRepeatDelay);
        const MouseEventData d = pointer();
        pressed(payload(true), Point{d.x, d.y});
        (doubleClickMode_ ? doubleClicked : clicked)(payload(true));
        return true;
    }
    case kEventKeyDown: {
        const auto* key = static_cast<const KeyEventData*>(data);
        // Any other key is left unhandled. The matching key is consumed even when keyActivation_
        // is 0 and no signal fires.
        if ((key->keyCode & 0x1FFFF) != 5) return false;
        // value carries the key code's top byte; origin carries the first-press flag.
        const ButtonImpl::tSignalData d{int32_t(key->keyCode & 0xFF000000u), int16_t(key->firstPress), false};
        if (keyActivation_ == 1) clicked(d);
        if (keyActivation_ == 2) doubleClicked(d);
        return true;
    }
    default:
        return false;
    }
}

void Button::onTimer() {
    // A pending hover uses up this tick and starts no repeat. Otherwise each tick emits repeated
    // and schedules the next one.
    if (hoverPending_) {
        hoverPending_ = false;
        hoverElapsed();
        return;
    }
    repeated();
    requestTimer(kRepeatInterval);
}

} // namespace Weft
