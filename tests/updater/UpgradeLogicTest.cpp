#include "tests/updater/UpdateFixture.h"
#include "updater/FirmwareImages.h"
#include "updater/RivetUpdaterUpgradeLogic.h"
#include "updater/UpdateWorkflow.h"

#include <chrono>
#include <mutex>
#include <thread>

using Platform::SimulatedUnit;

namespace {
class UpgradeLogic : public UpdateFixture {
protected:
    // What an observer saw of one run: the phases in order and how many times it was told the end.
    struct Seen {
        std::mutex lock;
        std::vector<UpdatePhase> phases;
        int finished = 0;
        UpdateReport report;
    };
    // Runs the workflow's worker to its end (the unit's time is the driven clock; the wait is real).
    static UpdateReport runToEnd(UpdateWorkflow& workflow, UpdateWorkflow::Start how,
                                 std::shared_ptr<Seen> seen = std::make_shared<Seen>()) {
        UpdateObserver o;
        o.phase = [seen](UpdatePhase p) {
            std::lock_guard guard(seen->lock);
            seen->phases.push_back(p);
        };
        o.finished = [seen](const UpdateReport& r) {
            std::lock_guard guard(seen->lock);
            ++seen->finished;
            seen->report = r;
        };
        EXPECT_TRUE(workflow.start(how, o));
        EXPECT_TRUE(workflow.waitFor(std::chrono::seconds(20))) << "the worker ended";
        EXPECT_FALSE(workflow.running());
        std::lock_guard guard(seen->lock);
        EXPECT_EQ(seen->finished, 1) << "told exactly once";
        return workflow.lastReport().value_or(UpdateReport{});
    }
    // The unit refuses the workflow's switch and is then taken off the bus, as a user does before RETRY:
    // the port it held.
    int refusedAndUnplugged(UpdateWorkflow& workflow, SimulatedUnit::Options o) {
        o.faults.ignoreDetach = true;
        auto unit = plugOnClock(o);
        EXPECT_TRUE(workflow.inspect().updateNeeded);
        EXPECT_EQ(runToEnd(workflow, UpdateWorkflow::Start::Switch).outcome, UpdateOutcome::SwitchFailed);
        const int port = host->portOf(unit);
        host->unplug(unit);
        return port;
    }
    struct Verdict {
        bool found;
        std::string installed, carried;
        bool updateNeeded;
    };
    static Verdict check(RivetUpdaterUpgradeLogic& logic) {
        Verdict v{logic.findDevice(), "", "", false};
        HWL2::USBDeviceInfo info;
        logic.getDeviceInfo(info, v.installed, v.carried, v.updateNeeded);
        return v;
    }
};
} // namespace

TEST_F(UpgradeLogic, RevisionsAndWhetherAnUpdateIsNeeded) {
    struct Case {
        uint16_t revision, secondary;
        bool needed, imageB;
        const char* installed;
        const char* carried;
    };
    const Case cases[] = {
        {0x0018, 9, true, false, "0.1.8", "0.1.9"},
        {0x0018, 2, true, true, "0.1.8", "0.1.9"},
        {0x0019, 5, true, true, "0.1.9 / 5", "0.1.9 / 6"},
        {0x0019, 6, false, false, "0.1.9", "0.1.9"},
        {0x0019, 7, false, false, "0.1.9 / 7", "0.1.9 / 6"},
        {0x0019, 10, false, false, "0.1.9 / a", "0.1.9 / 6"},
        {0x001A, 3, false, true, "0.1.10", "0.1.9"},
        {0x1A5F, 6, false, false, "26.5.15", "0.1.9"},
    };
    for (const auto& c : cases) {
        auto o = unitOptions();
        o.revision = c.revision;
        o.vendorValue = c.secondary;
        auto unit = plugOnClock(o);
        auto logic = RivetUpdaterUpgradeLogic::create();
        const Verdict v = check(*logic);
        EXPECT_TRUE(v.found);
        EXPECT_EQ(v.updateNeeded, c.needed) << c.installed;
        EXPECT_EQ(logic->writeImageB(), c.imageB) << c.installed;
        EXPECT_EQ(v.installed, c.installed);
        EXPECT_EQ(v.carried, c.carried);
        host->unplug(unit);
    }
}

