#include "app/CliRunner.h"

#include "app/JsonText.h"
#include "app/UsbSession.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/LibusbHost.h"
#include "updater/RivetUpdaterUpgradeLogic.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kProduct = "Taliska+";

struct Outcome {
    std::string state; // "up-to-date", "updated", "failed", "no-device", "update-available"
    std::optional<std::string> serial, installed;
    std::string carried;
    std::optional<int32_t> result;
};

void printJson(const CliStreams& s, const Outcome& o) {
    std::fprintf(s.out,
                 "{\"state\": %s, \"serial\": %s, \"installed\": %s, \"carried\": %s, \"result\": %s}\n",
                 jsonString(o.state).c_str(), jsonOrNull(o.serial).c_str(), jsonOrNull(o.installed).c_str(),
                 jsonString(o.carried).c_str(), o.result ? std::to_string(*o.result).c_str() : "null");
}

// What the engine last reported, written on the worker and drawn on the main thread.
struct ProgressState {
    std::atomic<int> phase{-1};
    std::atomic<uint32_t> done{0}, total{0};
};

class ProgressBar {
public:
    explicit ProgressBar(const CliStreams& s) : s_(s) {}
    void draw(const char* label, uint32_t done, uint32_t total) {
        const int percent = total ? int(uint64_t(done) * 100 / total) : 0;
        if (s_.terminalErr) {
            constexpr int kWidth = 30;
            const int filled = percent * kWidth / 100;
            std::fprintf(s_.err, "\r%-32s [%.*s%*s] %3d%%", label, filled, "##############################",
                         kWidth - filled, "", percent);
            std::fflush(s_.err);
            open_ = true;
            return;
        }
        // Not a terminal: a line per phase and per tenth.
        if (label != lastLabel_ || percent / 10 != lastTenth_) {
            std::fprintf(s_.err, "%s %d%%\n", label, percent);
            lastLabel_ = label;
            lastTenth_ = percent / 10;
        }
    }
    void finish() {
        if (open_) std::fputc('\n', s_.err);
        open_ = false;
    }

private:
    const CliStreams& s_;
    bool open_ = false;
    const char* lastLabel_ = nullptr;
    int lastTenth_ = -1;
};

const char* phaseLabel(int phase) {
    switch (phase) {
    case HWL2::DFUProgress::ImageB:
        return "Writing image B";
    case HWL2::DFUProgress::ImageA:
        return "Writing image A";
    case HWL2::DFUProgress::Manifesting:
        return "Installing";
    case HWL2::DFUProgress::Restarting:
        return "Waiting for the unit to restart";
    default:
        return "Starting";
    }
}

// Interrupting the write can leave the unit without firmware: Ctrl-C only says so while it runs.
volatile std::sig_atomic_t interruptedWhileWriting = 0;
extern "C" void holdOnInterrupt(int) {
    interruptedWhileWriting = 1;
}

bool ask(const CliStreams& s, const std::string& question) {
    std::fprintf(s.err, "%s [y/N] ", question.c_str());
    std::fflush(s.err);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, s.in)) return false;
    return line[0] == 'y' || line[0] == 'Y';
}

// The units of the product on the bus, with where they sit: as lsusb names them (bus and port path, bus and
// device numbers), and the driver's interface path for support.
struct ConnectedUnit {
    HWL2::USBDeviceInfo info;
    std::string location;
    int busNumber = 0, deviceAddress = 0;
    std::wstring path;
};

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
    return units;
}

} // namespace

