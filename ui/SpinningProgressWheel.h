#pragma once
// The busy indicator of the info panel: it only sets its "step" attribute ("S0" to "S11"), and the
// stylesheet shows the matching frame of the wheel's picture strip.
#include "weft/core/Bar.h"

#include <cstdint>

class SpinningProgressWheel : public Weft::Bar {
public:
    ~SpinningProgressWheel() override = default;

    // Shown and turning from step 0; the attribute keeps its value until the first change.
    void start();
    // Hidden and still.
    void stop();

    // One tick of the main widget while the update runs: every second tick moves to the next frame.
    void onTimer() override;

    bool running() const { return running_; }
    uint32_t tickCount() const { return tickCount_; }
    uint32_t step() const { return step_; }

private:
    bool running_ = false;
    uint32_t tickCount_ = 0;
    uint32_t step_ = 0;
};
