/*
 * Opens the USB side of a run, real or simulated, and installs the vendor driver over its host for
 * the whole process until the destructor installs null. A simulated session keeps every unit it
 * plugged alive, and it can replace its first unit with one in update mode on the same port.
 */
#include "app/UsbSession.h"

#include "platform/usb/DriverContract.h"
#include "platform/usb/SimulatedUsbHost.h"
#include "platform/usb/SystemUsbHost.h"
#include "platform/usb/UsbDescriptors.h"

std::unique_ptr<UsbSession> UsbSession::openReal(std::string* error) {
    auto host = Platform::createSystemUsbHost(error);
    // No host means null is returned and no driver is installed.
    if (!host) return nullptr;
    std::unique_ptr<UsbSession> session(new UsbSession);
    session->host_ = host;
    session->driver_ = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(session->driver_);
    return session;
}

std::unique_ptr<UsbSession> UsbSession::openSimulated(const SimulationScenario& scenario) {
    auto host = Platform::SimulatedUsbHost::create(scenario.bus);
    std::unique_ptr<UsbSession> session(new UsbSession);
    session->simulated_ = true;
    session->unitOptions_ = scenario.unit;
    // With no unit present, the options stay scenario.unit, which a later power cycle builds from.
    // Otherwise unit 1 becomes unit_, and units 2 to scenario.units go to others_, held here so
    // that they stay plugged.
    if (scenario.unitPresent) {
        session->unitOptions_ = scenario.unitOptions(1);
        session->unit_ = std::make_shared<Platform::SimulatedUnit>(session->unitOptions_);
        host->plug(session->unit_);
        for (int i = 2; i <= scenario.units; ++i) {
            session->others_.push_back(std::make_shared<Platform::SimulatedUnit>(scenario.unitOptions(i)));
            host->plug(session->others_.back());
        }
    }
    session->host_ = host;
    session->driver_ = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(session->driver_);
    return session;
}

UsbSession::~UsbSession() {
    Platform::VendorDriver::install(nullptr);
}

void UsbSession::powerCycleIntoUpdateMode() {
    if (!simulated_) return;
    // The cast holds because simulated_ is set only by openSimulated, which always uses a
    // SimulatedUsbHost.
    auto host = std::static_pointer_cast<Platform::SimulatedUsbHost>(host_);
    // The port is 0 when no unit was plugged; otherwise the new unit takes the old one's port.
    const int port = unit_ ? host->portOf(unit_) : 0;
    if (unit_) host->unplug(unit_);
    Platform::SimulatedUnit::Options options = unitOptions_;
    options.dfuMode = true;
    options.faults.ignoreDetach = false;
    unit_ = std::make_shared<Platform::SimulatedUnit>(options);
    host->plug(unit_, port);
}

int UsbSession::inaccessibleUnits() {
    int count = 0;
    for (const auto& device : host_->devices()) {
        const auto id = Platform::parseDeviceDescriptor(device.deviceDescriptor);
        // Devices whose descriptor cannot be parsed are not counted.
        if (id && id->vendorId == Platform::kVendorId && !device.accessible) ++count;
    }
    return count;
}
