#pragma once
// An in-process bus of simulated units. Transfers reach the unit models after the bus latency; the bus
// carries out the changes units ask for (leaving, coming back as a new attachment after the
// re-enumeration time) and reports them as hotplug events. With zero delays everything happens inside
// the calls that cause it, on the calling thread; otherwise on the bus's own thread.
#include "platform/usb/SimulatedUnit.h"
#include "platform/usb/UsbHost.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

class SimulatedUsbHost final : public UsbHost, public std::enable_shared_from_this<SimulatedUsbHost> {
public:
    struct Timing {
        uint32_t controlLatencyUs = 0;
        uint32_t reenumerationMs = 0;
    };

    static std::shared_ptr<SimulatedUsbHost> create();
    static std::shared_ptr<SimulatedUsbHost> create(Timing timing);
    ~SimulatedUsbHost() override;

    // Plugs a unit in; answers its attachment id. It hangs on the given hub port ("1-<port>"), or on the
    // next free one (0); it keeps its port when it leaves and comes back.
    uint64_t plug(std::shared_ptr<SimulatedUnit> unit, int port = 0);
    // The port a unit hangs on; 0 for a unit never plugged in.
    int portOf(const std::shared_ptr<SimulatedUnit>& unit) const;
    // Pulls a unit out: its outstanding transfers end with NoDevice.
    void unplug(const std::shared_ptr<SimulatedUnit>& unit);
    bool isAttached(const std::shared_ptr<SimulatedUnit>& unit) const;
    // Another program holds the unit's interface, as a claim of its own does on a real bus: the next
    // `refusals` requests to the interface (every one while negative) end Busy at once and reach nothing.
    // Requests to the device itself and bus resets still go through.
    void holdElsewhere(const std::shared_ptr<SimulatedUnit>& unit, int refusals);
    // Waits until no delayed work is left (at most the given time); false when some is.
    bool settle(int timeoutMs = 5000);
    // Device handles not yet let go of, and transfers not yet ended.
    int openHandles() const { return *openHandles_; }
    size_t pendingTransfers() const;

    std::vector<UsbDeviceRecord> devices() override;
    std::shared_ptr<UsbDeviceHandle> open(uint64_t id, UsbStatus* why) override;
    void setHotplugHandler(Hotplug handler) override;

private:
    // Takes a transfer out of the table: its completion, or an empty one when it has already ended.
    UsbDeviceHandle::Completion takeTransfer(uint64_t transfer);
    class Handle;
    struct Attachment {
        std::shared_ptr<SimulatedUnit> unit;
        UsbDeviceRecord record;
    };
    struct Transfer {
        uint64_t attachment = 0;
        UsbSetup setup;
        std::vector<uint8_t> out;
        UsbDeviceHandle::Completion done;
    };

    explicit SimulatedUsbHost(Timing timing);
    void later(uint32_t delayUs, std::function<void()> work);
    uint64_t submit(uint64_t attachment, const UsbSetup& setup, std::vector<uint8_t> out,
                    UsbDeviceHandle::Completion done);
    void deliver(uint64_t transfer);
    void cancel(uint64_t transfer);
    bool reset(uint64_t attachment);
    void apply(const std::shared_ptr<SimulatedUnit>& unit, SimulatedUnit::BusChange change);
    void attach(const std::shared_ptr<SimulatedUnit>& unit);
    void detach(uint64_t attachment);
    void notify(bool arrived, const UsbDeviceRecord& record);

    Timing timing_;
    mutable std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Attachment> attached_;
    std::map<uint64_t, Transfer> transfers_;
    std::map<const SimulatedUnit*, int> ports_;
    std::map<const SimulatedUnit*, int> heldElsewhere_; // refusals left; negative: for ever
    int nextPort_ = 1;
    Hotplug hotplug_;
    std::shared_ptr<std::atomic<int>> openHandles_ = std::make_shared<std::atomic<int>>(0);

    // Shared with the scheduler's thread, which may outlive the host by the task it is running.
    struct Scheduler {
        std::mutex lock;
        std::condition_variable wake;
        std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> queue;
        int running = 0;
        bool stopping = false;
    };
    static void runScheduler(std::shared_ptr<Scheduler> s);
    std::shared_ptr<Scheduler> scheduler_ = std::make_shared<Scheduler>();
    std::thread schedulerThread_;
};

} // namespace Platform
