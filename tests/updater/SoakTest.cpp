// A thousand whole updates, each against a unit with a fault or two drawn from a seeded generator (which
// switch of the unit model, at which request or block, and whether the user quits meanwhile), on the driven
// clock. Every run must keep the workflow's promises: a success only where the unit holds the carried
// release, no run past the designed bounds, no worker or device handle left behind, and the unit never left
// where a second run without faults cannot finish it.
//
// TALISKA_SOAK_SEED picks the seed (printed), TALISKA_SOAK_RUNS the number of runs, TALISKA_SOAK_RUN one run
// alone (with the seed of the run that failed).
#include "platform/MainThread.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateWorkflow.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Platform::SimulatedUnit;

namespace {

enum class Outcome { NoUnit, UpToDate, BootFailed, WriteFailed, NotBack, NotVerified, Verified, Quit, Hang };

const char* nameOf(Outcome o) {
    switch (o) {
    case Outcome::NoUnit:
        return "no unit";
    case Outcome::UpToDate:
        return "up to date";
    case Outcome::BootFailed:
        return "boot failed";
    case Outcome::WriteFailed:
        return "write failed";
    case Outcome::NotBack:
        return "not back";
    case Outcome::NotVerified:
        return "not verified";
    case Outcome::Verified:
        return "verified";
    case Outcome::Quit:
        return "quit";
    case Outcome::Hang:
        return "hang";
    }
    return "?";
}

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

struct Fault {
    std::string name;
    std::function<void(SimulatedUnit::Options&)> apply;
};

// One fault of the unit model with its moment drawn.
Fault drawFault(std::mt19937_64& rng) {
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int block = pick(0, 91); // image A has blocks 0 to 91 at 4096 bytes
    switch (pick(0, 17)) {
    case 0:
        return {"ignores the detach", [](auto& o) { o.faults.ignoreDetach = true; }};
    case 1:
        return {"status error at block " + std::to_string(block),
                [=](auto& o) { o.faults.statusErrorAtBlock = block; }};
    case 2:
        return {"stuck in dfuDNBUSY", [](auto& o) { o.faults.stuckBusy = true; }};
    case 3:
        return {"does not come back after a write", [](auto& o) { o.faults.noReturn = true; }};
    case 4:
        return {"comes back with another serial number", [](auto& o) { o.faults.returnSerial = "OTHER"; }};
    case 5: {
        const int v = pick(0, 5);
        return {"comes back with secondary revision " + std::to_string(v),
                [=](auto& o) { o.faults.returnVendorValue = uint16_t(v); }};
    }
    case 6:
        return {"pulled out at block " + std::to_string(block),
                [=](auto& o) { o.faults.removeAtBlock = block; }};
    case 7: {
        const int back = pick(0, 20000);
        return {"pulled out at block " + std::to_string(block) + ", plugged in again after " +
                    std::to_string(back) + " ms",
                [=](auto& o) {
                    o.faults.removeAtBlock = block;
                    o.faults.replugAfterMs = uint32_t(back);
                }};
    }
    case 8: {
        const int request = pick(0, 400);
        const bool back = pick(0, 1);
        return {"pulled out at request " + std::to_string(request) + (back ? ", plugged in again" : ""),
                [=](auto& o) {
                    o.faults.removeAtRequest = request;
                    if (back) o.faults.replugAfterMs = 0;
                }};
    }
    case 9: {
        // DNLOAD, GETSTATUS, GETSTATE and the vendor write; descriptor reads and DETACH wait a second each in
        // the driver, which the soak's wall time cannot afford.
        const uint8_t requests[] = {1, 3, 5, 0x1D};
        const uint8_t r = requests[pick(0, 3)];
        return {"request " + std::to_string(r) + " never answered",
                [=](auto& o) { o.faults.hangRequest = r; }};
    }
    case 10:
        return {"starts in update mode in dfuERROR", [](auto& o) { o.startInError = true; }};
    case 11:
        return {"waits for a reset after manifestation", [](auto& o) {
                    o.manifestationTolerant = false;
                    o.willDetach = false;
                }};
    case 12:
        return {"detaches by itself after manifestation", [](auto& o) { o.manifestationTolerant = false; }};
    case 13:
        return {"needs a bus reset to detach", [](auto& o) { o.willDetach = false; }};
    case 14:
        return {"three alternate settings", [](auto& o) { o.alternateSettings = 3; }};
    case 15: {
        const int delay = pick(0, 15000);
        return {"comes back " + std::to_string(delay) + " ms late",
                [=](auto& o) { o.returnDelayMs = uint32_t(delay); }};
    }
    case 16: {
        const int n = pick(0, 5);
        return {"status replies of " + std::to_string(n) + " bytes",
                [=](auto& o) { o.faults.shortDfuReplies = size_t(n); }};
    }
    default: {
        const int timeout = pick(0, 0xFFFF);
        return {"wDetachTimeOut " + std::to_string(timeout),
                [=](auto& o) { o.detachTimeout = uint16_t(timeout); }};
    }
    }
}

class Soak : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        HWL2::Timing t = HWL2::timing();
        t.requestTimeoutMs = 5; // only requests that hang wait at all: real time
        t.joinTimeoutMs = 1;
        HWL2::setTiming(t);
    }

    // The workflow as the window and the command line run it; quitting asks the worker to stop as the quit
    // question's Yes does.
    Outcome update(bool quit, std::string& installed, std::string& carried) {
        UpdateWorkflow workflow;
        const UnitReading before = workflow.inspect();
        installed = before.installed, carried = before.carried;
        if (!before.found) return Outcome::NoUnit;
        if (!before.updateNeeded) return Outcome::UpToDate;
        if (!workflow.start(UpdateWorkflow::Start::Switch, {})) return Outcome::Hang;
        if (quit) workflow.stop();
        if (!workflow.waitFor(std::chrono::seconds(10))) return Outcome::Hang;
        const UpdateReport r = workflow.lastReport().value_or(UpdateReport{});
        if (r.after.found) installed = r.after.installed, carried = r.after.carried;
        switch (r.outcome) {
        case UpdateOutcome::Verified:
            return Outcome::Verified;
        case UpdateOutcome::SwitchFailed:
            return Outcome::BootFailed;
        case UpdateOutcome::NotReady:
        case UpdateOutcome::WriteFailed:
            return Outcome::WriteFailed;
        case UpdateOutcome::NotBack:
            return Outcome::NotBack;
        case UpdateOutcome::NotVerified:
            return Outcome::NotVerified;
        case UpdateOutcome::Stopped:
            return quit ? Outcome::Quit : Outcome::Hang;
        case UpdateOutcome::UnitBusy:
        case UpdateOutcome::NotStarted:
            return Outcome::Hang; // no lock is set here: nothing can hold the unit
        case UpdateOutcome::UpToDate:
            return Outcome::UpToDate; // read again under the run's lock
        }
        return Outcome::Hang;
    }

    // Everything a run may leave behind is gone.
    void expectNothingLeft(const std::string& context) {
        Platform::runMainThreadWork();
        EXPECT_EQ(UpdateWorkflow::workersRunning(), 0) << context;
        EXPECT_EQ(host->openHandles(), 0) << context << ": a device handle is still open";
        EXPECT_EQ(host->pendingTransfers(), 0u) << context << ": a transfer is still outstanding";
    }

    std::map<Outcome, int> outcomes;
};

} // namespace

