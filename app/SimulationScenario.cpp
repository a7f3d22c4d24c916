/*
 * Builds named simulation scenarios from one static table. find gives a fresh scenario the
 * baseline timings and then applies the matching row's edit, and names lists the rows in table
 * order. unitOptions derives each unit's options from the shared unit plus its serial number and
 * the eachUnit tweak. scaleTime rescales the shared unit and bus timings at once, while values set
 * through eachUnit are only scaled later, in unitOptions, through the accumulated timeScale.
 */
#include "app/SimulationScenario.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string_view name;
    std::string_view description;
    std::function<void(SimulationScenario&)> edit;
};

const std::vector<Row>& rows() {
    // A function-local static, so the table is built once, on first use. The "outdated" row edits
    // nothing, so that scenario runs on the Options defaults and the baseline timings set in find.
    static const std::vector<Row> table = {
        {"outdated", "revision 0.1.8, secondary revision 5: an update is needed", [](auto&) {}},
        {"current", "revision 0.1.9, secondary revision 6: up to date",
         [](auto& s) {
             s.unit.revision = 0x0019;
             s.unit.vendorValue = 6;
         }},
        {"newer", "revision 0.1.10: newer than the updater's", [](auto& s) { s.unit.revision = 0x001A; }},
        {"boot-fails", "the unit ignores the switch to update mode",
         [](auto& s) { s.unit.faults.ignoreDetach = true; }},
        {"write-fails", "the unit reports a write error in the middle of image A",
         [](auto& s) { s.unit.faults.statusErrorAtBlock = 45; }},
        {"no-return", "the unit does not come back after the write",
         [](auto& s) { s.unit.faults.noReturn = true; }},
        {"wrong-secondary", "the unit comes back at 0.1.9 with secondary revision 7",
         [](auto& s) { s.unit.faults.returnVendorValue = 7; }},
        {"busy", "long busy waits while writing, and a restart during manifestation",
         [](auto& s) {
             s.unit.pollTimeoutMs = 250;
             s.unit.manifestationTolerant = false;
         }},
        {"absent", "no unit is connected", [](auto& s) { s.unitPresent = false; }},
        {"two-units", "two outdated units on one desk, SN0001 and SN0002", [](auto& s) { s.units = 2; }},
        {"lab", "four units: SN0001 outdated, SN0002 current, SN0003 slow to come back, SN0004's write fails",
         [](auto& s) {
             s.units = 4;
             // Runs in unitOptions after the serial number is set, so it may override any option.
             // Unit numbers it does not match, here 1, keep the shared unit's options unchanged.
             s.eachUnit = [](int n, Platform::SimulatedUnit::Options& o) {
                 if (n == 2) {
                     o.revision = 0x0019;
                     o.vendorValue = 6;
                 } else if (n == 3) {
                     // This is set per unit, so scaleTime does not touch it directly. unitOptions
                     // multiplies it by timeScale instead: 7000 at a timeScale of 0.1 becomes 700.
                     o.returnDelayMs = 7000;
                 } else if (n == 4) {
                     o.faults.statusErrorAtBlock = 45;
                 }
             };
         }},
    };
    return table;
}

} // namespace

std::optional<SimulationScenario> SimulationScenario::find(std::string_view name) {
    for (const Row& row : rows()) {
        // Names must match exactly; a name matching no row falls through to nullopt.
        if (row.name != name) continue;
        SimulationScenario s;
        s.name = row.name;
        s.description = row.description;
        // Timings of the real unit, roughly: quick transfers, a second or so to come back on the bus.
        s.unit.pollTimeoutMs = 5;
        s.unit.manifestTimeMs = 1200;
        s.unit.selfDetachMs = 100;
        s.bus.controlLatencyUs = 250;
        s.bus.reenumerationMs = 1500;
        // The edit runs after the baseline, so a row's values win: "busy" replaces the
        // pollTimeoutMs of 5 with 250.
        row.edit(s);
        return s;
    }
    return std::nullopt;
}

std::string SimulationScenario::names() {
    std::string out;
    for (const Row& row : rows()) {
        if (!out.empty()) out += ", ";
        out += row.name;
    }
    return out;
}

Platform::SimulatedUnit::Options SimulationScenario::unitOptions(int n) const {
    Platform::SimulatedUnit::Options o = unit;
    // For example, n = 2 gives "SN0002". Unit 1 keeps whatever serial number the shared unit
    // carries.
    if (n > 1) o.serialNumber = "SN000" + std::to_string(n);
    if (eachUnit) {
        eachUnit(n, o);
        o.returnDelayMs = uint32_t(std::lround(double(o.returnDelayMs) * timeScale));
    }
    return o;
}

void SimulationScenario::scaleTime(double factor) {
    // The factor accumulates over calls: two calls with 0.5 leave timeScale at 0.25 for eachUnit's
    // values.
    timeScale *= factor;
    // Converts lround's result back to the field's type after promotion. lround rounds halves away
    // from zero, so at a factor of 0.1 a pollTimeoutMs of 5 gives lround(0.5) = 1, and a
    // manifestTimeMs of 1200 gives 120.
    const auto scale = [&](auto& value) { value = decltype(value + 0)(std::lround(double(value) * factor)); };
    scale(unit.pollTimeoutMs);
    scale(unit.manifestTimeMs);
    scale(unit.selfDetachMs);
    scale(bus.controlLatencyUs);
    scale(bus.reenumerationMs);
}
