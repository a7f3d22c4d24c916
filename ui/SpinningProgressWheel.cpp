/*
 * Turns a stylesheet-drawn wheel by moving its "step" attribute every second timer tick while
 * running.
 */
#include "ui/SpinningProgressWheel.h"

#include <string>

void SpinningProgressWheel::start() {
    setVisible(true);
    running_ = true;
    tickCount_ = 0;
    step_ = 0;
}

void SpinningProgressWheel::stop() {
    setVisible(false);
    running_ = false;
}

void SpinningProgressWheel::onTimer() {
    if (!running_) return;
    const uint32_t old = tickCount_++;
    // The first tick only counts; steps change on ticks two, four, and so on.
    if (old % 2 == 1) {
        step_ = (step_ + 1) % 12;
        setAttribute(Weft::Name("step"), "S" + std::to_string(step_));
    }
}
