#include "weft/core/Pane.h"

#include "uia/InputEvents.h"
#include "weft/style/StyleManager.h"

#include <algorithm>
#include <vector>

namespace Weft {

Pane::Pane() {
    // The root is its own window context.
    attach(this);
}

Pane::~Pane() {
    // The children outlive nothing of the pane's state.
    for (const auto& c : children())
        c->detach();
    // Nor does the style manager keep what it cached for the pane: another object may come at its address.
    if (StyleManager* manager = paneStyleManager()) manager->forget(this);
}

const Name& Pane::getClass() const {
    static const Name name("Pane");
    return name;
}

void Pane::tick() {
    runTimers();
    updatePass();
}

void Pane::runTimers() {
    // Hooks may request timers again, detach widgets or end them: work from weak references.
    std::vector<std::weak_ptr<Widget>> due;
    for (auto& [widget, t] : timers_) {
        if (t.gone()) t.count = 0;
        if (t.count <= 0 || !widget->isVisible()) continue; // hidden widgets keep their count
        if (--t.count == 0) due.push_back(widget->weak_from_this());
    }
    std::erase_if(timers_, [](const auto& entry) { return entry.second.count <= 0; });
    for (const auto& weak : due) {
        const std::shared_ptr<Widget> w = weak.lock();
        // A hook that ran before may have ended this widget or taken it from the window.
        if (w && w->pane() == this) w->onTimer();
    }
}

void Pane::updatePass() {
    // Arrangement moves children after they were visited; a few rounds let positions settle in one tick.
    for (int round = 0; round < 4; ++round) {
        Widget::updatePass(UIA::Rect::ofSize(0, 0, width(), height()), false);
        if (!needsPass()) break;
    }
}

void Pane::invalidateArea(const UIA::Rect& r) {
    if (r.empty()) return;
    if (invalid_.empty()) {
        invalid_ = r;
        return;
    }
    invalid_ = {std::min(invalid_.left, r.left), std::min(invalid_.top, r.top),
                std::max(invalid_.right, r.right), std::max(invalid_.bottom, r.bottom)};
}

UIA::Rect Pane::takeInvalidArea() {
    const UIA::Rect r = invalid_;
    invalid_ = {};
    return r;
}

void Pane::setTimer(Widget* widget, int32_t ticks) {
    if (ticks > 0) {
        std::weak_ptr<Widget> weak = widget->weak_from_this();
        const bool owned = !weak.expired();
        timers_[widget] = TimerEntry{std::move(weak), owned, ticks};
    } else {
        timers_.erase(widget);
    }
}

int32_t Pane::timerCount(const Widget* widget) const {
    const auto it = timers_.find(const_cast<Widget*>(widget));
    return it == timers_.end() || it->second.gone() ? 0 : it->second.count;
}

namespace {
// A disabled widget takes no pointer events: they go to the enabled widget that holds it.
Widget* topmostAt(Widget* w, UIA::Point p) {
    if (!w->isVisible() || !w->paintRect().contains(p)) return nullptr;
    const auto& order = w->paintOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Widget* hit = topmostAt(*it, p)) return hit->isEnabled() ? hit : w;
    return w;
}

// Handlers may take a widget out of the window and let go of it: routing keeps each widget it sends to
// alive until it is done with it (the pane itself needs no keeping).
std::shared_ptr<Widget> hold(Widget* w) {
    return w ? w->weak_from_this().lock() : nullptr;
}

UIA::MouseEventData relativeTo(const Widget& w, UIA::MouseEventData d) {
    d.x -= w.absolutePosition().x, d.y -= w.absolutePosition().y;
    return d;
}
} // namespace

Widget* Pane::widgetAt(UIA::Point p) {
    Widget* hit = topmostAt(this, p);
    return hit ? hit : this;
}

