#include "updater/UpdateWorkflow.h"

#include "hwl2/DeviceRegistry.h"
#include "hwl2/Trace.h"
#include "updater/FirmwareImages.h"

#include "gp/src/common/DebugOutput.h"

#include <exception>
#include <string>
#include <utility>

namespace {

UnitReading readUnit(RivetUpdaterUpgradeLogic& logic) {
    UnitReading r;
    HWL2::USBDeviceInfo info;
    r.found = logic.isOpen();
    logic.getDeviceInfo(info, r.installed, r.carried, r.updateNeeded);
    if (!r.found) return r;
    r.serial = info.serialNumber;
    r.port = info.location;
    r.updateMode = logic.inUpdateMode();
    r.revision = info.revision;
    r.secondaryRead = logic.readSecondary(r.secondary);
    return r;
}

UpdatePhase phaseOf(HWL2::DFUProgress::Phase phase) {
    switch (phase) {
    case HWL2::DFUProgress::ImageB:
        return UpdatePhase::WritingImageB;
    case HWL2::DFUProgress::ImageA:
        return UpdatePhase::WritingImageA;
    case HWL2::DFUProgress::Manifesting:
        return UpdatePhase::Installing;
    case HWL2::DFUProgress::Restarting:
        break;
    }
    return UpdatePhase::Restarting;
}

// An observer's failure is its own: reported, never raised into the write (the interruption of a stop
// request is no std::exception and goes through).
template <typename F, typename... Args> void tell(const F& observer, Args&&... args) {
    if (!observer) return;
    try {
        observer(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        GP::debugPrint("+update", std::string("an observer of the update failed: ") + e.what());
    }
}

// One observer that tells the first, then the second.
UpdateObserver both(UpdateObserver first, UpdateObserver second) {
    UpdateObserver o;
    o.phase = [first = first.phase, second = second.phase](UpdatePhase p) {
        tell(first, p);
        tell(second, p);
    };
    o.progress = [first = first.progress, second = second.progress](uint32_t done, uint32_t total) {
        tell(first, done, total);
        tell(second, done, total);
    };
    o.finished = [first = first.finished, second = second.finished](const UpdateReport& r) {
        tell(first, r);
        tell(second, r);
    };
    o.writeFailed = [first = first.writeFailed, second = second.writeFailed] {
        tell(first);
        tell(second);
    };
    return o;
}

// Whom the report is about: the unit held (its serial, else its port), whether it was in update mode, and
// for a unit another program holds, that program where the system can tell.
void nameUnit(UpdateReport& report, const UnitReading& unit, const UpdateWorkflow::HolderProbe& holderOf) {
    report.unit = unit.serial.empty() ? unit.port : unit.serial;
    report.inUpdateMode = unit.updateMode;
    if (report.outcome == UpdateOutcome::UnitBusy && holderOf) report.holder = holderOf(unit);
}

// The held unit found and read again: its device is closed first, which also forgets what an earlier run
// heard of another program's claim.
UnitReading lookAgain(RivetUpdaterUpgradeLogic& logic, const UnitReading& before) {
    logic.close();
    if (!logic.findDevice()) {
        GP::debugPrint("+update", "the unit " + (before.serial.empty() ? before.port : before.serial) +
                                      " is not found again");
        return {};
    }
    return readUnit(logic);
}

} // namespace

std::atomic<int> UpdateWorkflow::workersRunning_{0};

UpdateWorkflow::UpdateWorkflow(std::shared_ptr<RivetUpdaterUpgradeLogic> logic) : logic_(std::move(logic)) {}

UpdateWorkflow::~UpdateWorkflow() {
    if (worker_.joinable()) worker_.detach();
}

int UpdateWorkflow::workersRunning() {
    return workersRunning_.load();
}

UnitReading UpdateWorkflow::inspect() {
    logic_->findDevice();
    return read();
}

UnitReading UpdateWorkflow::read() {
    UnitReading r = readUnit(*logic_);
    if (r.found) lastFound_ = r;
    return r;
}

std::optional<UpdateReport> UpdateWorkflow::busyNow(const UnitReading& unit) const {
    if (!unitLock_ || !unit.found) return std::nullopt;
    std::string unlocked;
    if (unitLock_(unit, unlocked)) return std::nullopt;
    UpdateReport report;
    report.outcome = UpdateOutcome::UnitBusy;
    nameUnit(report, unit, holderProbe_);
    return report;
}

bool UpdateWorkflow::choose(RivetUpdaterUpgradeLogic::UnitChoice choice) {
    // Under the lock start takes to count a worker as running: no worker starts between the look and the
    // change.
    std::lock_guard guard(shared_->lock);
    if (shared_->running) return false;
    logic_->setChoice(std::move(choice));
    logic_->close();
    lastFound_ = {};
    return true;
}

bool UpdateWorkflow::running() const {
    std::lock_guard guard(shared_->lock);
    return shared_->running;
}

bool UpdateWorkflow::waitFor(std::chrono::milliseconds limit) const {
    std::unique_lock guard(shared_->lock);
    return shared_->ended.wait_for(guard, limit, [this] { return !shared_->running; });
}

std::optional<UpdateReport> UpdateWorkflow::lastReport() const {
    std::lock_guard guard(shared_->lock);
    return shared_->last;
}

void UpdateWorkflow::stop() {
    if (worker_.joinable()) worker_.interrupt();
}

bool UpdateWorkflow::start(Start how, UpdateObserver observer) {
    std::shared_ptr<void> permit = startGate_ ? startGate_() : std::make_shared<int>(0);
    if (!permit) return false;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->running) return false;
        shared_->running = true;
    }
    ++workersRunning_;
    permit.reset();
    // From here until the verdict the run works on the unit it read last and on no other: every search
    // admits only that unit (here, with no worker running, the logic is still this thread's).
    logic_->hold({lastFound_.serial, lastFound_.port});
    // The worker shares the logic and the state: neither goes away under it, whoever lets go first.
    // The journal hears of the unit as last read here: after a refused switch it is not open any more.
    boost::thread next([logic = logic_, shared = shared_, how, main = std::move(observer),
                        before = lastFound_, refused = switchRefused_, makeGuard = writeGuard_,
                        journal = journal_, lockUnit = unitLock_, holderOf = holderProbe_]() mutable {
        UpdateReport report;
        UpdateObserver observer = main;
        {
            // Let go before the end is told: whoever waits for it may then close the bus.
            const auto keep = std::move(logic);
            UpdatePhase phase = UpdatePhase::Switching;
            // Nothing goes to a unit that another process updates: not even the switch.
            std::string unlocked;
            std::shared_ptr<void> sole = lockUnit ? lockUnit(before, unlocked) : std::make_shared<int>(0);
            UnitReading unit = before;
            if (!sole) {
                report.outcome = UpdateOutcome::UnitBusy;
            } else {
                // What was read before the lock may be stale: another program may have written the unit
                // meanwhile, or switched it. The run decides from what the unit says now that it is ours.
                unit = lookAgain(*keep, before);
                if (unit.found && !unit.updateNeeded) {
                    report.outcome = UpdateOutcome::UpToDate;
                    report.after = unit;
                } else {
                    const bool foundAgain = unit.found;
                    if (!unit.found) unit = before; // gone: the run fails as it would have, on its own terms
                    // A loader may report no serial number: what the search took for the held unit is that
                    // unit, and the verdict asks for its serial number after the write.
                    if (unit.serial.empty()) unit.serial = before.serial;
                    // A unit found in update mode cannot tell what it has installed: the record keeps
                    // what the same unit said before (RETRY after a power cycle into update mode).
                    UnitReading recorded = unit;
                    // Not found again: the switch has nothing to go to (the journal records from the
                    // first write, should the unit come up in update mode meanwhile).
                    recorded.found = foundAgain;
                    if (unit.updateMode && !before.updateMode && before.found && unit.serial == before.serial)
                        recorded.installed = before.installed;
                    try {
                        if (journal) observer = both(journal(recorded), std::move(main));
                    } catch (const std::exception& e) {
                        GP::debugPrint("+update", std::string("the update goes on unrecorded: ") + e.what());
                    }
                    if (!unlocked.empty())
                        GP::debugPrint("+update", "going on without the unit's lock: " + unlocked);
                    // The unit as it answers now, for a support log kept from here.
                    if (HWL2::detailWanted() && keep->isOpen()) HWL2::detail("%s", keep->describe().c_str());
                    std::shared_ptr<void> held = makeGuard ? makeGuard() : nullptr;
                    try {
                        report = run(*keep, how, unit, observer, refused, phase);
                    } catch (const boost::thread_interrupted&) {
                        report.outcome = UpdateOutcome::Stopped;
                    }
                }
            }
            report.phase = phase;
            nameUnit(report, unit, holderOf);
            report.unlocked = unlocked;
            // The verdict is in: later searches take what the user's choice admits.
            keep->release();
        }
        if (observer.finished) observer.finished(report);
        --workersRunning_;
        {
            std::lock_guard guard(shared->lock);
            shared->last = report;
            shared->running = false;
        }
        shared->ended.notify_all();
    });
    if (worker_.joinable()) worker_.detach();
    worker_ = std::move(next);
    return true;
}

