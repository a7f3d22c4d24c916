/*
 * Holds the layer's single current Timing, which setTiming replaces and timing() and sleepFor
 * read.
 */
#include "hwl2/Timing.h"

#include "platform/usb/DriverFile.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace HWL2 {

namespace {
// Starts with the designed defaults from Timing's member initializers.
Timing current;
} // namespace

Timing Timing::scaled(double factor) const {
    Timing t = *this;
    for (uint32_t* ms : {&t.reenumerationPauseMs, &t.afterWritePauseMs, &t.tolerantManifestWaitMs,
                         &t.manifestWaitMs, &t.pollTimeoutCapMs, &t.searchRetryMs, &t.detachSearchLimitMs,
                         &t.writeSearchLimitMs, &t.reappearPauseMs})
        *ms = uint32_t(std::lround(*ms * factor));
    return t;
}

const Timing& timing() {
    return current;
}

void setTiming(const Timing& t) {
    current = t;
    // The driver's own time-out is twice the request time-out, so 1000 ms for the default 500.
    Platform::DriverFile::setInternalTimeout(2 * t.requestTimeoutMs);
}

void sleepFor(uint32_t ms) {
    if (current.sleep)
        current.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace HWL2
