#pragma once
// The USB side of a run: the libusb host, or the simulated bus with a scenario's unit, and the vendor driver
// over it, installed for the process for as long as the session lives.
#include "app/SimulationScenario.h"
#include "platform/usb/SimulatedUnit.h"
#include "platform/usb/UsbHost.h"
#include "platform/usb/VendorDriver.h"

#include <memory>
#include <string>
#include <vector>

class UsbSession {
public:
    // Real USB. Null, with the reason, when USB cannot be used at all.
    static std::unique_ptr<UsbSession> openReal(std::string* error);
    // The scenario's unit on a simulated bus.
    static std::unique_ptr<UsbSession> openSimulated(const SimulationScenario& scenario);
    ~UsbSession();

    Platform::UsbHost& host() { return *host_; }
    Platform::VendorDriver& driver() { return *driver_; }
    bool simulated() const { return simulated_; }
    // A simulated unit is switched off and on again in update mode, as a user does with a unit that did
    // not switch by itself. Nothing happens on real USB.
    void powerCycleIntoUpdateMode();
    // Units of the vendor that this user may not open (an advice follows when there are any).
    int inaccessibleUnits();

private:
    UsbSession() = default;
    std::shared_ptr<Platform::UsbHost> host_;
    std::shared_ptr<Platform::VendorDriver> driver_;
    std::shared_ptr<Platform::SimulatedUnit> unit_;
    std::vector<std::shared_ptr<Platform::SimulatedUnit>> others_; // further units of the scenario
    Platform::SimulatedUnit::Options unitOptions_;
    bool simulated_ = false;
};
