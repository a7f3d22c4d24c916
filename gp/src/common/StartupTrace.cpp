#include "gp/src/common/StartupTrace.h"
#include "gp/src/common/DebugOutput.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace GP {

namespace {
using Clock = std::chrono::steady_clock;
std::mutex lock;
Clock::time_point first, previous;
bool begun = false;
std::atomic<bool> framePainted{false};

// How long the process ran before main: the kernel's start time of the process (in clock ticks, so only
// to a few milliseconds) against the boot clock now.
double sinceExecMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long long ticks = 0;
    // Fields after the command's name: state is the 3rd field, starttime the 22nd.
    if (std::sscanf(text.c_str() + close + 2,
                    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d "
                    "%*d %*d %llu",
                    &ticks) != 1)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(ticks) / double(sysconf(_SC_CLK_TCK))) *
           1000;
}
} // namespace

void startupStep(const char* step) {
    std::lock_guard guard(lock);
    const Clock::time_point now = Clock::now();
    char line[160];
    if (!begun) {
        begun = true;
        first = previous = now;
        std::snprintf(line, sizeof line, "%s (about %.0f ms after the process began)", step, sinceExecMs());
    } else {
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        std::snprintf(line, sizeof line, "%7.1f ms (+%6.1f) %s", ms(now - first), ms(now - previous), step);
    }
    previous = now;
    debugPrint("startup", line);
}

void startupFirstFrame() {
    if (!framePainted.exchange(true)) startupStep("the first frame painted");
}

} // namespace GP
