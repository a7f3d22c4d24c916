// libFuzzer target: a unit whose every reply comes from the fuzzer's bytes. Behind the unit model (so that
// the bytes can reach deep into an update) every control transfer may be answered as the model answers it,
// cut short, replaced by fuzzer bytes, stalled or never answered, and the descriptors the bus lists may be
// replaced too; through the vendor driver, the identity readers and a whole update of the upgrade logic on a
// driven clock. It must end without a crash, within the bounds, and never verify an update whose image A was
// not sent whole.
#include "hwl2/Timing.h"
#include "platform/MainThread.h"
#include "platform/usb/SimulatedUnit.h"
#include "platform/usb/VendorDriver.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateWorkflow.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace Platform;

// The fuzzer's bytes, shared by the main thread and the update worker (one at a time, but guarded).
class Script {
public:
    Script(const uint8_t* data, size_t size) : fdp_(data, size) {}
    // Each draw takes bytes from the fuzzer input under the lock, so the main thread and the
    // update worker never interleave inside the FuzzedDataProvider; once the input is used up, the
    // provider returns lo.
    template <typename T> T number(T lo, T hi) {
        std::lock_guard guard(lock_);
        return fdp_.ConsumeIntegralInRange<T>(lo, hi);
    }
    // The length is drawn first, in 0..max, and then that many bytes; fewer come back when the
    // input runs out.
    std::vector<uint8_t> bytes(size_t max) {
        std::lock_guard guard(lock_);
        return fdp_.ConsumeBytes<uint8_t>(fdp_.ConsumeIntegralInRange<size_t>(0, max));
    }

private:
    std::mutex lock_;
    FuzzedDataProvider fdp_;
};

// A bus with one unit on it; everything happens inside the calls that cause it.
class FuzzHost final : public UsbHost, public std::enable_shared_from_this<FuzzHost> {
public:
    FuzzHost(Script& script, std::shared_ptr<SimulatedUnit> unit) : script_(script), unit_(std::move(unit)) {
        attach();
    }

    // While detached the bus lists nothing. Each descriptor is replaced with odds of one in
    // sixteen per call, and record_ keeps the unit's real descriptors, so every listing starts
    // again from them.
    std::vector<UsbDeviceRecord> devices() override {
        std::lock_guard guard(lock_);
        if (!attached_) return {};
        UsbDeviceRecord r = record_;
        if (script_.number<int>(0, 15) == 0) r.deviceDescriptor = script_.bytes(24);
        if (script_.number<int>(0, 15) == 0) r.configDescriptor = script_.bytes(64);
        return {r};
    }

    std::shared_ptr<UsbDeviceHandle> open(uint64_t id, UsbStatus* why) override;
    void setHotplugHandler(Hotplug handler) override {
        std::lock_guard guard(lock_);
        hotplug_ = std::move(handler);
    }

    // Every transfer is recorded for the image-A check, answered by the unit model, and then
    // changed by one draw in 0..11: 0 truncates to at most 8 bytes, 1 replaces the data with up to
    // wLength bytes, 2 stalls, and 3 times out one time in eight. Draws 4..11 leave the reply
    // alone, so at least two thirds pass unchanged.
    uint64_t submit(uint64_t attachment, const UsbSetup& setup, std::vector<uint8_t> out,
                    UsbDeviceHandle::Completion done) {
        // A handle from an earlier attachment gets NoDevice at once and transfer id 0.
        if (!isCurrent(attachment)) {
            done(UsbStatus::NoDevice, {});
            return 0;
        }
        // The download is noted before the unit sees the request, so the record holds what the
        // host sent even when the reply is later replaced or stalled.
        noteDownload(setup, out);
        SimulatedUnit::Reply reply = unit_->control(setup, out);
        switch (script_.number<int>(0, 11)) {
        case 0: // cut short
            reply.data.resize(std::min<size_t>(reply.data.size(), script_.number<size_t>(0, 8)));
            break;
        case 1: // replaced
            reply.data = script_.bytes(setup.wLength);
            break;
        case 2:
            reply.status = UsbStatus::Stall;
            break;
        case 3:
            if (script_.number<int>(0, 7) == 0) reply.status = UsbStatus::TimedOut;
            break;
        default: // as the unit answered
            break;
        }
        // The clamp runs after the change, so neither the unit's own reply nor a replacement hands
        // back more than the setup asked for.
        if (reply.data.size() > setup.wLength) reply.data.resize(setup.wLength);
        // An unanswered transfer is parked under a fresh nonzero id until cancel or a bus change
        // completes it; answered transfers return 0.
        if (reply.neverAnswered()) {
            std::lock_guard guard(lock_);
            const uint64_t id = nextTransfer_++;
            pending_[id] = std::move(done);
            return id;
        }
        // The completion runs before any bus change that the reply carries, so the caller gets its
        // answer while the attachment is still current.
        done(reply.status, reply.data);
        if (reply.change) apply(*reply.change);
        return 0;
    }
    // The completion is moved out under the lock and called after the lock is released, because it
    // may submit again and lock_ is not recursive.
    void cancel(uint64_t transfer) {
        UsbDeviceHandle::Completion done;
        {
            std::lock_guard guard(lock_);
            const auto it = pending_.find(transfer);
            if (it == pending_.end()) return;
            done = std::move(it->second);
            pending_.erase(it);
        }
        done(UsbStatus::Cancelled, {});
    }
    bool reset(uint64_t attachment) {
        if (!isCurrent(attachment)) return false;
        if (auto change = unit_->busReset()) apply(*change);
        return true;
    }

