#pragma once
// A unit and its update workflow as the wizard sees them through the settings' callables, answering from a
// script and recording the calls. The test ends the scripted worker; what it reports reaches the window
// through the GUI thread's queue, as the real worker's reports do.
#include "ui/FirmwareUpdaterSettings.h"
#include "updater/FirmwareImages.h"
#include "updater/UpdateOutcome.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

struct ScriptedUnit {
    std::deque<bool> find; // answers in order; false once used up
    bool workerStarts = true;
    std::string installed = "0.1.8", carried = "0.1.9", serial = "SN0001";
    bool updateNeeded = true;
    std::string installedAfterWrite = "0.1.9";
    bool open = false;
    bool running = false;
    WizardObserver observer;
    // What a failure reports beside its number (the program's record fills them from the outcome).
    std::string detail = "The unit did not come back after the write.";
    std::string logPath = "/home/musician/.local/state/taliska-updater/2026-12-14T10-02-11.402Z-SN0001.log";
    std::vector<std::string> calls;
    // Several units connected (the window offers the choice): each is found while connected, and the one
    // chosen gives the rows its serial number and firmware.
    std::vector<WizardUnit> units;
    size_t chosen = 0;
    bool anyUnit = true;           // no choice made: the search takes the first unit connected
    std::vector<std::string> gone; // serial numbers of the units unplugged since they were listed

    // "0.1.9" as bcdDevice 0x0019.
    static uint16_t revisionOf(const std::string& text) {
        unsigned a = 0, b = 0, c = 0;
        std::sscanf(text.c_str(), "%u.%u.%u", &a, &b, &c);
        return uint16_t(a << 8 | (b & 0xF) << 4 | (c & 0xF));
    }
    static bool next(std::deque<bool>& answers) {
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    FirmwareUpdaterSettings settings() {
        FirmwareUpdaterSettings s;
        s.deviceName = "Taliska+";
        s.updaterName = "Taliska+ Updater";
        s.headline = "TALISKA+ UPDATER";
        s.productCode = "Rivet";
        s.notice = "\u00A9 2026";
        s.version = "1.0.0 (R279)";
        s.credits1 = "Firmware updater, DFU 1.1 engine, own widget toolkit";
        s.credits2 = "Typeface: Open Sans, Apache License 2.0";
        s.credits3 = "Built on SDL2, libusb, FreeType, libpng, zlib,";
        s.credits4 = "libjpeg (IJG), Little CMS, utf8proc, Boost, fmt";
        s.supportAddress = "support@velm.example"; // as the program's record
        s.findDevice = [this] {
            calls.push_back("find");
            if (!units.empty()) {
                const auto connected = [this](size_t i) {
                    return std::find(gone.begin(), gone.end(), units[i].serial) == gone.end();
                };
                if (!anyUnit) return open = connected(chosen);
                for (size_t i = 0; i < units.size(); ++i)
                    if (connected(i)) {
                        take(i);
                        return open = true;
                    }
                return open = false;
            }
            return open = next(find);
        };
        if (!units.empty()) {
            s.listUnits = [this] {
                std::vector<WizardUnit> listed = units;
                for (size_t i = 0; i < listed.size(); ++i)
                    listed[i].chosen = i == chosen;
                return listed;
            };
            s.chooseUnit = [this](const std::string& sn, const std::string& port) {
                calls.push_back("choose " + sn + " " + port);
                if (running) return false;
                anyUnit = sn.empty() && port.empty();
                for (size_t i = 0; i < units.size(); ++i)
                    if (units[i].serial == sn && units[i].port == port) take(i);
                open = false;
                return true;
            };
        }
        s.startUpdate = [this](WizardStart how, WizardObserver o) {
            calls.push_back(how == WizardStart::Update ? "update" : "retry");
            if (!workerStarts || running) return false;
            observer = std::move(o);
            running = true;
            observer.phase("switching");
            return true;
        };
        s.getDeviceInfo = [this](std::string& sn, std::string& inst, std::string& carr, bool& needed) {
            calls.push_back("info");
            carr = carried;
            if (!open) return;
            sn = serial, inst = installed, needed = updateNeeded;
        };
        s.isUpdateRunning = [this] { return running; };
        return s;
    }
    void take(size_t i) {
        chosen = i, serial = units[i].serial, installed = units[i].installed;
        updateNeeded = installed != carried;
    }
    // Where the worker stands, as the program's record tells the window.
    void progress(const std::string& label, int percent, uint32_t boundSeconds = 0) {
        observer.progress(WizardProgress{label, percent, boundSeconds});
    }
    // The worker ends with the result given, as the program's record makes it from a report.
    void deliver(const WizardResult& r) {
        running = false;
        observer.finished(r);
    }
    // The worker ends: 'w' written and back (verified when it reports the carried revision), 'n' written
    // but never back, 'b' no update mode, 'f' a write failed, 'x' not ready for writing, 'u' found up to
    // date before anything was sent.
    void finish(char how) {
        WizardResult r;
        if (how == 'w') {
            // The program's own verdict decides, on the unit as the script has it after the write.
            installed = installedAfterWrite;
            UnitReading before, after;
            before.found = after.found = true;
            before.serial = after.serial = serial;
            after.installed = installed, after.carried = carried;
            after.revision = revisionOf(installed);
            after.secondary = FirmwareImages::kCarriedSecondaryRevision;
            after.secondaryRead = true;
            const bool verified = verifyUnit(before, after) == VerifyFinding::None;
            r.unitRead = true;
            r.serial = serial, r.installed = installed, r.carried = carried;
            r.screen = verified ? WizardResult::Screen::Succeeded : WizardResult::Screen::Failed;
            r.error = errorNumber(verified ? UpdateOutcome::Verified : UpdateOutcome::NotVerified);
            if (!verified) r.detail = detail, r.logPath = logPath;
        } else if (how == 'b') {
            r.screen = WizardResult::Screen::BootFailed;
            r.detail = "The unit did not restart in update mode."; // the message says it: not shown
            r.logPath = logPath; // the switch went to the unit: it has its log
        } else if (how == 'u') {
            // Read again once the unit was the run's: another program had written it meanwhile.
            installed = installedAfterWrite;
            r.screen = WizardResult::Screen::UpToDate;
            r.unitRead = true;
            r.serial = serial, r.installed = installed, r.carried = carried;
        } else {
            r.detail = detail, r.logPath = logPath;
            r.error = errorNumber(how == 'n'   ? UpdateOutcome::NotBack
                                  : how == 'f' ? UpdateOutcome::WriteFailed
                                               : UpdateOutcome::NotReady);
        }
        running = false;
        observer.finished(r);
    }
};
