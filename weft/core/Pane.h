#pragma once
// The root of a widget tree in one window area: it keeps the window-wide interaction state, the widget
// timers and the invalid area, and runs the frame work of each window tick.
#include "weft/core/Widget.h"

#include <cstdint>
#include <map>

namespace UIA {
struct PointerEventData;
}

namespace Weft {

class Pane : public Widget {
public:
    Pane();
    ~Pane() override;

    const Name& getClass() const override;

    void setStyleManager(StyleManager* manager) { styleManager_ = manager; }
    // Device pixels per logical pixel of the window (text is measured at this scale).
    void setScale(float scale) { scale_ = scale > 0 ? scale : 1.0f; }
    float scale() const { return scale_; }
    StyleManager* paneStyleManager() const { return styleManager_; }

    // One window tick: the widget timers, then the update pass (styles, layout, arrangement).
    void tick();
    void runTimers();
    void updatePass();

    // The area that must be painted again (window coordinates, logical pixels), merged.
    void invalidateArea(const UIA::Rect& r);
    UIA::Rect takeInvalidArea();
    const UIA::Rect& invalidArea() const { return invalid_; }

    // Interaction state; the states "over", "down", "focus" and "input" compare against it.
    Widget* widgetUnderPointer() const { return over_; }
    Widget* pressedWidget() const { return pressed_; }
    bool pressHeldOver() const { return pressHeld_; }
    Widget* focusedWidget() const { return focus_; }
    Widget* inputWidget() const { return input_; }
    void setWidgetUnderPointer(Widget* w) { over_ = w; }
    void setPressedWidget(Widget* w, bool heldOver) { pressed_ = w, pressHeld_ = w && heldOver; }
    void setFocusedWidget(Widget* w) { focus_ = w; }
    void setInputWidget(Widget* w) { input_ = w; }

    // Timers by widget; count 0 cancels.
    void setTimer(Widget* widget, int32_t ticks);
    int32_t timerCount(const Widget* widget) const;

    // A widget that leaves the tree is forgotten everywhere.
    // keepTimer: the widget is only hidden, its countdown waits for it.
    void forget(Widget* widget, bool keepTimer = false);

    // The topmost visible widget at a window point (logical pixels); a disabled one gives way to the enabled
    // widget that holds it; the pane itself when no other is.
    Widget* widgetAt(UIA::Point p);
    // Routes the window's pointer (1000-1005) and key (1100-1104) events to the widgets; false when none
    // took it.
    bool routeInputEvent(uint32_t type, void* data);

private:
    StyleManager* styleManager_ = nullptr;
    float scale_ = 1.0f;
    Widget* over_ = nullptr;
    Widget* pressed_ = nullptr;
    bool pressHeld_ = false;
    Widget* focus_ = nullptr;
    Widget* input_ = nullptr;
    // A countdown, with a weak reference for widgets that shared ownership holds: a hidden widget leaves the
    // window but keeps its countdown here, and may end meanwhile.
    struct TimerEntry {
        std::weak_ptr<Widget> widget;
        bool owned = false;
        int32_t count = 0;
        bool gone() const { return owned && widget.expired(); }
    };
    std::map<Widget*, TimerEntry> timers_;
    bool doublePress_ = false;
    UIA::Rect invalid_;
};

} // namespace Weft
