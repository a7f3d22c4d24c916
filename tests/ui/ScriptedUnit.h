#pragma once
// A unit and its update worker as the wizard sees them through the settings' callables, answering from a
// script and recording the calls.
#include "ui/FirmwareUpdaterSettings.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct ScriptedUnit {
    std::deque<bool> find, enter, check; // answers in order; false once used up
    bool workerStarts = true;
    std::string installed = "0.1.8", carried = "0.1.9", serial = "SN0001";
    bool updateNeeded = true;
    std::string installedAfterWrite = "0.1.9";
    bool open = false;
    std::shared_ptr<WizardResultCell> cell;
    std::vector<std::string> calls;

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
        s.productCode = s.productCode2 = "Rivet";
        s.notice = "\u00A9 2026";
        s.version = "1.0.0 (R279)";
        s.credits1 = "Firmware updater, DFU 1.1 engine, own widget toolkit";
        s.credits2 = "Typeface: Open Sans, Apache License 2.0";
        s.credits3 = "Built on SDL2, libusb, FreeType, libpng, zlib,";
        s.credits4 = "libjpeg (IJG), Little CMS, utf8proc, Boost, fmt";
        s.findDevice = [this] {
            calls.push_back("find");
            return open = next(find);
        };
        s.enterUpdateMode = [this] {
            calls.push_back("enter");
            return next(enter);
        };
        s.checkUpdateMode = [this] {
            calls.push_back("check");
            return next(check);
        };
        s.startUpdate = [this](const std::shared_ptr<WizardResultCell>& c) {
            calls.push_back("start");
            cell = c;
            if (!workerStarts) c->store(-1);
            return workerStarts;
        };
        s.getDeviceInfo = [this](std::string& sn, std::string& inst, std::string& carr, bool& needed) {
            calls.push_back("info");
            carr = carried;
            if (!open) return;
            sn = serial, inst = installed, needed = updateNeeded;
        };
        return s;
    }
    // The worker ends with this result; a written unit restarts at the new revision.
    void finish(int32_t result) {
        if (result > 0) installed = installedAfterWrite;
        cell->store(result);
    }
};