TEST_F(UpgradeLogic, WithoutAUnit) {
    auto logic = RivetUpdaterUpgradeLogic::create();
    EXPECT_FALSE(logic->findDevice());
    HWL2::USBDeviceInfo info;
    info.revision = 0x1234;
    info.serialNumber = "kept";
    std::string installed = "untouched", carried = "x";
    bool needed = true;
    logic->getDeviceInfo(info, installed, carried, needed);
    EXPECT_EQ(info.revision, 0);
    EXPECT_EQ(info.serialNumber, "kept");
    EXPECT_EQ(installed, "untouched");
    EXPECT_EQ(carried, "0.1.9");
    EXPECT_FALSE(needed);
    UpdateWorkflow workflow(logic);
    const UpdateReport r = runToEnd(workflow, UpdateWorkflow::Start::Switch);
    EXPECT_EQ(r.outcome, UpdateOutcome::SwitchFailed);
    EXPECT_EQ(r.phase, UpdatePhase::Switching);
}

TEST_F(UpgradeLogic, AnOutdatedUnitEndsUpdatedAndVerifiedThroughEveryPhase) {
    auto unit = plugOnClock(unitOptions());
    UpdateWorkflow workflow;
    const UnitReading before = workflow.inspect();
    ASSERT_TRUE(before.updateNeeded);
    ASSERT_TRUE(workflow.logic().writeImageB());
    auto seen = std::make_shared<Seen>();
    const UpdateReport r = runToEnd(workflow, UpdateWorkflow::Start::Switch, seen);
    EXPECT_EQ(r.outcome, UpdateOutcome::Verified);
    EXPECT_EQ(r.phase, UpdatePhase::Verifying);
    EXPECT_EQ(seen->phases, (std::vector<UpdatePhase>{UpdatePhase::Switching, UpdatePhase::WritingImageB,
                                                      UpdatePhase::WritingImageA, UpdatePhase::Installing,
                                                      UpdatePhase::Restarting, UpdatePhase::Searching,
                                                      UpdatePhase::Verifying}));
    ASSERT_TRUE(r.after.found);
    EXPECT_EQ(r.after.installed, "0.1.9");
    EXPECT_EQ(r.after.installed, r.after.carried);
    EXPECT_EQ(r.after.serial, "SN0001");
    EXPECT_FALSE(r.after.updateNeeded);
    const auto a = FirmwareImages::imageA(), b = FirmwareImages::imageB();
    EXPECT_EQ(unit->flash(), std::vector<uint8_t>(a.begin(), a.end()));
    EXPECT_EQ(unit->secondaryFlash(), std::vector<uint8_t>(b.begin(), b.end()));
    // The same workflow runs again once the first run has ended. The unit is read again before anything
    // is sent to it: now current, it is left alone.
    const int detaches = unit->requestCount(0x21, 0);
    const UpdateReport again = runToEnd(workflow, UpdateWorkflow::Start::Switch);
    EXPECT_EQ(again.outcome, UpdateOutcome::UpToDate);
    EXPECT_EQ(again.after.installed, "0.1.9");
    EXPECT_EQ(unit->requestCount(0x21, 0), detaches) << "no detach";
}

// Another process of ours updated the unit between this run's reading and its start (a window left open
// on the offer): once the run holds the unit it reads it again, finds it current and sends it nothing.
TEST_F(UpgradeLogic, AUnitWrittenMeanwhileIsReadAgainAndLeftAlone) {
    auto unit = plugOnClock(unitOptions());
    UpdateWorkflow stale, other;
    ASSERT_TRUE(stale.inspect().updateNeeded);
    ASSERT_TRUE(other.inspect().updateNeeded);
    ASSERT_EQ(runToEnd(other, UpdateWorkflow::Start::Switch).outcome, UpdateOutcome::Verified);
    const int detaches = unit->requestCount(0x21, 0), downloads = unit->requestCount(0x21, 1);
    for (const auto how : {UpdateWorkflow::Start::Switch, UpdateWorkflow::Start::Retry}) {
        const UpdateReport r = runToEnd(stale, how);
        EXPECT_EQ(r.outcome, UpdateOutcome::UpToDate);
        EXPECT_TRUE(r.after.found);
        EXPECT_EQ(r.after.installed, "0.1.9");
        EXPECT_EQ(unit->requestCount(0x21, 0), detaches) << "switched";
        EXPECT_EQ(unit->requestCount(0x21, 1), downloads) << "written";
    }
}

