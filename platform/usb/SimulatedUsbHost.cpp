/*
 * Simulates a USB bus inside the process. Plugged units become attachments in attached_, and
 * control transfers wait in transfers_ until a scheduled deliver() hands them to the unit model.
 * Bus changes a unit asks for turn into unplug and re-attach steps, which surface as hotplug
 * notices. Delayed work goes through later(): a zero delay runs inline, and any other delay is
 * queued for one scheduler thread ordered by due time. Queued tasks hold the host only weakly, so
 * they never keep it alive and do nothing once it is gone.
 */
#include "platform/usb/SimulatedUsbHost.h"

#include <algorithm>
#include <chrono>

namespace Platform {

// A device handle bound to one attachment id. It forwards each call to the host and counts itself
// in the host's open-handle counter for as long as it lives; holding the host shared keeps the
// host alive while any handle is open.
class SimulatedUsbHost::Handle final : public UsbDeviceHandle {
public:
    Handle(std::shared_ptr<SimulatedUsbHost> host, uint64_t attachment)
        : host_(std::move(host)), attachment_(attachment), count_(host_->openHandles_) {
        ++*count_;
    }
    ~Handle() override { --*count_; }
    uint64_t submitControl(const UsbSetup& setup, std::vector<uint8_t> outData, Completion done) override {
        return host_->submit(attachment_, setup, std::move(outData), std::move(done));
    }
    void cancel(uint64_t transfer) override { host_->cancel(transfer); }
    bool reset() override { return host_->reset(attachment_); }

private:
    std::shared_ptr<SimulatedUsbHost> host_;
    uint64_t attachment_;
    std::shared_ptr<std::atomic<int>> count_;
};

std::shared_ptr<SimulatedUsbHost> SimulatedUsbHost::create() {
    return create(Timing{});
}

std::shared_ptr<SimulatedUsbHost> SimulatedUsbHost::create(Timing timing) {
    return std::shared_ptr<SimulatedUsbHost>(new SimulatedUsbHost(timing));
}

// The thread gets its own reference to the scheduler state, so that state outlives the host while
// a task is still running on it.
SimulatedUsbHost::SimulatedUsbHost(Timing timing) : timing_(timing) {
    schedulerThread_ = std::thread(runScheduler, scheduler_);
}

SimulatedUsbHost::~SimulatedUsbHost() {
    {
        std::lock_guard guard(scheduler_->lock);
        scheduler_->stopping = true;
        // Queued tasks are dropped without running; a task already running finishes on its own.
        scheduler_->queue.clear();
    }
    scheduler_->wake.notify_all();
    // The last owner may let go from inside a delayed task, on the scheduler's own thread.
    if (schedulerThread_.get_id() == std::this_thread::get_id())
        schedulerThread_.detach();
    else
        schedulerThread_.join();
}

void SimulatedUsbHost::later(uint32_t delayUs, std::function<void()> work) {
    // A zero delay runs the work on the calling thread before returning, which keeps a zero-timing
    // bus fully synchronous.
    if (delayUs == 0) {
        work();
        return;
    }
    {
        std::lock_guard guard(scheduler_->lock);
        // Tasks with equal due times run in the order they were queued, since a multimap keeps
        // equal keys in insertion order.
        scheduler_->queue.emplace(std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs),
                                  std::move(work));
    }
    scheduler_->wake.notify_all();
}

// Runs one due task at a time with the lock released, so the task can queue more work. running
// counts the task in progress, so settle() does not report idle between taking it off the queue
// and finishing it.
void SimulatedUsbHost::runScheduler(std::shared_ptr<Scheduler> s) {
    std::unique_lock guard(s->lock);
    while (!s->stopping) {
        if (s->queue.empty()) {
            s->wake.wait(guard);
            continue;
        }
        const auto due = s->queue.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            s->wake.wait_until(guard, due);
            continue;
        }
        auto work = std::move(s->queue.begin()->second);
        s->queue.erase(s->queue.begin());
        ++s->running;
        guard.unlock();
        work();
        // Clearing the task before locking again releases what it captured while the scheduler
        // lock is free.
        work = nullptr;
        guard.lock();
        --s->running;
        s->wake.notify_all();
    }
}

// Returns the predicate's value, so false after timeoutMs while work is still queued or running; a
// host with zero delays never queues anything.
bool SimulatedUsbHost::settle(int timeoutMs) {
    std::unique_lock guard(scheduler_->lock);
    return scheduler_->wake.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return scheduler_->queue.empty() && scheduler_->running == 0; });
}

