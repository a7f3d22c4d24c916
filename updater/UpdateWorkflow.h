#pragma once
// The one update workflow of the program, for the window and the command line alike: switch the unit to
// update mode, write, wait for it to come back and verify it, all on a worker thread that reports its phase,
// its progress and a typed outcome to an observer. Finding the unit and reading it beforehand are quick and
// run on the calling thread. The device operations are the upgrade logic's, which the workflow holds.
#include "updater/RivetUpdaterUpgradeLogic.h"
#include "updater/UpdateOutcome.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Called on the worker thread; any member may be empty. finished comes last, exactly once per start.
struct UpdateObserver {
    std::function<void(UpdatePhase)> phase;
    std::function<void(uint32_t bytesDone, uint32_t bytesTotal)> progress;
    std::function<void(const UpdateReport&)> finished;
    // The write failed: what follows is the unit's restart and the designed pause, then the outcome. Told
    // once, as the restart begins, so that nobody is shown a hopeful wait before the failure.
    std::function<void()> writeFailed;
};

class UpdateWorkflow {
public:
    enum class Start {
        Switch, // UPDATE: a unit in application mode is switched (one already in update mode is taken)
        Retry,  // RETRY: a unit the user power-cycled into update mode, else found again and switched
    };

    explicit UpdateWorkflow(
        std::shared_ptr<RivetUpdaterUpgradeLogic> logic = RivetUpdaterUpgradeLogic::create());
    // A running worker goes on alone: it holds its own references.
    ~UpdateWorkflow();
    UpdateWorkflow(const UpdateWorkflow&) = delete;
    UpdateWorkflow& operator=(const UpdateWorkflow&) = delete;

    // Calling thread, no worker running. Looks for the unit once and reads it.
    UnitReading inspect();
    // The open unit read again without a search (only the carried revision when none is open).
    UnitReading read();
    // Calling thread: another unit to work on (the window's choice among several). The open unit is
    // closed; the next search takes the unit chosen. False, and nothing changes, while a worker runs.
    bool choose(RivetUpdaterUpgradeLogic::UnitChoice choice);

    // Calling thread: the report of a run that would end UnitBusy, when another process holds the unit's
    // lock now (asked for and let go at once, nothing sent to the unit); none when it is free or no lock is
    // set. Lets a second updater say busy before it says anything else of the unit.
    std::optional<UpdateReport> busyNow(const UnitReading& unit) const;

    // Starts the worker; false when one still runs.
    bool start(Start how, UpdateObserver observer);
    // Any thread, never blocks: true from start until the observer has been told the outcome.
    bool running() const;
    // Any thread: waits up to the limit for the worker to end; true when it has.
    bool waitFor(std::chrono::milliseconds limit) const;
    // The last outcome, once a worker has ended.
    std::optional<UpdateReport> lastReport() const;
    // Asks a running worker to stop; it does so only at the final pause of the write, where the unit is
    // written and restarting.
    void stop();

    // Asked by start before anything else: null refuses the start (the program is ending); what it returns
    // is held until the worker counts as running, so that whoever decides on the program's end while it is
    // held sees either no update or a running one.
    void setStartGate(std::function<std::shared_ptr<void>()> gate) { startGate_ = std::move(gate); }
    // Runs on the worker when the unit did not switch (the simulated unit is power-cycled here).
    void setSwitchRefusedHook(std::function<void()> hook) { switchRefused_ = std::move(hook); }
    // Made on the worker as it starts and let go as it ends: whatever must be held while a unit is
    // written (the system's sleep and shutdown lock).
    void setWriteGuard(std::function<std::shared_ptr<void>()> guard) { writeGuard_ = std::move(guard); }
    // Asked on the worker before anything is sent to the unit, with the unit as last read: the sole use of
    // that unit among the processes that ask the same (held until the verdict), or null when another one
    // has it; the run then ends UnitBusy without touching the unit. Once it has the lock the run finds and
    // reads the unit again and decides from that reading (a unit written meanwhile ends UpToDate). A lock
    // that cannot be had for another reason is no lock: the run goes on, with why in `unlocked`, which its
    // support log keeps.
    using UnitLock = std::function<std::shared_ptr<void>(const UnitReading& unit, std::string& unlocked)>;
    void setUnitLock(UnitLock lock) { unitLock_ = std::move(lock); }
    // Asked on the worker when a run ends UnitBusy: which program holds the unit, where the system can
    // tell (empty where it cannot).
    using HolderProbe = std::function<std::string(const UnitReading& unit)>;
    void setHolderProbe(HolderProbe probe) { holderProbe_ = std::move(probe); }
    // Asked on the worker, with the unit as read under its lock (as last read before, with found false, when
    // it is not found again), for a second observer of each run that may go to the unit (the update
    // history); it hears everything first.
    using Journal = std::function<UpdateObserver(const UnitReading& before)>;
    void setJournal(Journal journal) { journal_ = std::move(journal); }

    RivetUpdaterUpgradeLogic& logic() { return *logic_; }
    // Workers of any workflow whose bodies have not ended: the process must not take down the USB layer
    // under them.
    static int workersRunning();

private:
    struct Shared {
        mutable std::mutex lock;
        mutable std::condition_variable ended;
        bool running = false;
        std::optional<UpdateReport> last;
    };
    static UpdateReport run(RivetUpdaterUpgradeLogic& logic, Start how, const UnitReading& before,
                            const UpdateObserver& observer, const std::function<void()>& switchRefused,
                            UpdatePhase& phase);

    std::shared_ptr<RivetUpdaterUpgradeLogic> logic_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    boost::thread worker_;
    std::function<void()> switchRefused_;
    std::function<std::shared_ptr<void>()> startGate_;
    std::function<std::shared_ptr<void>()> writeGuard_;
    Journal journal_;
    UnitLock unitLock_;
    HolderProbe holderProbe_;
    UnitReading lastFound_;
    static std::atomic<int> workersRunning_;
};
