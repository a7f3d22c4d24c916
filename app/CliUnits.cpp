#include "app/CliUnits.h"

#include "app/UsbSession.h"
#include "gp/src/common/Translation.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <map>

size_t unitCount(UsbSession& session) {
    size_t n = 0;
    for (const auto& record : session.host().devices())
        for (const auto& cls : Platform::VendorDriver::interfaceClasses(record))
            n += cls == Platform::kGuidVelmDfu;
    return n;
}

std::vector<ConnectedUnit> connectedUnits(UsbSession& session) {
    std::vector<ConnectedUnit> units;
    for (const auto& record : session.host().devices()) {
        for (const auto& cls : Platform::VendorDriver::interfaceClasses(record)) {
            if (cls != Platform::kGuidVelmDfu) continue;
            ConnectedUnit u;
            u.path = Platform::VendorDriver::interfacePath(record, cls);
            if (!HWL2::readDeviceInfoByKind(HWL2::kFilterVendorUsb, u.path, u.info, true)) continue;
            u.location = record.location;
            u.busNumber = record.busNumber;
            u.deviceAddress = record.deviceAddress;
            units.push_back(std::move(u));
        }
    }
    // In the order of their places on the bus, so that every listing reads the same.
    std::stable_sort(units.begin(), units.end(),
                     [](const ConnectedUnit& a, const ConnectedUnit& b) { return a.location < b.location; });
    return units;
}

bool chosen(const CommandLine& cl, const ConnectedUnit& unit) {
    const auto in = [](const std::vector<std::string>& values, const std::string& v) {
        return values.empty() || std::find(values.begin(), values.end(), v) != values.end();
    };
    return in(cl.serials, unit.info.serialNumber) && in(cl.ports, unit.location);
}

std::string sharedSerial(const std::vector<ConnectedUnit>& units) {
    std::map<std::string, int> seen;
    for (const ConnectedUnit& u : units)
        if (!u.info.serialNumber.empty() && ++seen[u.info.serialNumber] == 2) return u.info.serialNumber;
    return {};
}

size_t unitsReporting(const std::vector<ConnectedUnit>& units, const std::string& serial) {
    return size_t(std::count_if(units.begin(), units.end(),
                                [&](const ConnectedUnit& u) { return u.info.serialNumber == serial; }));
}

UpdateObserver WriteProgress::observer(std::shared_ptr<WriteProgress> progress) {
    UpdateObserver o;
    o.phase = [p = progress](UpdatePhase phase) {
        p->done = 0;
        if (phaseLabel(phase) != phaseLabel(p->phase.load()))
            p->since = std::chrono::steady_clock::now().time_since_epoch().count();
        p->phase = phase;
        p->entered |= 1u << unsigned(phase);
    };
    o.progress = [p = std::move(progress)](uint32_t done, uint32_t) { p->done = done; };
    return o;
}

std::string sharedSerialText(const std::string& serial) {
    return "two units report " + printable(serial) + "; choose one with --port";
}

const char* phaseLabel(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::Switching:
        return N_("Switching to update mode");
    case UpdatePhase::WritingImageB:
    case UpdatePhase::WritingImageA:
        return N_("Writing the firmware");
    case UpdatePhase::Installing:
        return N_("Installing");
    case UpdatePhase::Restarting:
    case UpdatePhase::Searching:
        return N_("Waiting for the unit to restart");
    case UpdatePhase::Verifying:
        return N_("Checking the new firmware");
    }
    return "";
}

uint32_t phaseBoundSeconds(UpdatePhase phase) {
    const HWL2::Timing& t = HWL2::timing();
    switch (phase) {
    case UpdatePhase::Switching: // a claim another program holds is waited for first
        return (t.claimLimitMs + t.detachSearchLimitMs + 999) / 1000;
    case UpdatePhase::Installing:
        return (t.manifestLimitMs + 999) / 1000;
    case UpdatePhase::Restarting:
    case UpdatePhase::Searching:
        return (t.writeSearchLimitMs + 999) / 1000;
    default:
        return 0;
    }
}

WriteFraction::WriteFraction(uint32_t imageBBytes, uint32_t imageABytes)
    : imageB_(imageBBytes), imageA_(imageABytes) {}

int WriteFraction::percent(UpdatePhase phase, uint32_t done) const {
    const uint64_t all = uint64_t(imageB_) + imageA_;
    if (all == 0) return 0;
    const uint64_t sent = phase == UpdatePhase::WritingImageB   ? std::min(done, imageB_)
                          : phase == UpdatePhase::WritingImageA ? uint64_t(imageB_) + std::min(done, imageA_)
                                                                : all;
    return int(sent * 100 / all);
}

std::string printable(const std::string& text) {
    std::string out;
    const auto escape = [&](unsigned c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            escape(static_cast<unsigned char>(text[++i])); // a C1 control, as UTF-8
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}
