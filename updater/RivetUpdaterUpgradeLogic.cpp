#include "updater/RivetUpdaterUpgradeLogic.h"

#include "hwl2/DeviceRegistry.h"
#include "hwl2/Timing.h"
#include "hwl2/Trace.h"
#include "hwl2/USBDeviceFactory.h"
#include "updater/FirmwareImages.h"

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>

std::shared_ptr<RivetUpdaterUpgradeLogic> RivetUpdaterUpgradeLogic::create() {
    return std::shared_ptr<RivetUpdaterUpgradeLogic>(new RivetUpdaterUpgradeLogic);
}

bool RivetUpdaterUpgradeLogic::readSecondary(uint32_t& value) {
    return isOpen() && !inUpdateMode() && readVendorValue(1, value);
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
        filter.productId = uint16_t(filter.productId + HWL2::DeviceRegistry::kUpdateModeProductIdOffset);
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
    returning_ = true;
    struct Returning {
        bool& flag;
        ~Returning() { flag = false; }
    } returning{returning_};
    const auto took = [&] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
    };
    for (int look = 1;; ++look) {
        if (findDevice()) {
            HWL2::detail("the unit is back after %d search(es), %lld ms after the pause that ends the write",
                         look, took());
            return true;
        }
        // Bounded by the waits made and by the clock, as enumerations take their own time.
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (look >= 2 && (waited >= limit || elapsed >= std::chrono::milliseconds(limit))) {
            HWL2::trace(2, "update",
                        "the unit is not back after %d search(es), %lld ms after the pause that ends "
                        "the write\n",
                        look, took());
            return false;
        }
        const uint32_t pause = look == 1 ? t.reappearPauseMs : t.searchRetryMs;
        HWL2::sleepFor(pause);
        waited += pause;
    }
}

void RivetUpdaterUpgradeLogic::setChoice(UnitChoice choice) {
    choice_ = std::move(choice);
}

void RivetUpdaterUpgradeLogic::hold(UnitChoice unit) {
    held_ = std::move(unit);
}

bool RivetUpdaterUpgradeLogic::admits(const HWL2::USBDeviceInfo& unit) const {
    if (!choice_.serial.empty() && unit.serialNumber != choice_.serial) return false;
    if (!choice_.port.empty() && unit.location != choice_.port) return false;
    if (held_.empty()) return true;
    HWL2::USBDeviceInfo known;
    known.serialNumber = held_.serial;
    known.location = held_.port;
    if (HWL2::DFUDevice::sameUnit(known, unit)) return true;
    // Nothing is sent to another unit before the write, whatever port it sits on. After the write the
    // held port also admits a unit that came back there with another serial number: the verdict then
    // says what answered, where a search by serial alone would only say that nothing did.
    return returning_ && !held_.port.empty() && unit.location == held_.port;
}

void RivetUpdaterUpgradeLogic::onDeviceFound(const HWL2::USBDeviceOSHandle& handle,
                                             const HWL2::USBDeviceFilter&) {
    if (isOpen()) return;
    bool probed;
    {
        HWL2::DFUDevice probe;
        probed = probe.openForUpdate(handle) && admits(probe.info());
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
    // In update mode bcdDevice is the loader's revision, not the application's: whatever it says, the
    // unit needs the whole update (both images), and what it has installed is not known.
    if (inUpdateMode()) {
        installed = kUnknownRevision;
        writeImageB_ = true;
        updateNeeded = true;
        return;
    }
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
