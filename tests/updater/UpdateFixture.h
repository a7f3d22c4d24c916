#pragma once
// The simulated bus with a clock the tests drive: every wait of the hardware layer and every time the
// units keep (poll and manifestation times) run on it, so the designed durations cost no real time.
#include "hwl2/Timing.h"
#include "tests/hwl2/SimulatedBus.h"

#include <atomic>
#include <mutex>
#include <vector>

class UpdateFixture : public SimulatedBus {
protected:
    void SetUp() override {
        SimulatedBus::SetUp();
        HWL2::Timing t; // the designed durations, on the test's clock
        t.requestTimeoutMs = 100;
        t.joinTimeoutMs = 50;
        t.sleep = [this](uint32_t ms) {
            now += ms;
            std::lock_guard guard(sleepLock);
            sleeps.push_back(ms);
        };
        HWL2::setTiming(t);
    }

    // On the next free port, or on the one given.
    std::shared_ptr<Platform::SimulatedUnit> plugOnClock(Platform::SimulatedUnit::Options o, int port = 0) {
        auto unit = std::make_shared<Platform::SimulatedUnit>(std::move(o));
        unit->setClock([this] { return now.load(); });
        host->plug(unit, port);
        return unit;
    }
    static Platform::SimulatedUnit::Options unitOptions(bool dfuMode = false) {
        Platform::SimulatedUnit::Options o;
        o.dfuMode = dfuMode;
        o.selfDetachMs = 0;
        o.manifestTimeMs = 500;
        o.pollTimeoutMs = 5;
        return o;
    }
    std::vector<uint32_t> takeSleeps() {
        std::lock_guard guard(sleepLock);
        return std::exchange(sleeps, {});
    }

    std::atomic<int64_t> now{1'000'000};
    std::mutex sleepLock;
    std::vector<uint32_t> sleeps;
};
