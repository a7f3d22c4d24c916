// --cli on several units at once: each unit has its own workflow and worker, held to that unit from the
// first read to the verdict; the program only starts them (up to --jobs at a time), draws their progress
// and adds up what they reported.
#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/JsonOutput.h"
#include "app/OutcomeText.h"
#include "app/UpdateHistory.h"
#include "app/UsbSession.h"
#include "gp/src/common/Translation.h"
#include "platform/usb/SystemUsbHost.h"
#include "ui/TextFormat.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateWorkflow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Unit {
    ConnectedUnit where;
    CliWorkflow flow;
    UnitReading before;
    std::shared_ptr<WriteProgress> progress = std::make_shared<WriteProgress>();
    WriteFraction fraction{0, 0};
    enum class State { Current, Waiting, Running, Ended, NotFound, Unreadable } state = State::Waiting;
    std::optional<UpdateReport> report;
    Clock::time_point started, ended;
    int lastTenth = -1;
    UpdatePhase lastPhase = UpdatePhase::Switching;
    bool told = false;

    std::string name() const {
        return where.info.serialNumber.empty() ? where.location : where.info.serialNumber;
    }
    // The firmware it had before the run, as a person reads it: a unit in update mode cannot tell it.
    std::string shownBefore() const { return before.found ? shownRevision(before.installed) : "?"; }
    // Up to date before the run, or found so once the run had the unit (another program wrote it).
    bool current() const {
        return state == State::Current || (report && report->outcome == UpdateOutcome::UpToDate);
    }
    bool good() const { return current() || (report && report->outcome == UpdateOutcome::Verified); }
    std::string outcome() const {
        // TRANSLATORS: how a unit's update ended, in the closing table of several units.
        if (current()) return GP::trc("unit outcome", "up to date");
        if (state == State::NotFound) return GP::trc("unit outcome", "not found");
        if (state == State::Unreadable)
            // TRANSLATORS: %1% says why (it did not answer, ...).
            return format(GP::trc("unit outcome", "could not be read: %1%"), unreadableReason(where));
        if (!report) return GP::trc("unit outcome", "not updated");
        switch (report->outcome) {
        case UpdateOutcome::Verified:
            return GP::trc("unit outcome", "updated, verified");
        case UpdateOutcome::UnitBusy:
            return GP::trc("unit outcome", "busy (another program)");
        default:
            // TRANSLATORS: %1% is the outcome's name as the JSON output gives it ("write-failed").
            return format(GP::trc("unit outcome", "failed: %1%"), outcomeName(report->outcome));
        }
    }
};

std::string progressLine(const Unit& u) {
    char line[160];
    const std::string where =
        padded(printable(u.name()), 12) + " " + padded(printable(u.where.location), 8) + " ";
    // TRANSLATORS: a unit that waits for its turn to be written.
    if (u.state == Unit::State::Waiting) return where + GP::tr("waiting");
    if (u.state != Unit::State::Running) return where + u.outcome();
    const std::string label = padded(GP::tr(phaseLabel(u.progress->phase)), 32);
    const UpdatePhase phase = u.progress->phase;
    if (phase != UpdatePhase::WritingImageB && phase != UpdatePhase::WritingImageA) {
        // A phase that waits: the seconds waited against its bound, not a bar that stands still.
        const int waited =
            int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - u.progress->phaseBegan())
                    .count());
        if (const uint32_t bound = phaseBoundSeconds(phase))
            return where + label + " " + format(GP::tr("%1% s (at most %2% s)"), waited, bound);
        return where + label + " " + std::to_string(waited) + " s";
    }
    const int percent = u.fraction.percent(phase, u.progress->done);
    constexpr int kWidth = 16; // the whole line within 80 columns, where a redraw in place holds
    const int filled = percent * kWidth / 100;
    std::snprintf(line, sizeof line, "[%.*s%*s] %3d%%", filled, "####################", kWidth - filled, "",
                  percent);
    return where + label + " " + line;
}