    // What the host sent by DFU_DNLOAD since the last block 0, and whether the terminating request followed.
    std::vector<uint8_t> downloaded;
    bool terminated = false;

private:
    bool isCurrent(uint64_t attachment) {
        std::lock_guard guard(lock_);
        return attached_ && attachment == record_.id;
    }
    // Block number 0 in wValue starts the record over, so a restarted download is compared from
    // its own start. A zero-length request sets terminated, and any later data block clears it, so
    // only a terminator after the last block counts.
    void noteDownload(const UsbSetup& setup, const std::vector<uint8_t>& out) {
        if (setup.bmRequestType != 0x21 || setup.bRequest != 1) return;
        std::lock_guard guard(lock_);
        if (setup.wLength == 0) {
            terminated = true;
            return;
        }
        if (setup.wValue == 0) downloaded.clear();
        terminated = false;
        // Only the first wLength bytes are kept, the amount the setup says is sent.
        downloaded.insert(downloaded.end(), out.begin(),
                          out.begin() + std::min<size_t>(out.size(), setup.wLength));
    }
    // Each attachment takes a fresh id, so handles opened on an earlier one fail isCurrent from
    // then on. The handler is copied under the lock and called outside it, because it may call
    // devices or open.
    void attach() {
        Hotplug handler;
        {
            std::lock_guard guard(lock_);
            record_.id = nextId_++;
            record_.deviceDescriptor = unit_->deviceDescriptor();
            record_.configDescriptor = unit_->configDescriptor();
            record_.serialNumber = unit_->serialNumber();
            record_.location = "fuzz-1";
            attached_ = true;
            handler = hotplug_;
        }
        if (handler) handler(true, record_);
    }
    // The host detaches first, then fails every parked transfer with NoDevice and reports the
    // removal, all outside the lock. Only a Reenumerate change whose unit agrees to reattach comes
    // back, under a new id.
    void apply(const SimulatedUnit::BusChange& change) {
        Hotplug handler;
        std::map<uint64_t, UsbDeviceHandle::Completion> orphans;
        {
            std::lock_guard guard(lock_);
            attached_ = false;
            orphans.swap(pending_);
            handler = hotplug_;
        }
        for (auto& [id, done] : orphans)
            done(UsbStatus::NoDevice, {});
        if (handler) handler(false, record_);
        if (change.kind == SimulatedUnit::BusChange::Reenumerate && unit_->reattach()) attach();
    }

    Script& script_;
    std::shared_ptr<SimulatedUnit> unit_;
    std::mutex lock_;
    bool attached_ = false;
    UsbDeviceRecord record_;
    uint64_t nextId_ = 1, nextTransfer_ = 1;
    std::map<uint64_t, UsbDeviceHandle::Completion> pending_;
    Hotplug hotplug_;
};

