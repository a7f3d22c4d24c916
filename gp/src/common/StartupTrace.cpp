/*
 * Prints timed start-up steps under the debug channel "startup". The first call anchors the clock
 * and reports the age of the process; later calls give the time since that first step and since
 * the step before. A mutex keeps steps from different threads in order.
 */
#include "gp/src/common/StartupTrace.h"
#include "gp/src/common/DebugOutput.h"
#include "platform/SystemInfo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace GP {

namespace {
using Clock = std::chrono::steady_clock;
std::mutex lock;
Clock::time_point first, previous;
bool begun = false;
// Atomic and outside the mutex, so the first-frame check costs one exchange per frame.
std::atomic<bool> framePainted{false};

} // namespace

void startupStep(const char* step) {
    std::lock_guard guard(lock);
    const Clock::time_point now = Clock::now();
    char line[160];
    if (!begun) {
        begun = true;
        first = previous = now;
        std::snprintf(line, sizeof line, "%s (about %.0f ms after the process began)", step,
                      Platform::millisecondsSinceProcessStart());
    } else {
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        // Example: steps at 0, 120 and 150 ms print the third as 150.0 ms (+30.0); text beyond the
        // 160-byte line is cut off by snprintf.
        std::snprintf(line, sizeof line, "%7.1f ms (+%6.1f) %s", ms(now - first), ms(now - previous), step);
    }
    previous = now;
    debugPrint("startup", line);
}

void startupFirstFrame() {
    // exchange returns the old value, so only the first caller logs, even when several threads
    // race.
    if (!framePainted.exchange(true)) startupStep("the first frame painted");
}

} // namespace GP
