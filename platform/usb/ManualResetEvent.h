#pragma once
// An event that stays signalled until reset, and a wait for the first of one or two events.
#include <cstdint>

namespace Platform {

class ManualResetEvent {
public:
    void set();
    void reset();
    bool isSet() const;

    // 0 when the first is (or becomes) signalled, 1 for the second, kWaitTimeout (258) after timeoutMs.
    static uint32_t waitAny(const ManualResetEvent& first, const ManualResetEvent* second,
                            uint32_t timeoutMs);

private:
    bool signalled_ = false;
};

} // namespace Platform