uint64_t SimulatedUsbHost::plug(std::shared_ptr<SimulatedUnit> unit, int port) {
    {
        std::lock_guard guard(lock_);
        // Example: plugging at port 5 sets the next automatic port to 6, and an automatic plug
        // then takes 6 and moves it to 7. Explicit ports may repeat, and a later plug of the same
        // unit overwrites its port.
        if (port <= 0) port = nextPort_;
        ports_[unit.get()] = port;
        nextPort_ = std::max(nextPort_, port + 1);
    }
    // attach() may run the hotplug handler inline, so it is called without lock_. The id is then
    // looked up afresh and is 0 if the unit is no longer attached by then.
    attach(unit);
    std::lock_guard guard(lock_);
    for (const auto& [id, a] : attached_)
        if (a.unit == unit) return id;
    return 0;
}

void SimulatedUsbHost::unplug(const std::shared_ptr<SimulatedUnit>& unit) {
    uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        for (const auto& [aid, a] : attached_)
            if (a.unit == unit) id = aid;
    }
    // A unit that is not attached leaves nothing to do.
    if (id) detach(id);
}

int SimulatedUsbHost::portOf(const std::shared_ptr<SimulatedUnit>& unit) const {
    std::lock_guard guard(lock_);
    const auto it = ports_.find(unit.get());
    return it == ports_.end() ? 0 : it->second;
}

size_t SimulatedUsbHost::pendingTransfers() const {
    std::lock_guard guard(lock_);
    return transfers_.size();
}

bool SimulatedUsbHost::isAttached(const std::shared_ptr<SimulatedUnit>& unit) const {
    std::lock_guard guard(lock_);
    for (const auto& [id, a] : attached_)
        if (a.unit == unit) return true;
    return false;
}

// Each attach takes a fresh id from nextId_, so a unit that comes back is a new attachment.
void SimulatedUsbHost::attach(const std::shared_ptr<SimulatedUnit>& unit) {
    UsbDeviceRecord record;
    {
        std::lock_guard guard(lock_);
        record.id = nextId_++;
        record.deviceDescriptor = unit->deviceDescriptor();
        record.configDescriptor = unit->configDescriptor();
        record.serialNumber = unit->serialNumber();
        // A port of its own, the same after every re-enumeration, as on a real hub.
        const auto port = ports_.find(unit.get());
        record.location = "1-" + std::to_string(port == ports_.end() ? 0 : port->second);
        record.busNumber = 1;
        // Keeps addresses in 1..127: id 1 gives 2, id 127 gives 1.
        record.deviceAddress = int(record.id % 127) + 1;
        attached_[record.id] = Attachment{unit, record};
    }
    // A unit slow to come back is on the bus only once its return delay has passed.
    if (const uint32_t wait = unit->msUntilPresent()) {
        std::weak_ptr<SimulatedUsbHost> weak = shared_from_this();
        later(wait * 1000, [weak, record] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->lock_);
                if (!self->attached_.count(record.id)) return; // gone again before it was seen
            }
            self->notify(true, record);
        });
        return;
    }
    notify(true, record);
}

// Outstanding transfers of the attachment are taken out under the lock and completed with NoDevice
// after it, before the departure notice.
void SimulatedUsbHost::detach(uint64_t attachment) {
    UsbDeviceRecord record;
    std::vector<Transfer> orphans;
    {
        std::lock_guard guard(lock_);
        const auto it = attached_.find(attachment);
        if (it == attached_.end()) return;
        record = it->second.record;
        attached_.erase(it);
        for (auto t = transfers_.begin(); t != transfers_.end();) {
            if (t->second.attachment == attachment) {
                orphans.push_back(std::move(t->second));
                t = transfers_.erase(t);
            } else {
                ++t;
            }
        }
    }
    for (auto& t : orphans)
        t.done(UsbStatus::NoDevice, {});
    notify(false, record);
}

void SimulatedUsbHost::notify(bool arrived, const UsbDeviceRecord& record) {
    // The handler is copied under lock_ and called outside it, so it may call back into the host
    // without blocking on that lock.
    Hotplug handler;
    {
        std::lock_guard guard(lock_);
        handler = hotplug_;
    }
    if (handler) handler(arrived, record);
}

void SimulatedUsbHost::setHotplugHandler(Hotplug handler) {
    std::lock_guard guard(lock_);
    hotplug_ = std::move(handler);
}

std::vector<UsbDeviceRecord> SimulatedUsbHost::devices() {
    std::lock_guard guard(lock_);
    std::vector<UsbDeviceRecord> out;
    for (const auto& [id, a] : attached_)
        if (a.unit->present()) out.push_back(a.record);
    return out;
}

std::shared_ptr<UsbDeviceHandle> SimulatedUsbHost::open(uint64_t id, UsbStatus* why) {
    std::lock_guard guard(lock_);
    const auto it = attached_.find(id);
    // A unit that is attached but not present cannot be opened, matching devices(), which leaves
    // it out.
    if (it == attached_.end() || !it->second.unit->present()) {
        if (why) *why = UsbStatus::NoDevice;
        return nullptr;
    }
    return std::make_shared<Handle>(shared_from_this(), id);
}

