#pragma once
// The simulated units that --simulate offers, each with the bus it hangs on.
#include "platform/usb/SimulatedUnit.h"
#include "platform/usb/SimulatedUsbHost.h"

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
    Platform::SimulatedUsbHost::Timing bus;

    static std::optional<SimulationScenario> find(std::string_view name);
    // "outdated, current, ..."
    static std::string names();
    // Shortens every simulated duration by the factor (0 < factor <= 1).
    void scaleTime(double factor);
};