void printJson(const CliStreams& s, const Unit& u) {
    JsonObject j;
    const bool written = u.report.has_value();
    const UnitReading& shown = written && u.report->after.found ? u.report->after : u.before;
    j["state"] = u.current()                                               ? "up-to-date"
                 : u.state == Unit::State::NotFound                        ? "no-device"
                 : u.state == Unit::State::Unreadable                      ? "unreadable"
                 : u.good()                                                ? "updated"
                 : written && u.report->outcome == UpdateOutcome::UnitBusy ? "busy"
                 : !written ? "update-available" // declined, or left when the program was asked to end
                            : "failed";
    j["serial"] = u.where.info.serialNumber;
    j["port"] = u.where.location;
    // As the single-unit run says it: the reading after the write where there was one, else the one before
    // (none for a unit that did not come back).
    const bool read =
        u.current() || (written && (u.report->after.found || u.report->outcome != UpdateOutcome::NotBack));
    j["installed"] = read ? JsonObject(shown.installed) : JsonObject(nullptr);
    j["carried"] = shown.carried;
    const bool wrote = written && outcomeNumber(u.report->outcome) != 0;
    j["result"] = wrote ? JsonObject(outcomeNumber(u.report->outcome)) : JsonObject(nullptr);
    if (u.state == Unit::State::Unreadable) j["reason"] = unreadableReason(u.where, true);
    std::fprintf(s.out, "%s\n", jsonLine(j).c_str());
    std::fflush(s.out);
}

} // namespace

