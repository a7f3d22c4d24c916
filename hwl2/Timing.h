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
    uint32_t manifestLimitMs = 60000; // a unit that manifests (or is away manifesting) this long has failed
    uint32_t joinTimeoutMs = 500;     // a timed join of the update worker
    // The designed pauses are the shortest waits for a unit that leaves the bus; one that is not back
    // after them is looked for again every searchRetryMs until these bounds.
    uint32_t searchRetryMs = 1000;
    uint32_t detachSearchLimitMs = 20000; // from DETACH, its pause included
    uint32_t writeSearchLimitMs = 30000;  // from the end of the write, its final pause included
    uint32_t reappearPauseMs = 5000;      // before the second look for a unit not back after the write
    // An interface another program has claimed (the desktop's firmware service probing a unit that just
    // appeared) is asked for again every claimRetryMs until claimLimitMs; nothing is sent meanwhile. Not
    // scaled: they wait for another program, not for the unit.
    uint32_t claimRetryMs = 250;
    uint32_t claimLimitMs = 3000;
    // How the layer sleeps; null sleeps the calling thread. Tests put a clock of their own here.
    std::function<void(uint32_t ms)> sleep;

    // The pauses, waits and search bounds times the factor (a simulated unit's time scale); the request and
    // join time-outs and the limits on a busy or manifesting unit stay.
    Timing scaled(double factor) const;
};

// Sleeps as the current timing says.
void sleepFor(uint32_t ms);

const Timing& timing();
void setTiming(const Timing& t);

} // namespace HWL2
