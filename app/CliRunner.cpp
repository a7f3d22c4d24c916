#include "app/CliRunner.h"

#include "app/CliUnits.h"
#include "app/JsonOutput.h"
#include "app/OutcomeText.h"
#include "app/UnattendedEnd.h"
#include "app/UpdateHistory.h"
#include "app/UsbSession.h"
#include "gp/src/common/Translation.h"
#include "hwl2/DeviceRegistry.h"
#include "hwl2/IdentityReaders.h"
#include "platform/SystemLog.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/SystemUsbHost.h"
#include "ui/TextFormat.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateWorkflow.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kProduct = "Taliska+";

struct Outcome {
    std::string state; // "up-to-date", "updated", "failed", "no-device", "update-available"
    std::optional<std::string> serial, installed, port;
    std::string carried;
    std::optional<int32_t> result;
    // Why it ended as it did and what to do next, in English (the window's and the history's story), and
    // the run's support log; null where there is nothing to say or no log.
    std::optional<std::string> reason, log;
};

JsonObject orNull(const std::optional<std::string>& text) {
    return text ? JsonObject(*text) : JsonObject(nullptr);
}

void printJson(const CliStreams& s, const Outcome& o) {
    JsonObject j;
    j["state"] = o.state;
    j["serial"] = orNull(o.serial);
    j["installed"] = orNull(o.installed);
    j["carried"] = o.carried;
    j["result"] = o.result ? JsonObject(*o.result) : JsonObject(nullptr);
    j["port"] = orNull(o.port);
    j["reason"] = orNull(o.reason);
    j["log"] = orNull(o.log);
    std::fprintf(s.out, "%s\n", jsonLine(j).c_str());
}

std::string inEnglish(const UpdateReport& report) {
    GP::EnglishScope english;
    return outcomeText(report);
}

// The progress of one write on standard error: a bar of all the bytes to send while bytes move; in a phase
// that waits, a turning indicator and the seconds waited against the phase's bound (never a bar that stands
// at 0 % or 100 % for seconds). Not on a terminal: a line per phase, and per tenth of the bytes.
class ProgressLine {
public:
    ProgressLine(const CliStreams& s, WriteFraction fraction) : s_(s), fraction_(fraction) {}
    void draw(const WriteProgress& progress) {
        // The phases entered first: the current one is among them, never a later one alone.
        const uint32_t entered = progress.entered.load();
        const UpdatePhase phase = progress.phase.load();
        const uint32_t done = progress.done.load();
        const bool failed = progress.failed.load();
        const char* label = failed ? failedWriteLabel() : phaseLabel(phase);
        const std::string shown = padded(GP::tr(label), 32);
        const bool bytes =
            !failed && (phase == UpdatePhase::WritingImageB || phase == UpdatePhase::WritingImageA);
        const int percent = fraction_.percent(phase, done);
        const uint32_t bound = failed ? 0 : phaseBoundSeconds(phase);
        const int waited = int(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - progress.phaseBegan())
                                   .count());
        if (s_.terminalErr) {
            if (bytes) {
                constexpr int kWidth = 30;
                const int filled = percent * kWidth / 100;
                std::fprintf(s_.err, "\r\x1b[2K%s [%.*s%*s] %3d%%", shown.c_str(), filled,
                             "##############################", kWidth - filled, "", percent);
            } else {
                static constexpr char kTurn[] = {'|', '/', '-', '\\'};
                std::fprintf(s_.err, "\r\x1b[2K%s %c", shown.c_str(), kTurn[turn_++ / 5 % 4]);
                if (bound)
                    std::fprintf(s_.err, " %s",
                                 // TRANSLATORS: the seconds a phase has waited and the longest it may take.
                                 format(GP::tr("%1% s (at most %2% s)"), waited, bound).c_str());
            }
            std::fflush(s_.err);
            open_ = true;
        } else {
            // Every phase entered is told, in order, also one that passed between two redraws.
            for (unsigned p = 0; p <= unsigned(UpdatePhase::Verifying); ++p) {
                const char* passed = phaseLabel(UpdatePhase(p));
                if (!(entered & (1u << p)) || passed == label || told_.count(passed)) continue;
                if (failed && UpdatePhase(p) == UpdatePhase::Restarting) continue; // said as the failure
                told_.insert(passed);
                std::fprintf(s_.err, "%s...\n", GP::tr(passed));
            }
            if ((label != lastLabel_ && !told_.count(label)) || (bytes && percent / 10 != lastTenth_)) {
                told_.insert(label);
                if (bytes)
                    std::fprintf(s_.err, "%s %d%%\n", GP::tr(label), percent);
                else
                    std::fprintf(s_.err, "%s...\n", GP::tr(label));
                lastTenth_ = percent / 10;
            }
        }
        lastLabel_ = label;
    }
    void finish() {
        if (open_) std::fputc('\n', s_.err);
        open_ = false;
    }