int runSeveral(const CommandLine& cl, UsbSession& session, const CliWorkflowFactory& makeWorkflow,
               const CliStreams& s) {
    std::vector<ConnectedUnit> found;
    for (ConnectedUnit& u : connectedUnits(session))
        if (chosen(cl, u)) found.push_back(std::move(u));
    if (found.empty()) {
        std::fprintf(s.err, "%s\n",
                     cl.chooses() ? GP::tr("No Taliska+ of those chosen with --serial or --port found.")
                                  : GP::tr("No Taliska+ found."));
        if (session.inaccessibleUnits() > 0) std::fprintf(s.err, "%s\n", GP::tr(Platform::usbAccessAdvice()));
        return kExitNoUnit;
    }
    if (cl.ports.empty()) {
        if (const std::string twice = sharedSerial(found); !twice.empty()) {
            std::fprintf(s.err, "taliska-updater: %s.\n", sharedSerialText(twice).c_str());
            return kExitBadUsage;
        }
    }

    std::vector<std::string> missingSerials, missingPorts;
    for (const std::string& serial : cl.serials)
        if (std::none_of(found.begin(), found.end(),
                         [&](const ConnectedUnit& u) { return u.info.serialNumber == serial; }))
            missingSerials.push_back(serial);
    for (const std::string& port : cl.ports)
        if (std::none_of(found.begin(), found.end(),
                         [&](const ConnectedUnit& u) { return u.location == port; }))
            missingPorts.push_back(port);

    // Each unit read through a workflow of its own, held to that unit by its serial number and port.
    std::vector<std::unique_ptr<Unit>> units;
    // A unit asked for by name or port that is not there has a row of its own: it was not updated.
    const auto missing = [&](const std::string& serial, const std::string& port) {
        auto u = std::make_unique<Unit>();
        u->where.info.serialNumber = serial;
        u->where.location = port;
        u->state = Unit::State::NotFound;
        std::fprintf(
            s.err, "%s\n",
            serial.empty()
                ? format(GP::tr("No Taliska+ found on port %1%."), printable(port)).c_str()
                : format(GP::tr("No Taliska+ with serial number %1% found."), printable(serial)).c_str());
        units.push_back(std::move(u));
    };
    for (ConnectedUnit& where : found) {
        auto u = std::make_unique<Unit>();
        u->where = std::move(where);
        if (!u->where.readable) {
            // Accounted for, not skipped: the run cannot say it updated every unit.
            u->state = Unit::State::Unreadable;
            u->before.carried = RivetUpdaterUpgradeLogic::revisionText(FirmwareImages::kCarriedRevision);
            std::fprintf(s.err, "%s\n", unreadableLine(u->where).c_str());
            units.push_back(std::move(u));
            continue;
        }
        u->flow = makeWorkflow();
        u->flow.workflow->logic().setChoice({u->where.info.serialNumber, u->where.location});
        u->before = u->flow.workflow->inspect();
        u->state = !u->before.found         ? Unit::State::NotFound
                   : u->before.updateNeeded ? Unit::State::Waiting
                                            : Unit::State::Current;
        const std::string installed = u->shownBefore();
        std::fprintf(
            s.err, "%s\n",
            format(u->before.updateMode
                       // TRANSLATORS: %1% is a serial number, %2% its bus and port path, %3% the firmware it
                       // has, %4% the one this program carries.
                       ? GP::tr("Taliska+ %1% on port %2%: installed %3%, updater %4% (in update mode)")
                       : GP::tr("Taliska+ %1% on port %2%: installed %3%, updater %4%"),
                   printable(u->name()), printable(u->where.location), installed, u->before.carried)
                .c_str());
        units.push_back(std::move(u));
    }
    for (const std::string& serial : missingSerials)
        missing(serial, "");
    for (const std::string& port : missingPorts)
        missing("", port);
    size_t needing = 0;
    for (const auto& u : units)
        needing += u->state == Unit::State::Waiting;
    if (needing > 0 && !cl.yes) {
        bool go = false;
        if (s.interactive) {
            std::fprintf(s.err, "%s %s ",
                         // TRANSLATORS: %1% of %2% units (%2% is two or more).
                         format(GP::trn("%1% of %2% units can be updated. Update them now?",
                                        "%1% of %2% units can be updated. Update them now?", units.size()),
                                needing, units.size())
                             .c_str(),
                         GP::tr("[y/N]"));
            std::fflush(s.err);
            char line[64] = {};
            go = std::fgets(line, sizeof line, s.in) && isYes(line);
        }
        if (!go) {
            std::fprintf(s.err, "%s\n",
                         // TRANSLATORS: %1% of %2% units (%2% is two or more); --yes is the option's name.
                         format(GP::trn("%1% of %2% units can be updated. Run with --yes to update them.",
                                        "%1% of %2% units can be updated. Run with --yes to update them.",
                                        units.size()),
                                needing, units.size())
                             .c_str());
            for (auto& u : units)
                if (u->state == Unit::State::Waiting) u->state = Unit::State::Ended;
        }
    }

    const size_t jobs = cl.jobs ? cl.jobs : units.size();
    const auto startWaiting = [&] {
        // Asked to end: what runs finishes, what waits is not begun.
        if (s.endRequested && s.endRequested()) {
            for (auto& u : units)
                if (u->state == Unit::State::Waiting) u->state = Unit::State::Ended;
            return;
        }
        size_t running = 0;
        for (const auto& u : units)
            running += u->state == Unit::State::Running;
        for (auto& u : units) {
            if (running >= jobs) break;
            if (u->state != Unit::State::Waiting) continue;
            UpdateObserver observer = WriteProgress::observer(u->progress);
            u->started = Clock::now();
            u->progress->since = u->started.time_since_epoch().count();
            u->fraction = WriteFraction(
                u->flow.workflow->logic().writeImageB() ? uint32_t(FirmwareImages::imageB().size()) : 0,
                uint32_t(FirmwareImages::imageA().size()));
            // A start refused (the program is ending) leaves the unit as it was: not updated.
            if (!u->flow.workflow->start(UpdateWorkflow::Start::Switch, std::move(observer))) {
                u->state = Unit::State::Ended;
                continue;
            }
            u->state = Unit::State::Running;
            ++running;
        }
    };
    const auto tell = [&](Unit& u) {
        if (u.told) return;
        u.told = true;
        if (cl.json) printJson(s, u);
    };
    // The units that were never written are told first: they end at once.
    for (auto& u : units)
        if (u->state != Unit::State::Waiting) tell(*u);

    size_t drawn = 0;
    const auto draw = [&] {
        if (s.terminalErr) {
            // One line per unit, redrawn in place.
            if (drawn) std::fprintf(s.err, "\x1b[%zuA", drawn);
            for (const auto& u : units)
                std::fprintf(s.err, "\r\x1b[2K%s\n", progressLine(*u).c_str());
            drawn = units.size();
            std::fflush(s.err);
            return;
        }
        // Not a terminal: a line per unit's phase and tenth of the bytes, each naming its unit.
        for (auto& u : units) {
            if (u->state != Unit::State::Running) continue;
            const UpdatePhase phase = u->progress->phase;
            const bool bytes = phase == UpdatePhase::WritingImageB || phase == UpdatePhase::WritingImageA;
            const int tenth = bytes ? u->fraction.percent(phase, u->progress->done) / 10 : 0;
            if (phaseLabel(phase) == phaseLabel(u->lastPhase) && tenth == u->lastTenth) continue;
            u->lastPhase = phase;
            u->lastTenth = tenth;
            if (bytes)
                std::fprintf(s.err, "%s (%s): %s %d%%\n", printable(u->name()).c_str(),
                             printable(u->where.location).c_str(), GP::tr(phaseLabel(phase)), tenth * 10);
            else
                std::fprintf(s.err, "%s (%s): %s...\n", printable(u->name()).c_str(),
                             printable(u->where.location).c_str(), GP::tr(phaseLabel(phase)));
        }
    };

    startWaiting();
    for (;;) {
        bool active = false;
        for (auto& u : units) {
            if (u->state != Unit::State::Running) continue;
            if (u->flow.workflow->waitFor(std::chrono::milliseconds(0))) {
                u->report = u->flow.workflow->lastReport().value_or(UpdateReport{});
                u->ended = Clock::now();
                u->state = Unit::State::Ended;
                if (!s.terminalErr)
                    std::fprintf(s.err, "%s (%s): %s\n", printable(u->name()).c_str(),
                                 printable(u->where.location).c_str(),
                                 printable(outcomeText(*u->report)).c_str());
                tell(*u);
            } else {
                active = true;
            }
        }
        startWaiting();
        for (const auto& u : units)
            active = active || u->state == Unit::State::Running;
        draw();
        if (!active) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }

    // Units left unstarted (asked to end, or a start refused) have a line too: one per unit.
    for (auto& u : units)
        tell(*u);

    // The closing table: on standard output, unless that carries the JSON lines.
    std::FILE* table = cl.json ? s.err : s.out;
    std::fprintf(table, "%s %s %s    %s %s %s\n", padded(GP::trc("list heading", "SERIAL"), 12).c_str(),
                 padded(GP::trc("list heading", "PORT"), 8).c_str(),
                 padded(GP::trc("list heading", "BEFORE"), 8).c_str(),
                 padded(GP::trc("list heading", "AFTER"), 8).c_str(),
                 padded(GP::trc("list heading", "OUTCOME"), 24).c_str(), GP::trc("list heading", "TIME"));
    int good = 0;
    for (const auto& u : units) {
        const bool written = u->report.has_value();
        const std::string after = u->state == Unit::State::Current    ? u->before.installed
                                  : written && u->report->after.found ? u->report->after.installed
                                                                      : "-";
        const double seconds = written ? std::chrono::duration<double>(u->ended - u->started).count() : 0.0;
        std::fprintf(table, "%s %s %s -> %s %s %.1f s\n", padded(printable(u->name()), 12).c_str(),
                     padded(printable(u->where.location), 8).c_str(), padded(u->shownBefore(), 8).c_str(),
                     padded(after, 8).c_str(), padded(u->outcome(), 24).c_str(), seconds);
        good += u->good();
    }
    for (const auto& u : units)
        if (const std::string unlocked = u->report ? unlockedText(*u->report) : ""; !unlocked.empty())
            std::fprintf(s.err, "%s: %s\n", printable(u->name()).c_str(), printable(unlocked).c_str());
    for (const auto& u : units) {
        if (!u->report || u->good() || !u->flow.history) continue;
        if (const auto log = u->flow.history->lastLog(); !log.empty())
            std::fprintf(
                s.err, "%s\n",
                // TRANSLATORS: %1% is a unit's serial number, %2% the path of its update's support log.
                format(GP::tr("%1%: if you contact technical support, send them this file: %2%"),
                       printable(u->name()), printable(log.string()))
                    .c_str());
    }
    if (good == int(units.size())) return kExitOk;
    return good == 0 ? kExitNotUpdated : kExitSome;
}
