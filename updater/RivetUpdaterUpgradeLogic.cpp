#include "updater/RivetUpdaterUpgradeLogic.h"

#include "hwl2/DeviceRegistry.h"
#include "hwl2/Timing.h"
#include "hwl2/USBDeviceFactory.h"
#include "updater/FirmwareImages.h"

#include <algorithm>
#include <boost/chrono.hpp>
#include <chrono>
#include <cstdio>

std::shared_ptr<RivetUpdaterUpgradeLogic> RivetUpdaterUpgradeLogic::create() {
    return std::shared_ptr<RivetUpdaterUpgradeLogic>(new RivetUpdaterUpgradeLogic);
}

RivetUpdaterUpgradeLogic::~RivetUpdaterUpgradeLogic() {
    // A worker holds its own reference, so none can be running here; an ended one is let go.
    if (worker_.joinable()) worker_.detach();
}

std::string RivetUpdaterUpgradeLogic::revisionText(uint16_t revision) {
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d.%d", revision >> 8, (revision >> 4) & 0xF, revision & 0xF);
    return text;
}

bool RivetUpdaterUpgradeLogic::findDevice() {
    HWL2::USBDeviceFactory factory;
    factory.setCallbacks(
        [this](const HWL2::USBDeviceOSHandle& h, const HWL2::USBDeviceFilter& f) { onDeviceFound(h, f); },
        nullptr);
    HWL2::USBDeviceFilter filter = HWL2::DeviceRegistry::targetDfuFilter();
    factory.enumerate(filter, false);
    if (!isOpen()) {
        filter.productId = uint16_t(filter.productId + 2);
        factory.enumerate(filter, false);
    }
    factory.clearDevices();
    return isOpen();
}

bool RivetUpdaterUpgradeLogic::findReturningDevice() {
    const HWL2::Timing& t = HWL2::timing();
    const uint32_t limit = t.writeSearchLimitMs - std::min(t.writeSearchLimitMs, t.afterWritePauseMs);
    const auto started = std::chrono::steady_clock::now();
    uint32_t waited = 0;
    for (int look = 1;; ++look) {
        if (findDevice()) return true;
        // Bounded by the waits made and by the clock, as enumerations take their own time.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (look >= 2 && (waited >= limit || elapsed >= std::chrono::milliseconds(limit))) return false;
        const uint32_t pause = look == 1 ? t.reappearPauseMs : t.searchRetryMs;
        HWL2::sleepFor(pause);
        waited += pause;
    }
}

void RivetUpdaterUpgradeLogic::onDeviceFound(const HWL2::USBDeviceOSHandle& handle,
                                             const HWL2::USBDeviceFilter&) {
    bool probed;
    {
        HWL2::DFUDevice probe;
        probed = probe.openForUpdate(handle) &&
                 (wantedSerial_.empty() || probe.info().serialNumber == wantedSerial_);
    }
    if (probed) openForUpdate(handle);
}

void RivetUpdaterUpgradeLogic::getDeviceInfo(HWL2::USBDeviceInfo& info, std::string& installed,
                                             std::string& carried, bool& updateNeeded) {
    using FirmwareImages::kCarriedRevision;
    using FirmwareImages::kCarriedSecondaryRevision;
    carried = revisionText(kCarriedRevision);
    if (!isOpen()) {
        info.revision = 0;
        updateNeeded = false;
        return;
    }
    info = this->info();
    installed = revisionText(info.revision);
    uint32_t v = 0;
    if (!readVendorValue(1, v)) v = 0;
    if (info.revision == kCarriedRevision && v != kCarriedSecondaryRevision) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " / %x", unsigned(kCarriedSecondaryRevision));
        carried += suffix;
        std::snprintf(suffix, sizeof suffix, " / %x", unsigned(v));
        installed += suffix;
    }
    writeImageB_ = v < kCarriedSecondaryRevision;
    updateNeeded = info.revision < kCarriedRevision ||
                   (info.revision == kCarriedRevision && v < kCarriedSecondaryRevision);
}

bool RivetUpdaterUpgradeLogic::startUpdate(const std::shared_ptr<UpdateResultCell>& result) {
    if (!isOpen() || mode() != 2) {
        result->store(-1);
        return false;
    }
    result->store(0);
    // The worker shares ownership of this object and of the cell: neither goes away under it.
    ++workersRunning_;
    boost::thread next([self = shared_from_this(), result]() mutable {
        // Counted until the body ends, also when a stop request ends it early.
        struct Counted {
            ~Counted() { --workersRunning_; }
        } counted;
        // The references end with the body, not with the thread's record, which this object itself holds.
        const auto keep = std::move(self);
        const auto cell = std::move(result);
        const int32_t written =
            keep->writeFirmware(FirmwareImages::imageA(), FirmwareImages::imageB(), keep->writeImageB_);
        cell->store(written);
    });
    if (worker_.joinable()) worker_.detach();
    worker_ = std::move(next);
    return true;
}

std::atomic<int> RivetUpdaterUpgradeLogic::workersRunning_{0};

int RivetUpdaterUpgradeLogic::workersRunning() {
    return workersRunning_.load();
}

bool RivetUpdaterUpgradeLogic::isUpdateRunning() {
    if (!worker_.joinable()) return false;
    return !worker_.try_join_for(boost::chrono::milliseconds(HWL2::timing().joinTimeoutMs));
}

void RivetUpdaterUpgradeLogic::stopUpdate() {
    if (!worker_.joinable()) return;
    if (!worker_.try_join_for(boost::chrono::milliseconds(HWL2::timing().joinTimeoutMs))) worker_.interrupt();
}

void RivetUpdaterUpgradeLogic::pauseAfterWrite() {
    // An interruption point: a stop request ends the worker here, without a result.
    boost::this_thread::interruption_point();
    if (HWL2::timing().sleep) {
        HWL2::timing().sleep(HWL2::timing().afterWritePauseMs);
        boost::this_thread::interruption_point();
    } else {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(HWL2::timing().afterWritePauseMs));
    }
}