UpdateReport UpdateWorkflow::run(RivetUpdaterUpgradeLogic& logic, Start how, const UnitReading& before,
                                 const UpdateObserver& observer, const std::function<void()>& switchRefused,
                                 UpdatePhase& phase) {
    // A failed write still restarts the unit and pauses; the report names the step that failed.
    UpdatePhase working = UpdatePhase::Switching;
    const auto enter = [&](UpdatePhase next) {
        phase = next;
        if (next != UpdatePhase::Restarting) working = next;
        if (observer.phase) observer.phase(next);
    };
    UpdateReport report;
    enter(UpdatePhase::Switching);
    // RETRY on a unit found open (in application mode, or already in update mode) switches it at once; one
    // not found again is looked for once in update mode, as the user may have just power-cycled it.
    const bool switched = how == Start::Switch || logic.isOpen()
                              ? logic.enterUpdateMode()
                              : logic.checkUpdateMode() || (logic.findDevice() && logic.enterUpdateMode());
    if (!switched) {
        // Refused because another program holds the unit: that is no refusal of the unit's. A unit that
        // took the detach and then answered in update mode to that program was switched by this run.
        if (logic.heldElsewhere()) {
            report.outcome = UpdateOutcome::UnitBusy;
            report.switched = how == Start::Switch && !before.updateMode && logic.isOpen() &&
                              HWL2::DeviceRegistry::isUpdateModeProductId(logic.info().productId);
            return report;
        }
        if (switchRefused) switchRefused();
        report.outcome = UpdateOutcome::SwitchFailed;
        return report;
    }

    report.switched = how == Start::Switch && !before.updateMode;
    if (HWL2::detailWanted()) HWL2::detail("%s", logic.describe().c_str());
    logic.setProgressObserver([&](const HWL2::DFUProgress& p) {
        // Before the restart is entered, so that it is never shown as a wait for a good end.
        if (p.afterFailure) tell(observer.writeFailed);
        const UpdatePhase next = phaseOf(p.phase);
        if (next != phase) enter(next);
        if (observer.progress) observer.progress(p.bytesDone, p.bytesTotal);
    });
    // The engine must not keep calling into this frame once it is gone, a stop request included.
    struct Unobserve {
        RivetUpdaterUpgradeLogic& logic;
        ~Unobserve() { logic.setProgressObserver(nullptr); }
    } unobserve{logic};
    const int32_t written =
        logic.writeFirmware(FirmwareImages::imageA(), FirmwareImages::imageB(), logic.writeImageB());
    if (written == -3) {
        report.outcome = UpdateOutcome::UnitBusy;
        phase = working;
        return report;
    }
    if (written != 1) {
        report.outcome = written == -1 ? UpdateOutcome::NotReady : UpdateOutcome::WriteFailed;
        phase = working;
        return report;
    }

    enter(UpdatePhase::Searching);
    if (!logic.findReturningDevice()) {
        report.outcome = UpdateOutcome::NotBack;
        return report;
    }
    // Success is what the unit says of itself after a fresh search, nothing less: the same unit, in
    // application mode, with the carried revisions.
    enter(UpdatePhase::Verifying);
    if (HWL2::detailWanted()) HWL2::detail("%s", logic.describe().c_str());
    report.after = readUnit(logic);
    report.finding = verifyUnit(before, report.after);
    report.outcome = report.after.found && report.finding == VerifyFinding::None ? UpdateOutcome::Verified
                                                                                 : UpdateOutcome::NotVerified;
    return report;
}