private:
    const CliStreams& s_;
    WriteFraction fraction_;
    bool open_ = false;
    const char* lastLabel_ = nullptr;
    int lastTenth_ = -1;
    unsigned turn_ = 0;
    std::set<const char*> told_;
};

bool ask(const CliStreams& s, const std::string& question) {
    // TRANSLATORS: the answers to a yes-or-no question, the default (no) in capitals.
    std::fprintf(s.err, "%s %s ", question.c_str(), GP::tr("[y/N]"));
    std::fflush(s.err);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, s.in)) return false;
    return isYes(line);
}

} // namespace

int runCli(const CommandLine& cl, UsbSession& session, UpdateWorkflow& workflow, const CliStreams& s,
           const UpdateHistory* history) {
    const std::string wantedSerial = cl.serials.empty() ? std::string() : cl.serials.front();
    const std::string wantedPort = cl.ports.empty() ? std::string() : cl.ports.front();
    const auto connected = readableUnits(session);
    // Without a choice the run takes the first unit in port order, the same one every time (and the one the
    // window takes): the bus lists its devices in no order of its own.
    if (!cl.chooses() && connected.size() > 1)
        workflow.logic().setChoice({connected.front().info.serialNumber, connected.front().location});
    else
        workflow.logic().setChoice({wantedSerial, wantedPort});
    Outcome o;
    // The result, a sentence, on standard output (where --json puts its object instead); progress, questions
    // and diagnostics on standard error.
    std::FILE* const result = cl.json ? s.err : s.out;
    const auto finish = [&](int code) {
        if (cl.json) printJson(s, o);
        return code;
    };

    // A unit another updater is writing: that is all there is to say of it, and nothing is asked of it (not
    // even its reading): its lock is asked for by what the bus already knows of it.
    const auto taken = std::find_if(connected.begin(), connected.end(),
                                    [&](const ConnectedUnit& u) { return !cl.chooses() || chosen(cl, u); });
    if (taken != connected.end()) {
        UnitReading seen;
        seen.found = true;
        seen.serial = taken->info.serialNumber;
        seen.port = taken->location;
        seen.updateMode = HWL2::DeviceRegistry::isUpdateModeProductId(taken->info.productId);
        if (const auto busy = workflow.busyNow(seen)) {
            std::fprintf(result, "%s\n", printable(outcomeText(*busy)).c_str());
            o.serial = seen.serial;
            o.port = seen.port;
            o.reason = inEnglish(*busy);
            o.state = "busy";
            return finish(kExitNotUpdated);
        }
    }
    const UnitReading unit = workflow.inspect();
    o.carried = unit.carried;
    if (!unit.found) {
        // A unit that is there but could not be read is no missing unit: say which and why, as --list does.
        const auto all = connectedUnits(session);
        const auto silent = std::find_if(all.begin(), all.end(), [&](const ConnectedUnit& u) {
            return !u.readable && (!cl.chooses() || chosen(cl, u));
        });
        if (silent != all.end()) {
            std::fprintf(s.err, "%s\n", unreadableLine(*silent).c_str());
            if (!silent->accessible) std::fprintf(s.err, "%s\n", GP::tr(Platform::usbAccessAdvice()));
            o.state = "unreadable";
            o.serial = silent->info.serialNumber;
            o.port = silent->location;
            o.reason = unreadableReason(*silent, true); // as --all says it
            return finish(kExitNotUpdated);
        }
        o.state = "no-device";
        {
            GP::EnglishScope english;
            o.reason = GP::tr("No Taliska+ found. Connect the unit by USB and switch it on.");
        }
        if (!cl.chooses())
            std::fprintf(s.err, "%s\n",
                         GP::tr("No Taliska+ found. Connect the unit by USB and switch it on."));
        else if (!wantedSerial.empty())
            std::fprintf(
                s.err, "%s\n",
                // TRANSLATORS: %1% is the serial number asked for.
                format(GP::tr("No Taliska+ with serial number %1% found."), printable(wantedSerial)).c_str());
        else
            std::fprintf(s.err, "%s\n",
                         // TRANSLATORS: %1% is the bus and port path asked for ("1-2.1").
                         format(GP::tr("No Taliska+ found on port %1%."), printable(wantedPort)).c_str());
        if (session.inaccessibleUnits() > 0) std::fprintf(s.err, "%s\n", GP::tr(Platform::usbAccessAdvice()));
        return finish(kExitNoUnit);
    }
    // Two units that report one serial number cannot be told apart by it: the user chooses by port.
    if (wantedPort.empty() && !unit.serial.empty()) {
        if (unitsReporting(connected, unit.serial) > 1) {
            std::fprintf(s.err, "taliska-updater: %s.\n", sharedSerialText(unit.serial).c_str());
            o.state = "ambiguous";
            return finish(kExitBadUsage);
        }
    }
    if (!cl.chooses() && connected.size() > 1)
        std::fprintf(
            s.err, "%s\n",
            // TRANSLATORS: %1% is how many units are connected (two or more), %2% the serial number of the
            // one taken, %3% its bus and port path; the options' names stay as they are.
            format(GP::trn("%1% units are connected; this run takes %2% on port %3%. Choose one with "
                           "--serial or --port, or update them all with --all.",
                           "%1% units are connected; this run takes %2% on port %3%. Choose one with "
                           "--serial or --port, or update them all with --all.",
                           connected.size()),
                   connected.size(), printable(unit.serial), printable(unit.port))
                .c_str());
    o.serial = unit.serial;
    o.installed = unit.installed;
    o.port = unit.port;
    // The two captions share one column, whatever their length in the user's language.
    // TRANSLATORS: the firmware on the unit, in a list on the command line.
    const char* installedCaption = GP::tr("installed firmware:");
    // TRANSLATORS: the firmware this program carries, in a list on the command line.
    const char* carriedCaption = GP::tr("updater firmware:");
    const int captionWidth = std::max(displayWidth(installedCaption), displayWidth(carriedCaption));
    std::fprintf(s.err, "%s %s\n  %s %s\n  %s %s\n", kProduct, printable(unit.serial).c_str(),
                 padded(installedCaption, captionWidth).c_str(), shownRevision(unit.installed).c_str(),
                 padded(carriedCaption, captionWidth).c_str(), unit.carried.c_str());
    if (unit.updateMode)
        std::fprintf(s.err, "%s\n",
                     GP::tr("The unit is in update mode: its firmware must be written again."));
    if (!unit.updateNeeded) {
        std::fprintf(result, "%s\n", GP::tr("The unit is up to date."));
        o.state = "up-to-date";
        return finish(kExitOk);
    }
    bool go = cl.yes;
    if (!go && s.interactive) go = ask(s, GP::tr("An update is available. Update the unit now?"));
    if (!go) {
        // TRANSLATORS: --yes is the option's name and stays as it is.
        std::fprintf(result, "%s\n", GP::tr("An update is available. Run with --yes to install it."));
        o.state = "update-available";
        return finish(kExitNotUpdated);
    }

    auto progress = std::make_shared<WriteProgress>();
    const UpdateObserver observer = WriteProgress::observer(progress);
    o.state = "failed";
    const WriteFraction fraction(workflow.logic().writeImageB() ? uint32_t(FirmwareImages::imageB().size())
                                                                : 0,
                                 uint32_t(FirmwareImages::imageA().size()));
    // A start refused (the program is ending) reports NotStarted: nothing was sent.
    const bool started = workflow.start(UpdateWorkflow::Start::Switch, observer);
    ProgressLine bar(s, fraction);
    while (started && !workflow.waitFor(std::chrono::milliseconds(40)))
        bar.draw(*progress);
    if (started) bar.draw(*progress); // the last phases too
    bar.finish();
    const UpdateReport report = started ? workflow.lastReport().value_or(UpdateReport{}) : UpdateReport{};
    if (const std::string unlocked = unlockedText(report); !unlocked.empty())
        std::fprintf(s.err, "taliska-updater: %s\n", printable(unlocked).c_str());
    if (report.outcome != UpdateOutcome::Verified && report.outcome != UpdateOutcome::UpToDate)
        o.reason = inEnglish(report);
    if (report.outcome == UpdateOutcome::UnitBusy || report.outcome == UpdateOutcome::NotStarted) {
        std::fprintf(result, "%s\n", printable(outcomeText(report)).c_str());
        o.state = report.outcome == UpdateOutcome::UnitBusy ? "busy" : "update-available";
        return finish(kExitNotUpdated);
    }
    if (report.outcome == UpdateOutcome::UpToDate) {
        // Written by another program while this one waited for the unit: read again, it is current.
        std::fprintf(result, "%s\n", printable(outcomeText(report)).c_str());
        o.serial = report.after.serial;
        o.installed = report.after.installed;
        o.state = "up-to-date";
        return finish(kExitOk);
    }
    if (report.outcome != UpdateOutcome::SwitchFailed) o.result = outcomeNumber(report.outcome);
    if (report.outcome == UpdateOutcome::NotBack) o.installed.reset();
    if (report.after.found) {
        o.serial = report.after.serial;
        o.installed = report.after.installed;
        o.carried = report.after.carried;
    }
    // The write is over either way: the result also reaches the log when nobody may be at the terminal.
    const std::string text = printable(outcomeText(report));
    std::fprintf(result, "%s\n", text.c_str());
    if (UnattendedEnd::endRequested()) {
        GP::EnglishScope english; // the system's log is read by support
        Platform::writeSystemNotice(printable(outcomeText(report)));
    }
    if (report.outcome != UpdateOutcome::Verified) {
        const auto log = history ? history->lastLog() : std::filesystem::path();
        if (!log.empty()) o.log = log.string();
        if (!log.empty())
            std::fprintf(s.err, "%s\n",
                         // TRANSLATORS: %1% is the path of the update's support log.
                         format(GP::tr("If you contact technical support, send them this file: %1%"),
                                printable(log.string()))
                             .c_str());
        return finish(kExitNotUpdated);
    }
    o.state = "updated";
    return finish(kExitOk);
}

