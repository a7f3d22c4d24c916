// --cli on several units at once: each unit has its own workflow and worker, held to that unit from the
// first read to the verdict; the program only starts them (up to --jobs at a time), draws their progress
// and adds up what they reported.
#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/JsonOutput.h"
#include "app/OutcomeText.h"
#include "app/UpdateHistory.h"
#include "app/UsbSession.h"
#include "platform/usb/LibusbHost.h"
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

constexpr const char* kProduct = "Taliska+";
using Clock = std::chrono::steady_clock;

struct Unit {
    ConnectedUnit where;
    CliWorkflow flow;
    UnitReading before;
    std::shared_ptr<WriteProgress> progress = std::make_shared<WriteProgress>();
    WriteFraction fraction{0, 0};
    enum class State { Current, Waiting, Running, Ended, NotFound } state = State::Waiting;
    std::optional<UpdateReport> report;
    Clock::time_point started, ended;
    int lastTenth = -1;
    UpdatePhase lastPhase = UpdatePhase::Switching;
    bool told = false;

    std::string name() const {
        return where.info.serialNumber.empty() ? where.location : where.info.serialNumber;
    }
    bool good() const {
        return state == State::Current || (report && report->outcome == UpdateOutcome::Verified);
    }
    std::string outcome() const {
        if (state == State::Current) return "up to date";
        if (state == State::NotFound) return "not found";
        if (!report) return "not updated";
        switch (report->outcome) {
        case UpdateOutcome::Verified:
            return "updated, verified";
        case UpdateOutcome::UnitBusy:
            return "busy (another program)";
        default:
            return std::string("failed: ") + outcomeName(report->outcome);
        }
    }
};

std::string progressLine(const Unit& u) {
    char line[160];
    const std::string serial = printable(u.name());
    if (u.state == Unit::State::Waiting) {
        std::snprintf(line, sizeof line, "%-12s %-8s waiting", serial.c_str(),
                      printable(u.where.location).c_str());
        return line;
    }
    if (u.state != Unit::State::Running) {
        std::snprintf(line, sizeof line, "%-12s %-8s %s", serial.c_str(), printable(u.where.location).c_str(),
                      u.outcome().c_str());
        return line;
    }
    const UpdatePhase phase = u.progress->phase;
    if (phase != UpdatePhase::WritingImageB && phase != UpdatePhase::WritingImageA) {
        // A phase that waits: the seconds waited against its bound, not a bar that stands still.
        const int waited =
            int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - u.progress->phaseBegan())
                    .count());
        std::snprintf(line, sizeof line, "%-12s %-8s %-32s %d s", serial.c_str(),
                      printable(u.where.location).c_str(), phaseLabel(phase), waited);
        if (const uint32_t bound = phaseBoundSeconds(phase))
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), " (at most %u s)",
                          bound);
        return line;
    }
    const int percent = u.fraction.percent(phase, u.progress->done);
    constexpr int kWidth = 20;
    const int filled = percent * kWidth / 100;
    std::snprintf(line, sizeof line, "%-12s %-8s %-32s [%.*s%*s] %3d%%", serial.c_str(),
                  printable(u.where.location).c_str(), phaseLabel(phase), filled, "####################",
                  kWidth - filled, "", percent);
    return line;
}

