#pragma once
// Every wait of the hardware layer, in one place. The program uses the designed values; tests shorten
// them through setTiming.
#include <cstdint>
#include <functional>

namespace HWL2 {

struct Timing {
    uint32_t requestTimeoutMs = 500;        // a driver request
    uint32_t reenumerationPauseMs = 5000;   // after detach, before looking for the unit in update mode
    uint32_t afterWritePauseMs = 5000;      // after the write, before the result is given
    uint32_t tolerantManifestWaitMs = 1000; // between state reads of a manifestation-tolerant unit
    uint32_t manifestWaitMs = 10000;        // between re-discovery passes of a non-tolerant unit
    uint32_t pollTimeoutCapMs = 1000;       // the longest status-poll pause
    uint32_t busyLimitMs = 60000;           // a unit that stays busy this long has failed
    uint32_t manifestLimitMs = 60000;       // a tolerant unit that manifests this long has failed
    uint32_t joinTimeoutMs = 500;           // a timed join of the update worker
    // How the layer sleeps; null sleeps the calling thread. Tests put a clock of their own here.
    std::function<void(uint32_t ms)> sleep;
};

// Sleeps as the current timing says.
void sleepFor(uint32_t ms);

const Timing& timing();
void setTiming(const Timing& t);

} // namespace HWL2
