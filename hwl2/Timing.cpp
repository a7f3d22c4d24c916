#include "hwl2/Timing.h"

#include <chrono>
#include <thread>

namespace HWL2 {

namespace {
Timing current;
} // namespace

const Timing& timing() {
    return current;
}

void setTiming(const Timing& t) {
    current = t;
}

void sleepFor(uint32_t ms) {
    if (current.sleep)
        current.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace HWL2
