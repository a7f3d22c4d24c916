#include "hwl2/Timing.h"

#include <atomic>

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

} // namespace HWL2