void printJson(const CliStreams& s, const Unit& u) {
    JsonObject j;
    const bool written = u.report.has_value();
    const UnitReading& shown = written && u.report->after.found ? u.report->after : u.before;
    j["state"] = u.state == Unit::State::Current                           ? "up-to-date"
                 : u.state == Unit::State::NotFound                        ? "no-device"
                 : u.good()                                                ? "updated"
                 : written && u.report->outcome == UpdateOutcome::UnitBusy ? "busy"
                 : !written ? "update-available" // declined, or left when the program was asked to end
                            : "failed";
    j["serial"] = u.where.info.serialNumber;
    j["port"] = u.where.location;
    // As the single-unit run says it: the reading after the write where there was one, else the one before
    // (none for a unit that did not come back).
    const bool read = u.state == Unit::State::Current ||
                      (written && (u.report->after.found || u.report->outcome != UpdateOutcome::NotBack));
    j["installed"] = read ? JsonObject(shown.installed) : JsonObject(nullptr);
    j["carried"] = shown.carried;
    const bool wrote = written && u.report->outcome != UpdateOutcome::SwitchFailed &&
                       u.report->outcome != UpdateOutcome::UnitBusy;
    j["result"] = wrote ? JsonObject(outcomeNumber(u.report->outcome)) : JsonObject(nullptr);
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
        std::fprintf(s.err, "No %s found%s.\n", kProduct, cl.chooses() ? " of those chosen" : "");
        if (session.inaccessibleUnits() > 0)
            std::fprintf(s.err, "%s\n", Platform::LibusbHost::accessAdvice());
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
        std::fprintf(s.err, "No %s %s%s found.\n", kProduct, serial.empty() ? "on port " : "",
                     printable(serial.empty() ? port : serial).c_str());
        units.push_back(std::move(u));
    };
    for (ConnectedUnit& where : found) {
        auto u = std::make_unique<Unit>();
        u->where = std::move(where);
        u->flow = makeWorkflow();
        u->flow.workflow->logic().setChoice({u->where.info.serialNumber, u->where.location});
        u->before = u->flow.workflow->inspect();
        u->state = !u->before.found         ? Unit::State::NotFound
                   : u->before.updateNeeded ? Unit::State::Waiting
                                            : Unit::State::Current;
        std::fprintf(s.err, "%s %s on port %s: installed %s, updater %s%s\n", kProduct,
                     printable(u->name()).c_str(), printable(u->where.location).c_str(),
                     u->before.found ? u->before.installed.c_str() : "?", u->before.carried.c_str(),
                     u->before.updateMode ? " (in update mode)" : "");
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
            std::fprintf(s.err, "%zu of %zu units can be updated. Update them now? [y/N] ", needing,
                         units.size());
            std::fflush(s.err);
            char line[64] = {};
            go = std::fgets(line, sizeof line, s.in) && (line[0] == 'y' || line[0] == 'Y');
        }
        if (!go) {
            std::fprintf(s.err, "%zu of %zu units can be updated. Run with --yes to update them.\n", needing,
                         units.size());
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
                             printable(u->where.location).c_str(), phaseLabel(phase), tenth * 10);
            else
                std::fprintf(s.err, "%s (%s): %s...\n", printable(u->name()).c_str(),
                             printable(u->where.location).c_str(), phaseLabel(phase));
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
    std::fprintf(table, "%-12s %-8s %-8s    %-8s %-24s %s\n", "SERIAL", "PORT", "BEFORE", "AFTER", "OUTCOME",
                 "TIME");
    int good = 0;
    for (const auto& u : units) {
        const bool written = u->report.has_value();
        const std::string after = u->state == Unit::State::Current    ? u->before.installed
                                  : written && u->report->after.found ? u->report->after.installed
                                                                      : "-";
        const double seconds = written ? std::chrono::duration<double>(u->ended - u->started).count() : 0.0;
        std::fprintf(table, "%-12s %-8s %-8s -> %-8s %-24s %.1f s\n", printable(u->name()).c_str(),
                     printable(u->where.location).c_str(),
                     u->before.found ? u->before.installed.c_str() : "?", after.c_str(), u->outcome().c_str(),
                     seconds);
        good += u->good();
    }
    for (const auto& u : units) {
        if (!u->report || u->good() || !u->flow.history) continue;
        if (const auto log = u->flow.history->lastLog(); !log.empty())
            std::fprintf(s.err, "%s: if you contact technical support, send them this file: %s\n",
                         printable(u->name()).c_str(), printable(log).c_str());
    }
    if (good == int(units.size())) return kExitOk;
    return good == 0 ? kExitNotUpdated : kExitSome;
}