int runCli(const CommandLine& cl, UsbSession& session, const CliStreams& s) {
    auto logic = RivetUpdaterUpgradeLogic::create();
    logic->setWantedSerialNumber(cl.serial);
    const size_t connected = connectedUnits(session).size();
    Outcome o;
    HWL2::USBDeviceInfo info;
    std::string installed, carried;
    bool needed = false;

    const auto finish = [&](int code) {
        if (cl.json) printJson(s, o);
        return code;
    };

    if (!logic->findDevice()) {
        logic->getDeviceInfo(info, installed, carried, needed);
        o.state = "no-device";
        o.carried = carried;
        if (cl.serial.empty())
            std::fprintf(s.err, "No %s found. Connect the unit by USB and switch it on.\n", kProduct);
        else
            std::fprintf(s.err, "No %s with serial number %s found.\n", kProduct, cl.serial.c_str());
        if (session.inaccessibleUnits() > 0)
            std::fprintf(s.err, "%s\n", Platform::LibusbHost::accessAdvice());
        return finish(kExitNoUnit);
    }
    logic->getDeviceInfo(info, installed, carried, needed);
    if (cl.serial.empty() && connected > 1)
        std::fprintf(s.err, "%zu units are connected; this run takes %s. Choose one with --serial.\n",
                     connected, info.serialNumber.c_str());
    o.serial = info.serialNumber;
    o.installed = installed;
    o.carried = carried;
    std::fprintf(s.err, "%s %s\n  installed firmware: %s\n  updater firmware:   %s\n", kProduct,
                 info.serialNumber.c_str(), installed.c_str(), carried.c_str());
    if (!needed) {
        std::fprintf(s.err, "The unit is up to date.\n");
        o.state = "up-to-date";
        return finish(kExitOk);
    }
    bool go = cl.yes;
    if (!go && s.interactive) go = ask(s, "An update is available. Update the unit now?");
    if (!go) {
        std::fprintf(s.err, "An update is available. Run with --yes to install it.\n");
        o.state = "update-available";
        return finish(kExitNotUpdated);
    }

    auto progress = std::make_shared<ProgressState>();
    logic->setProgressObserver([progress](const HWL2::DFUProgress& p) {
        progress->done = p.bytesDone;
        progress->total = p.bytesTotal;
        progress->phase = int(p.phase);
    });

    std::fprintf(s.err, "Switching the unit to update mode...\n");
    o.state = "failed";
    if (!logic->enterUpdateMode()) {
        std::fprintf(s.err,
                     "The unit did not restart in update mode. Switch it off, then hold the update key while "
                     "switching it on, and run the updater again.\n");
        return finish(kExitNotUpdated);
    }
    auto cell = std::make_shared<UpdateResultCell>(0);
    auto previous = std::signal(SIGINT, holdOnInterrupt);
    if (!logic->startUpdate(cell)) {
        std::signal(SIGINT, previous);
        std::fprintf(s.err, "The unit is not ready for writing.\n");
        o.result = cell->load();
        return finish(kExitNotUpdated);
    }
    ProgressBar bar(s);
    bool warned = false;
    while (cell->load() == 0) {
        const int phase = progress->phase.load();
        bar.draw(phaseLabel(phase), progress->done.load(), progress->total.load());
        if (interruptedWhileWriting && !warned) {
            bar.finish();
            std::fprintf(s.err,
                         "The update cannot be stopped safely now; please wait until it has finished.\n");
            warned = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    bar.finish();
    std::signal(SIGINT, previous);
    o.result = cell->load();
    if (*o.result != 1) {
        std::fprintf(s.err,
                     "The update failed (error %d). Switch the unit off and on, and run the updater again.\n",
                     *o.result);
        return finish(kExitNotUpdated);
    }

    // Verify: the unit as it restarted must report the carried firmware.
    if (!logic->findReturningDevice()) {
        o.installed.reset();
        std::fprintf(s.err, "The unit did not come back after the update, so it could not be verified.\n");
        return finish(kExitNotUpdated);
    }
    logic->getDeviceInfo(info, installed, carried, needed);
    o.installed = installed;
    o.carried = carried;
    o.serial = info.serialNumber;
    if (installed != carried) {
        std::fprintf(s.err, "The update could not be verified: the unit reports %s, expected %s.\n",
                     installed.c_str(), carried.c_str());
        return finish(kExitNotUpdated);
    }
    std::fprintf(s.err, "The unit was updated to %s and verified.\n", installed.c_str());
    o.state = "updated";
    return finish(kExitOk);
}

int listUnits(const CommandLine& cl, UsbSession& session, const CliStreams& s) {
    std::string json = "[";
    int count = 0;
    for (const ConnectedUnit& u : connectedUnits(session)) {
        if (!cl.serial.empty() && u.info.serialNumber != cl.serial) continue;
        const char* mode = (u.info.productId & 0xF) == 2 ? "update" : "application";
        const std::string revision = RivetUpdaterUpgradeLogic::revisionText(u.info.revision);
        char ids[16], busDevice[40];
        std::snprintf(ids, sizeof ids, "%04x:%04x", u.info.vendorId, u.info.productId);
        std::snprintf(busDevice, sizeof busDevice, "Bus %03d Device %03d", u.busNumber, u.deviceAddress);
        if (cl.json) {
            json += std::string(count ? ", " : "") + "{\"mode\": " + jsonString(mode) +
                    ", \"ids\": " + jsonString(ids) + ", \"revision\": " + jsonString(revision) +
                    ", \"serial\": " + jsonString(u.info.serialNumber) +
                    ", \"port\": " + jsonString(u.location) + ", \"bus\": " + std::to_string(u.busNumber) +
                    ", \"device\": " + std::to_string(u.deviceAddress) +
                    ", \"path\": " + jsonString(std::string(u.path.begin(), u.path.end())) + "}";
        } else {
            std::fprintf(s.out, "%-11s %s  %-7s  %-12s  %-10s %s\n", mode, ids, revision.c_str(),
                         u.info.serialNumber.c_str(), u.location.c_str(), busDevice);
        }
        ++count;
    }
    if (cl.json) std::fprintf(s.out, "%s]\n", json.c_str());
    if (session.inaccessibleUnits() > 0) std::fprintf(s.err, "%s\n", Platform::LibusbHost::accessAdvice());
    if (count == 0 && !cl.json) {
        if (cl.serial.empty())
            std::fprintf(s.err, "No %s found.\n", kProduct);
        else
            std::fprintf(s.err, "No %s with serial number %s found.\n", kProduct, cl.serial.c_str());
    }
    return count ? kExitOk : kExitNoUnit;
}