// RETRY after a refused switch, on the unit as the user left it: still running (it is switched at once, not
// first looked for in update mode up to the bound), or power-cycled into update mode where its loader
// reports no serial number (taken on its port, and verified by the serial number it reports afterwards).
TEST_F(UpgradeLogic, ARetryTakesTheUnitAsTheUserLeftIt) {
    for (const bool powerCycled : {false, true}) {
        auto o = unitOptions();
        o.loaderReportsSerial = false;
        UpdateWorkflow workflow;
        const int port = refusedAndUnplugged(workflow, o);
        auto again = unitOptions(powerCycled);
        again.loaderReportsSerial = false;
        auto unit = plugOnClock(again, port);

        const int64_t started = now;
        auto writing = std::make_shared<std::atomic<int64_t>>(-1);
        const UpdateReport r = [&] {
            UpdateObserver watch;
            watch.phase = [this, writing](UpdatePhase p) {
                if (p == UpdatePhase::WritingImageB && *writing < 0) *writing = now.load();
            };
            EXPECT_TRUE(workflow.start(UpdateWorkflow::Start::Retry, watch));
            EXPECT_TRUE(workflow.waitFor(std::chrono::seconds(20)));
            return workflow.lastReport().value_or(UpdateReport{});
        }();
        EXPECT_EQ(r.outcome, UpdateOutcome::Verified) << powerCycled;
        EXPECT_EQ(r.unit, "SN0001") << powerCycled;
        ASSERT_GE(*writing, 0) << powerCycled;
        EXPECT_LE(*writing - started, 6000) << powerCycled << ": the switch took the designed pause, no more";
        host->unplug(unit);
    }
}

// RETRY after a refused switch, with another unit put on the held port meanwhile: that unit is neither
// switched nor written (the run read the first one).
TEST_F(UpgradeLogic, ARetryTakesNoOtherUnitOnTheHeldPort) {
    auto o = unitOptions();
    o.serialNumber = "SN-A";
    UpdateWorkflow workflow;
    const int port = refusedAndUnplugged(workflow, o);
    for (const bool dfuMode : {false, true}) {
        auto b = unitOptions(dfuMode);
        b.serialNumber = "SN-B";
        auto other = plugOnClock(b, port);
        const std::vector<uint8_t> flash = other->flash();
        const UpdateReport r = runToEnd(workflow, UpdateWorkflow::Start::Retry);
        EXPECT_EQ(r.outcome, UpdateOutcome::SwitchFailed) << dfuMode;
        EXPECT_EQ(other->requestCount(0x21, 0), 0) << dfuMode << ": switched";
        EXPECT_EQ(other->requestCount(0x21, 1), 0) << dfuMode << ": written";
        EXPECT_EQ(other->flash(), flash) << dfuMode;
        host->unplug(other);
    }
}

TEST_F(UpgradeLogic, FailurePathsNeverVerify) {
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        UpdateOutcome outcome;
        UpdatePhase phase;
        bool readAfter;
    };
    using O = UpdateOutcome;
    using P = UpdatePhase;
    const std::vector<Case> cases = {
        {"the detach is ignored", [](auto& o) { o.faults.ignoreDetach = true; }, O::SwitchFailed,
         P::Switching, false},
        {"a status error in image A", [](auto& o) { o.faults.statusErrorAtBlock = 45; }, O::WriteFailed,
         P::WritingImageA, false},
        {"the unit does not come back", [](auto& o) { o.faults.noReturn = true; }, O::NotBack, P::Searching,
         false},
        {"it comes back with vendor value 7", [](auto& o) { o.faults.returnVendorValue = 7; }, O::NotVerified,
         P::Verifying, true},
        {"it is pulled out during the write", [](auto& o) { o.faults.removeAtBlock = 10; }, O::WriteFailed,
         P::WritingImageA, false},
        // Taken by the search after the write only, so that the verdict can name what answered.
        {"another serial number answers on its port", [](auto& o) { o.faults.returnSerial = "OTHER"; },
         O::NotVerified, P::Verifying, true},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions();
        o.serialNumber = "X" + std::to_string(serial++);
        c.edit(o);
        auto unit = plugOnClock(o);
        UpdateWorkflow workflow;
        ASSERT_TRUE(workflow.inspect().found) << c.what;
        const UpdateReport r = runToEnd(workflow, UpdateWorkflow::Start::Switch);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.phase, c.phase) << c.what;
        EXPECT_EQ(r.after.found, c.readAfter) << c.what;
        // What was read after the write is what answered: the unit at other revisions, or the other unit.
        if (r.after.found && r.after.serial == o.serialNumber) {
            EXPECT_NE(r.after.installed, r.after.carried) << c.what << ": " << r.after.installed;
        }
        if (o.faults.returnSerial) {
            EXPECT_EQ(r.after.serial, "OTHER") << c.what;
            EXPECT_EQ(r.finding, VerifyFinding::OtherUnit) << c.what;
        }
        if (host->isAttached(unit)) host->unplug(unit);
    }
}

