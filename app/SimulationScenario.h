#pragma once
// The simulated units that --simulate offers, each with the bus it hangs on.
#include "platform/usb/SimulatedUnit.h"
#include "platform/usb/SimulatedUsbHost.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct SimulationScenario {
    static constexpr std::string_view kDefault = "outdated";

    std::string_view name;
    std::string_view description;
    bool unitPresent = true;
    int units = 1; // units on the bus, serial numbers SN0001, SN0002, ...
    Platform::SimulatedUnit::Options unit;
    // What sets one unit of several apart (unit numbers from 1), applied on top of unit.
    std::function<void(int unit, Platform::SimulatedUnit::Options&)> eachUnit;
    double timeScale = 1.0; // applied to what eachUnit sets
    Platform::SimulatedUsbHost::Timing bus;

    static std::optional<SimulationScenario> find(std::string_view name);
    // "outdated, current, ..."
    static std::string names();
    // Shortens every simulated duration by the factor (0 < factor <= 1).
    void scaleTime(double factor);
    // The options of unit n (from 1): its serial number, what sets it apart, the time scale.
    Platform::SimulatedUnit::Options unitOptions(int n) const;
};
