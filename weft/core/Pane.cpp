#include "weft/core/Pane.h"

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
    // Hooks may request timers again or detach widgets: work from a snapshot and look each one up again.
    std::vector<Widget*> due;
    for (auto& [widget, count] : timers_) {
        if (count <= 0 || !widget->isVisible()) continue; // hidden widgets keep their count
        if (--count == 0) due.push_back(widget);
    }
    std::erase_if(timers_, [](const auto& entry) { return entry.second <= 0; });
    for (Widget* w : due) {
        // A hook that ran before may have removed this widget from the window.
        if (w->pane() == this) w->onTimer();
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
    if (ticks > 0)
        timers_[widget] = ticks;
    else
        timers_.erase(widget);
}

int32_t Pane::timerCount(const Widget* widget) const {
    const auto it = timers_.find(const_cast<Widget*>(widget));
    return it == timers_.end() ? 0 : it->second;
}

void Pane::forget(Widget* widget) {
    if (over_ == widget) over_ = nullptr;
    if (pressed_ == widget) pressed_ = nullptr, pressHeld_ = false;
    if (focus_ == widget) focus_ = nullptr;
    if (input_ == widget) input_ = nullptr;
    timers_.erase(widget);
}

} // namespace Weft