TEST_F(UpgradeLogic, StopDuringTheTransferTakesEffectAtTheFinalPause) {
    host = Platform::SimulatedUsbHost::create({300, 0}); // a bus slow enough to catch the transfer running
    driver = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(driver);
    auto o = unitOptions(true);
    plugOnClock(o);
    auto workflow = std::make_unique<UpdateWorkflow>();
    ASSERT_TRUE(workflow->inspect().found);
    auto seen = std::make_shared<Seen>();
    UpdateObserver observer;
    observer.finished = [seen](const UpdateReport& r) {
        std::lock_guard guard(seen->lock);
        ++seen->finished;
        seen->report = r;
    };
    ASSERT_TRUE(workflow->start(UpdateWorkflow::Start::Retry, observer));
    EXPECT_TRUE(workflow->running());
    EXPECT_FALSE(workflow->start(UpdateWorkflow::Start::Retry, {})) << "one run at a time";
    workflow->stop();
    // The program lets go of the workflow (it quits); the worker keeps what it uses alive and ends at its
    // final pause.
    workflow.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard guard(seen->lock);
            if (seen->finished > 0 || std::chrono::steady_clock::now() > end) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->finished, 1);
    EXPECT_EQ(seen->report.outcome, UpdateOutcome::Stopped);
    EXPECT_EQ(seen->report.phase, UpdatePhase::Restarting) << "stopped at the final pause, not before";
}

// The story users fear most: the unit is pulled out in the middle of image A and plugged in again; with its
// application gone it comes up in update mode in dfuERROR, and the next run writes and verifies it.
TEST_F(UpgradeLogic, AUnitPulledOutDuringTheWriteIsFinishedByTheNextRun) {
    auto o = unitOptions();
    o.faults.removeAtBlock = 40;
    o.faults.replugAfterMs = 0;
    auto unit = plugOnClock(o);
    {
        UpdateWorkflow first;
        ASSERT_TRUE(first.inspect().found);
        EXPECT_EQ(runToEnd(first, UpdateWorkflow::Start::Switch).outcome, UpdateOutcome::WriteFailed);
    }
    ASSERT_TRUE(host->isAttached(unit));
    EXPECT_TRUE(unit->dfuMode());
    EXPECT_EQ(unit->state(), Platform::kDfuError);

    UpdateWorkflow next;
    const UnitReading before = next.inspect();
    ASSERT_TRUE(before.found);
    ASSERT_TRUE(before.updateNeeded);
    const UpdateReport r = runToEnd(next, UpdateWorkflow::Start::Switch);
    EXPECT_EQ(r.outcome, UpdateOutcome::Verified) << "taken in update mode as it is";
    const auto a = FirmwareImages::imageA();
    EXPECT_EQ(unit->flash(), std::vector<uint8_t>(a.begin(), a.end()));
    EXPECT_EQ(unit->requestCount(0x21, 4), 1) << "one CLRSTATUS";
}

