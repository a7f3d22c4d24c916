// The busy wheel's steps: one frame every second tick while it runs, "S0" after "S11".
#include "ui/SpinningProgressWheel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// An attribute that is absent or holds no string reads as "(none)", which is what a wheel shows
// before its first turn.
std::string stepOf(const SpinningProgressWheel& wheel) {
    const auto v = wheel.attribute(Weft::Name("step"));
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : "(none)";
}

TEST(SpinningProgressWheel, TurnsEverySecondTickWhileRunning) {
    auto wheel = Weft::Widget::create<SpinningProgressWheel>();
    for (int i = 0; i < 3; ++i)
        wheel->onTimer();
    EXPECT_EQ(wheel->tickCount(), 0u) << "ticks while stopped change nothing";
    EXPECT_EQ(stepOf(*wheel), "(none)");

    wheel->start();
    EXPECT_TRUE(wheel->isVisible());
    wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "(none)") << "the first change comes on the second tick";
    wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "S1");
    // Ticks 3 to 23 after the start: at one step every second tick, tick 22 gives S11 and tick 23
    // leaves it there, so the 24th tick wraps to S0.
    for (int i = 2; i < 23; ++i)
        wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "S11");
    wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "S0") << "twenty-four ticks after a start";

    wheel->stop();
    EXPECT_FALSE(wheel->isVisible());
    wheel->onTimer();
    // A tick while stopped is not counted, so the count stays at the twenty-four taken while the
    // wheel ran.
    EXPECT_EQ(wheel->tickCount(), 24u);
    wheel->start();
    wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "S0") << "starting leaves the attribute as it was";
    wheel->onTimer();
    EXPECT_EQ(stepOf(*wheel), "S1");
}

} // namespace