int listUnits(const CommandLine& cl, UsbSession& session, const CliStreams& s) {
    JsonObject list = JsonObject::array();
    int count = 0, unreadable = 0;
    for (const ConnectedUnit& u : connectedUnits(session)) {
        if (!chosen(cl, u)) continue;
        const bool updateMode = HWL2::DeviceRegistry::isUpdateModeProductId(u.info.productId);
        const char* mode = !u.readable ? "unreadable" : updateMode ? "update" : "application";
        const std::string revision = listedRevision(u);
        char ids[16], busDevice[40];
        std::snprintf(ids, sizeof ids, "%04x:%04x", u.info.vendorId, u.info.productId);
        std::snprintf(busDevice, sizeof busDevice, "Bus %03d Device %03d", u.busNumber, u.deviceAddress);
        if (cl.json) {
            JsonObject j;
            j["mode"] = mode;
            j["ids"] = ids;
            j["revision"] = revision;
            j["serial"] = u.info.serialNumber;
            j["port"] = u.location;
            j["bus"] = u.busNumber;
            j["device"] = u.deviceAddress;
            if (!u.readable) j["reason"] = unreadableReason(u, true);
            list.push_back(std::move(j));
        } else {
            if (count == 0)
                std::fprintf(s.out, "%s %s  %s  %s  %s %s\n",
                             padded(GP::trc("list heading", "MODE"), 11).c_str(),
                             padded(GP::trc("list heading", "IDS"), 9).c_str(),
                             padded(GP::trc("list heading", "FIRMWARE"), 8).c_str(),
                             padded(GP::trc("list heading", "SERIAL"), 12).c_str(),
                             padded(GP::trc("list heading", "PORT"), 10).c_str(),
                             GP::trc("list heading", "BUS AND DEVICE"));
            const char* shownMode =
                // TRANSLATORS: the unit's mode in the list of units: it runs its application, or its loader;
                // "?" for a unit that could not be read.
                !u.readable  ? "?"
                : updateMode ? GP::trc("unit mode", "update")
                             : GP::trc("unit mode", "application");
            std::string row = padded(shownMode, 11) + " " + ids + "  " + padded(shownRevision(revision), 8) +
                              "  " + padded(printable(u.info.serialNumber), 12) + "  " +
                              padded(printable(u.location), 10) + " " + busDevice;
            if (!u.readable)
                // TRANSLATORS: after a unit's row in the list; %1% says why (it did not answer, ...).
                row += "  " + format(GP::tr("could not be read: %1%"), unreadableReason(u));
            std::fprintf(s.out, "%s\n", row.c_str());
        }
        count += u.readable;
        unreadable += !u.readable;
    }
    if (cl.json) std::fprintf(s.out, "%s\n", jsonLine(list).c_str());
    if (session.inaccessibleUnits() > 0) std::fprintf(s.err, "%s\n", GP::tr(Platform::usbAccessAdvice()));
    if (count + unreadable == 0 && !cl.json) {
        if (!cl.chooses())
            std::fprintf(s.err, "%s\n", GP::tr("No Taliska+ found."));
        else
            std::fprintf(s.err, "%s\n", GP::tr("No Taliska+ of those chosen with --serial or --port found."));
    }
    // A unit listed but not read is not accounted for as a listed one is.
    if (unreadable) return count ? kExitSome : kExitNotUpdated;
    return count ? kExitOk : kExitNoUnit;
}