// A unit that takes 12 s to come back, after the detach and after the write: the designed pauses are the
// shortest waits, and the searches go on up to their bounds.
TEST_F(UpgradeLogic, AUnitSlowerThanTheDesignedPausesIsFoundWithinTheBounds) {
    auto o = unitOptions();
    o.returnDelayMs = 12000;
    auto unit = plugOnClock(o);
    auto logic = RivetUpdaterUpgradeLogic::create();
    ASSERT_TRUE(check(*logic).updateNeeded);
    const int64_t detached = now;
    ASSERT_TRUE(logic->enterUpdateMode());
    EXPECT_GE(now - detached, 12000);
    EXPECT_LE(now - detached, 20000);
    ASSERT_EQ(logic->writeFirmware(FirmwareImages::imageA(), FirmwareImages::imageB(), logic->writeImageB()),
              1);
    takeSleeps();
    const int64_t resultAt = now;
    ASSERT_TRUE(logic->findReturningDevice());
    EXPECT_LE(now - resultAt, 25000) << "30 s after the write, whose final pause took 5";
    const auto sleeps = takeSleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 5000u) << "the designed second look first";
    HWL2::USBDeviceInfo info;
    std::string installed, carried;
    bool needed = true;
    logic->getDeviceInfo(info, installed, carried, needed);
    EXPECT_EQ(installed, carried);

    host->unplug(unit);
    auto another = RivetUpdaterUpgradeLogic::create();
    takeSleeps();
    EXPECT_FALSE(another->findReturningDevice());
    uint32_t waited = 0;
    for (uint32_t ms : takeSleeps())
        waited += ms;
    EXPECT_EQ(waited, 25000u) << "looks up to the bound, and no longer";
}

// Another program holds the unit's interface (the desktop's firmware service looking at a unit that just
// appeared, or a second updater): our requests are asked again for a bounded time; a hold that outlasts it
// ends the run UnitBusy with nothing sent: no DETACH, no ABORT, no bus reset, the flash as it was.
TEST_F(UpgradeLogic, AUnitAnotherProgramHoldsIsLeftAlone) {
    const struct Case {
        const char* what;
        bool dfuMode;
        int refusals; // negative: held for ever
        UpdateOutcome outcome;
    } cases[] = {
        {"held for ever, running", false, -1, UpdateOutcome::UnitBusy},
        {"held for ever, in update mode", true, -1, UpdateOutcome::UnitBusy},
        {"let go after three tries, running", false, 3, UpdateOutcome::Verified},
        {"let go after three tries, in update mode", true, 3, UpdateOutcome::Verified},
    };
    constexpr uint8_t kDfuOut = 0x21, kDetach = 0, kAbort = 6;
    int serial = 0;
    for (const Case& c : cases) {
        auto o = unitOptions(c.dfuMode);
        o.serialNumber = "H" + std::to_string(serial++);
        auto unit = plugOnClock(o);
        const std::vector<uint8_t> flashBefore = unit->flash();
        UpdateWorkflow workflow;
        ASSERT_TRUE(workflow.inspect().updateNeeded) << c.what;
        host->holdElsewhere(unit, c.refusals);
        const int resets = unit->busResetCount();
        const UpdateReport r = runToEnd(workflow, UpdateWorkflow::Start::Switch);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        if (c.outcome == UpdateOutcome::UnitBusy) {
            EXPECT_EQ(unit->requestCount(kDfuOut, kDetach), 0) << c.what;
            EXPECT_EQ(unit->requestCount(kDfuOut, kAbort), 0) << c.what;
            EXPECT_EQ(unit->busResetCount(), resets) << c.what;
            EXPECT_EQ(unit->flash(), flashBefore) << c.what;
            EXPECT_FALSE(r.after.found) << c.what;
            EXPECT_EQ(r.unit, o.serialNumber) << c.what;
            EXPECT_EQ(r.inUpdateMode, c.dfuMode) << c.what;
            // Nothing of the refusal is kept: a RETRY that finds no unit says so (not busy again), and once
            // the other program has let go the next run of the same workflow writes the unit.
            const int port = host->portOf(unit);
            host->unplug(unit);
            EXPECT_EQ(runToEnd(workflow, UpdateWorkflow::Start::Retry).outcome, UpdateOutcome::SwitchFailed)
                << c.what;
            host->plug(unit, port);
            host->holdElsewhere(unit, 0);
            EXPECT_EQ(runToEnd(workflow, UpdateWorkflow::Start::Switch).outcome, UpdateOutcome::Verified)
                << c.what;
        }
        host->holdElsewhere(unit, 0);
        if (host->isAttached(unit)) host->unplug(unit);
    }
}