uint64_t SimulatedUsbHost::submit(uint64_t attachment, const UsbSetup& setup, std::vector<uint8_t> out,
                                  UsbDeviceHandle::Completion done) {
    uint64_t id = 0;
    bool refused = false;
    {
        std::lock_guard guard(lock_);
        const auto a = attached_.find(attachment);
        const auto held =
            a == attached_.end() ? heldElsewhere_.end() : heldElsewhere_.find(a->second.unit.get());
        // Requests whose recipient bits name an interface are refused while refusals remain. With
        // 2 they go 2, 1, 0 and the third request passes; a negative count is never decremented
        // and refuses every time.
        if (held != heldElsewhere_.end() && held->second != 0 && (setup.bmRequestType & 0x1F) == 1) {
            refused = true;
            if (held->second > 0) --held->second;
        } else if (a != attached_.end()) {
            // Transfer ids come from the same counter as attachment ids, so no two ids of either
            // kind are equal.
            id = nextId_++;
            transfers_[id] = Transfer{attachment, setup, std::move(out), std::move(done)};
        }
    }
    if (refused) {
        done(UsbStatus::Busy, {});
        return 0;
    }
    if (id == 0) {
        done(UsbStatus::NoDevice, {}); // gone already: the transfer fails at once
        return 0;
    }
    std::weak_ptr<SimulatedUsbHost> weak = shared_from_this();
    later(timing_.controlLatencyUs, [weak, id] {
        if (auto self = weak.lock()) self->deliver(id);
    });
    return id;
}

void SimulatedUsbHost::deliver(uint64_t transfer) {
    std::shared_ptr<SimulatedUnit> unit;
    UsbSetup setup;
    std::vector<uint8_t> out;
    {
        std::lock_guard guard(lock_);
        const auto it = transfers_.find(transfer);
        if (it == transfers_.end()) return; // cancelled, or the unit left
        const auto a = attached_.find(it->second.attachment);
        if (a == attached_.end()) return;
        unit = a->second.unit;
        setup = it->second.setup;
        // The request is copied out so the unit model runs without lock_.
        out = it->second.out;
    }
    SimulatedUnit::Reply reply = unit->control(setup, out);
    if (reply.neverAnswered()) {
        // Stays outstanding until cancelled or the unit leaves, which it may be about to do.
        if (reply.change) apply(unit, *reply.change);
        return;
    }
    // Taken again because cancel or detach may have ended the transfer while the unit answered.
    // Such a transfer gets no completion, and its reply's change is not carried out.
    UsbDeviceHandle::Completion done = takeTransfer(transfer);
    if (!done) return;
    // The completion runs before the change, so with zero delays the caller sees the reply before
    // any departure.
    done(reply.status, reply.data);
    if (reply.change) apply(unit, *reply.change);
}

UsbDeviceHandle::Completion SimulatedUsbHost::takeTransfer(uint64_t transfer) {
    std::lock_guard guard(lock_);
    const auto it = transfers_.find(transfer);
    if (it == transfers_.end()) return {};
    UsbDeviceHandle::Completion done = std::move(it->second.done);
    transfers_.erase(it);
    return done;
}

void SimulatedUsbHost::cancel(uint64_t transfer) {
    // Whichever of deliver, cancel or detach takes the transfer first ends it; cancel on an ended
    // transfer does nothing.
    if (UsbDeviceHandle::Completion done = takeTransfer(transfer)) done(UsbStatus::Cancelled, {});
}

void SimulatedUsbHost::holdElsewhere(const std::shared_ptr<SimulatedUnit>& unit, int refusals) {
    std::lock_guard guard(lock_);
    heldElsewhere_[unit.get()] = refusals;
}

bool SimulatedUsbHost::reset(uint64_t attachment) {
    std::shared_ptr<SimulatedUnit> unit;
    {
        std::lock_guard guard(lock_);
        const auto it = attached_.find(attachment);
        if (it == attached_.end()) return false;
        unit = it->second.unit;
    }
    // False only when the attachment is gone; the unit's reset answer may ask for a bus change.
    if (auto change = unit->busReset()) apply(unit, *change);
    return true;
}

void SimulatedUsbHost::apply(const std::shared_ptr<SimulatedUnit>& unit, SimulatedUnit::BusChange change) {
    std::weak_ptr<SimulatedUsbHost> weak = shared_from_this();
    // Example: afterMs 10 and reenumerationMs 50 unplug the unit about 10 ms from now and attach
    // it again, under a new id, about 50 ms later. That happens only if reattach() agrees, and not
    // at all for Leave.
    later(change.afterMs * 1000, [weak, unit, change] {
        auto self = weak.lock();
        if (!self) return;
        self->unplug(unit);
        if (change.kind == SimulatedUnit::BusChange::Leave) return;
        self->later(self->timing_.reenumerationMs * 1000, [weak, unit] {
            auto host = weak.lock();
            if (host && unit->reattach()) host->attach(unit);
        });
    });
}

} // namespace Platform