bool Pane::routeInputEvent(uint32_t type, void* data) {
    using namespace UIA;
    if (type >= kEventKeyDown && type <= kEventDeadKey) {
        const auto keep = hold(input_);
        return input_ && input_->sendEvent(type, data);
    }
    if (type < kEventMouseButton || type > kEventMouseLeave) return false;
    const auto* pointer = static_cast<const PointerEventData*>(data);
    // The widget under the pointer changes: the old one is left, the new one entered; both may look
    // different.
    const auto hover = [&](Widget* under, int32_t x, int32_t y, int32_t mods) {
        if (under == over_) return;
        const auto keepUnder = hold(under);
        if (Widget* old = over_) {
            const auto keepOld = hold(old);
            PointerEventData d{x - old->absolutePosition().x, y - old->absolutePosition().y, mods};
            over_ = nullptr;
            old->sendEvent(kEventMouseLeave, &d);
            old->invalidate();
        }
        // A leave handler may have taken the widget now under the pointer out of the window.
        if (under && under != this && under->pane() != this) under = nullptr;
        over_ = under;
        if (under) {
            PointerEventData d{x - under->absolutePosition().x, y - under->absolutePosition().y, mods};
            under->sendEvent(kEventMouseEnter, &d);
            under->invalidate();
        }
    };
    if (type == kEventMouseLeave) {
        hover(nullptr, pointer->x, pointer->y, pointer->modifiers);
        return true;
    }
    if (type != kEventMouseButton) {
        Widget* under = widgetAt({pointer->x, pointer->y});
        const auto keepUnder = hold(under);
        hover(under, pointer->x, pointer->y, pointer->modifiers);
        if (under != this && under->pane() != this) return true; // taken out by its enter handler
        if (pressed_) {
            const bool held = pressed_ == under;
            if (held != pressHeld_) pressed_->invalidate();
            pressHeld_ = held;
        }
        if (type == kEventMouseMove || type == kEventMouseDrag) {
            Widget* target = pressed_ ? pressed_ : under;
            const auto keepTarget = hold(target);
            PointerEventData d{pointer->x - target->absolutePosition().x,
                               pointer->y - target->absolutePosition().y, pointer->modifiers};
            target->sendEvent(type, &d);
        }
        return true;
    }
    const auto& mouse = *static_cast<const MouseEventData*>(data);
    Widget* under = widgetAt({mouse.x, mouse.y});
    const auto keepUnder = hold(under);
    hover(under, mouse.x, mouse.y, mouse.modifiers);
    if (mouse.kind == kPress || mouse.kind == kDoubleClick) {
        if (under != this && under->pane() != this) return true; // taken out by its enter handler
        doublePress_ = mouse.kind == kDoubleClick;
        pressed_ = under;
        pressHeld_ = true;
        under->invalidate();
        MouseEventData d = relativeTo(*under, mouse);
        return under->sendEvent(uint32_t((doublePress_ ? kWidgetDoublePress : kWidgetPress) + mouse.button),
                                &d);
    }
    // A release goes to the pressed widget; it clicks when the pointer is still over that widget.
    Widget* pressed = pressed_;
    if (!pressed) return false;
    const auto keepPressed = hold(pressed);
    const bool endsDouble = doublePress_;
    pressed_ = nullptr, pressHeld_ = false, doublePress_ = false;
    pressed->invalidate();
    MouseEventData d = relativeTo(*pressed, mouse);
    pressed->sendEvent(uint32_t(kWidgetRelease + mouse.button), &d);
    // The release handler may have taken the widget out of the window.
    if (!endsDouble && pressed->pane() == this && pressed == widgetAt({mouse.x, mouse.y}))
        pressed->sendEvent(uint32_t(kWidgetClick + mouse.button), &d);
    return true;
}

void Pane::forget(Widget* widget, bool keepTimer) {
    if (over_ == widget) over_ = nullptr;
    if (pressed_ == widget) pressed_ = nullptr, pressHeld_ = false, doublePress_ = false;
    if (focus_ == widget) focus_ = nullptr;
    if (input_ == widget) input_ = nullptr;
    if (!keepTimer) timers_.erase(widget);
}

} // namespace Weft