// Who a run may take for its unit, and what counts as verified: by serial number, and by port where both
// tell one, since two units may report one serial number. The searches before the write and the hardware
// layer's own follow one rule.
TEST(UnitIdentity, SearchesAndTheVerdictTakeOnlyTheHeldUnit) {
    const auto info = [](std::string serial, std::string location) {
        HWL2::USBDeviceInfo i;
        i.serialNumber = std::move(serial);
        i.location = std::move(location);
        return i;
    };
    const struct Case {
        const char* what;
        RivetUpdaterUpgradeLogic::UnitChoice held;
        HWL2::USBDeviceInfo arriving;
        bool admitted;
    } cases[] = {
        {"the unit where it was", {"SN1", "1-1"}, info("SN1", "1-1"), true},
        {"its twin by serial on another port", {"SN1", "1-1"}, info("SN1", "1-2"), false},
        {"another unit on its port", {"SN1", "1-1"}, info("SN2", "1-1"), false},
        {"another unit elsewhere", {"SN1", "1-1"}, info("SN2", "1-2"), false},
        {"its loader without a serial, on its port", {"SN1", "1-1"}, info("", "1-1"), true},
        {"a loader without a serial elsewhere", {"SN1", "1-1"}, info("", "1-2"), false},
        {"no port known: the serial decides", {"SN1", ""}, info("SN1", "1-2"), true},
        {"no port known: nothing tells a unit without a serial", {"SN1", ""}, info("", "1-2"), false},
        {"nothing held: anything", {"", ""}, info("SN9", "1-9"), true},
    };
    for (const Case& c : cases) {
        auto logic = RivetUpdaterUpgradeLogic::create();
        logic->hold(c.held);
        EXPECT_EQ(logic->admits(c.arriving), c.admitted) << c.what;
        EXPECT_EQ(HWL2::DFUDevice::sameUnit(info(c.held.serial, c.held.port), c.arriving), c.admitted)
            << c.what;
        logic->release();
        EXPECT_TRUE(logic->admits(c.arriving)) << c.what << ": after the verdict the hold is gone";
    }

    UnitReading before;
    before.found = true;
    before.serial = "SN1";
    before.port = "1-1";
    const auto after = [](std::string serial, std::string port, bool updateMode, uint16_t revision,
                          uint32_t secondary) {
        UnitReading r;
        r.found = true;
        r.serial = std::move(serial);
        r.port = std::move(port);
        r.updateMode = updateMode;
        r.revision = revision;
        r.secondary = secondary;
        r.secondaryRead = !updateMode;
        return r;
    };
    using F = VerifyFinding;
    const uint16_t rev = FirmwareImages::kCarriedRevision;
    const uint32_t sec = FirmwareImages::kCarriedSecondaryRevision;
    const struct {
        const char* what;
        UnitReading after;
        VerifyFinding finding;
    } verdicts[] = {
        {"the unit, current", after("SN1", "1-1", false, rev, sec), F::None},
        {"another serial", after("SN2", "1-1", false, rev, sec), F::OtherUnit},
        {"no serial", after("", "1-1", false, rev, sec), F::Unidentified},
        {"its twin on another port", after("SN1", "1-2", false, rev, sec), F::OtherUnit},
        {"still in update mode, whatever it reports", after("SN1", "1-1", true, rev, sec),
         F::StillUpdateMode},
        {"an older revision", after("SN1", "1-1", false, uint16_t(rev - 1), sec), F::OtherRevision},
        {"an older secondary revision", after("SN1", "1-1", false, rev, sec - 1), F::OtherRevision},
    };
    for (const auto& v : verdicts)
        EXPECT_EQ(verifyUnit(before, v.after), v.finding) << v.what;
}

// The number a person is shown: one per way an update fails, the write's own -1 and -2 kept.
TEST(Outcome, EveryFailureHasANumberOfItsOwn) {
    const struct {
        UpdateOutcome outcome;
        int32_t shown, written; // errorNumber, and the write's own result (outcomeNumber)
    } cases[] = {
        {UpdateOutcome::Verified, 0, 1},      {UpdateOutcome::SwitchFailed, 0, 0},
        {UpdateOutcome::UnitBusy, 0, 0},      {UpdateOutcome::NotReady, -1, -1},
        {UpdateOutcome::WriteFailed, -2, -2}, {UpdateOutcome::NotBack, 3, 1},
        {UpdateOutcome::NotVerified, 4, 1},   {UpdateOutcome::Stopped, 5, 1},
        {UpdateOutcome::NotStarted, 0, 0},    {UpdateOutcome::UpToDate, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorNumber(c.outcome), c.shown) << outcomeName(c.outcome);
        EXPECT_EQ(outcomeNumber(c.outcome), c.written) << outcomeName(c.outcome);
    }
}