class FuzzHandle final : public UsbDeviceHandle {
public:
    FuzzHandle(std::shared_ptr<FuzzHost> host, uint64_t attachment)
        : host_(std::move(host)), id_(attachment) {}
    uint64_t submitControl(const UsbSetup& setup, std::vector<uint8_t> outData, Completion done) override {
        return host_->submit(id_, setup, std::move(outData), std::move(done));
    }
    void cancel(uint64_t transfer) override { host_->cancel(transfer); }
    bool reset() override { return host_->reset(id_); }

private:
    std::shared_ptr<FuzzHost> host_;
    uint64_t id_;
};

std::shared_ptr<UsbDeviceHandle> FuzzHost::open(uint64_t id, UsbStatus* why) {
    if (!isCurrent(id)) {
        if (why) *why = UsbStatus::NoDevice;
        return nullptr;
    }
    // shared_from_this needs the host to be owned by a shared_ptr, as the fuzz entry point creates
    // it; the handle keeps the host alive.
    return std::make_shared<FuzzHandle>(shared_from_this(), id);
}

// Only the sleep hook advances this clock, so waits cost no real time. It is never reset between
// inputs, which is why the bound below measures from begin.
std::atomic<int64_t> drivenClock{0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    SimulatedUnit::Options o;
    // The unit's options are drawn first, so inputs that share a prefix describe the same unit.
    o.dfuMode = script.number<int>(0, 1);
    o.startInError = script.number<int>(0, 7) == 0;
    o.manifestationTolerant = script.number<int>(0, 1);
    o.willDetach = script.number<int>(0, 1);
    o.alternateSettings = script.number<uint8_t>(1, 4);
    // One time in four the transfer size is any 16-bit value, 0 included; otherwise it is 4096.
    o.transferSize = script.number<int>(0, 3) == 0 ? script.number<uint16_t>(0, 0xFFFF) : 4096;
    o.detachTimeout = script.number<uint16_t>(0, 0xFFFF);
    o.revision = script.number<uint16_t>(0x0010, 0x001A);
    o.vendorValue = script.number<uint16_t>(0, 7);
    // With every delay zero, the unit needs no driven time of its own to detach, manifest or
    // answer a poll.
    o.selfDetachMs = o.manifestTimeMs = o.pollTimeoutMs = 0;
    auto unit = std::make_shared<SimulatedUnit>(o);
    unit->setClock([] { return drivenClock.load(); });

    HWL2::Timing t;
    // With 1 ms timeouts, each wait expires after a single driven step.
    t.requestTimeoutMs = 1;
    t.joinTimeoutMs = 1;
    t.sleep = [](uint32_t ms) { drivenClock += ms; };
    HWL2::setTiming(t);
    const int64_t begin = drivenClock;

    auto host = std::make_shared<FuzzHost>(script, unit);
    VendorDriver::install(VendorDriver::create(host));
    bool verified = false;
    {
        UpdateWorkflow workflow;
        if (workflow.inspect().updateNeeded) {
            workflow.start(UpdateWorkflow::Start::Switch, {});
            // This is twenty seconds of real time, while the worker only sleeps in driven time, so
            // running past it means a hang.
            if (!workflow.waitFor(std::chrono::seconds(20))) {
                std::fprintf(stderr, "the update worker hangs\n");
                std::abort();
            }
            // A missing report counts as not verified.
            verified = workflow.lastReport().value_or(UpdateReport{}).outcome == UpdateOutcome::Verified;
        }
    }
    // Within the designed bounds of one update (driven time).
    const int64_t took = drivenClock - begin;
    // 300000 ms is five minutes of driven time.
    if (took > 300000) {
        std::fprintf(stderr, "one update took %lld ms of driven time\n", (long long)took);
        std::abort();
    }
    if (verified) {
        const auto a = FirmwareImages::imageA();
        // The whole recorded download must equal image A byte for byte, and the zero-length
        // terminating request must have followed it.
        if (!host->terminated || host->downloaded != std::vector<uint8_t>(a.begin(), a.end())) {
            std::fprintf(stderr, "verified although image A was not sent whole\n");
            std::abort();
        }
    }
    // The driver is uninstalled and queued main-thread work is run, so that nothing posted during
    // this input is left to run during the next one.
    VendorDriver::install(nullptr);
    Platform::runMainThreadWork();
    return 0;
}