TEST_F(Soak, WholeUpdatesWithRandomFaults) {
    const uint64_t seed = envNumber("TALISKA_SOAK_SEED", 20261213);
    const uint64_t runs = envNumber("TALISKA_SOAK_RUNS", 1000);
    const uint64_t only = envNumber("TALISKA_SOAK_RUN", ~uint64_t(0));
    std::printf(
        "soak: seed %llu, %llu runs (TALISKA_SOAK_SEED, TALISKA_SOAK_RUNS; TALISKA_SOAK_RUN=N repeats one)\n",
        (unsigned long long)seed, (unsigned long long)runs);
    const auto a = FirmwareImages::imageA(), b = FirmwareImages::imageB();
    const std::vector<uint8_t> imageA(a.begin(), a.end()), imageB(b.begin(), b.end());
    // Detach search, a unit busy to the limit, manifestation to its limit and the reset after it, the final
    // pause and the search after the write, with room for the blocks' poll times.
    const HWL2::Timing& t = HWL2::timing();
    const int64_t bound = int64_t(t.detachSearchLimitMs) + t.busyLimitMs + t.manifestWaitMs +
                          2 * t.manifestLimitMs + t.writeSearchLimitMs + 5000;
    int64_t longest = 0;
    const auto started = std::chrono::steady_clock::now();

    for (uint64_t run = 0; run < runs; ++run) {
        if (only != ~uint64_t(0) && run != only) continue;
        std::mt19937_64 rng(seed * 1000003 + run);
        std::vector<Fault> faults{drawFault(rng)};
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) faults.push_back(drawFault(rng));
        const bool quit = std::uniform_int_distribution<int>(0, 6)(rng) == 0;
        std::string context = "run " + std::to_string(run) + " (TALISKA_SOAK_SEED=" + std::to_string(seed) +
                              " TALISKA_SOAK_RUN=" + std::to_string(run) + "):";
        for (const auto& f : faults)
            context += " [" + f.name + "]";
        if (quit) context += " [the user quits]";

        auto o = unitOptions();
        o.manifestTimeMs = 0; // the bus keeps real time: a unit leaves at once or not at all
        o.serialNumber = "SOAK" + std::to_string(run);
        for (const auto& f : faults)
            f.apply(o);
        auto unit = plugOnClock(o);

        const int64_t begin = now;
        std::string installed, carried;
        const Outcome outcome = update(quit, installed, carried);
        ++outcomes[outcome];
        longest = std::max<int64_t>(longest, now - begin);
        EXPECT_NE(outcome, Outcome::Hang) << context;
        EXPECT_LE(now - begin, bound) << context << ": past the designed bounds";
        if (outcome == Outcome::Verified) {
            EXPECT_EQ(unit->flash(), imageA) << context << ": a success without image A";
            EXPECT_EQ(unit->secondaryFlash(), imageB) << context << ": a success without image B";
            EXPECT_EQ(unit->revision(), FirmwareImages::kCarriedRevision) << context;
            EXPECT_EQ(unit->vendorValue(), FirmwareImages::kCarriedSecondaryRevision) << context;
            EXPECT_FALSE(unit->dfuMode()) << context;
            // The unit that answers as another one is not the unit that was written.
            EXPECT_EQ(unit->serialNumber(), o.serialNumber) << context << ": verified under another serial";
        }
        expectNothingLeft(context);

        // The user tries again later, with the unit plugged in (again) and behaving.
        unit->clearFaults();
        if (!host->isAttached(unit)) {
            unit->powerCycle();
            host->plug(unit);
        }
        now += 60000;
        std::string installed2, carried2;
        const Outcome second = update(false, installed2, carried2);
        const bool finished =
            second == Outcome::Verified || (second == Outcome::UpToDate && installed2 == carried2);
        EXPECT_TRUE(finished) << context << ": the second run ended " << nameOf(second) << " at "
                              << installed2;
        if (finished) {
            EXPECT_EQ(unit->flash(), imageA) << context;
        }
        expectNothingLeft(context + " (second run)");
        host->unplug(unit);
        if (HasFailure()) break; // the first failing run is the one to repeat
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %.1f s wall time, longest run %.1f s on the driven clock (bound %.1f s)\n", seconds,
                double(longest) / 1000, double(bound) / 1000);
    for (const auto& [outcome, count] : outcomes)
        std::printf("soak:   %-13s %d\n", nameOf(outcome), count);
}
