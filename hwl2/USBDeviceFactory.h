#pragma once
// Finds the device interfaces that match a filter and reports each accepted one to an arrival callback;
// optionally keeps listening for later arrivals and removals of the same interface class.
#include "hwl2/USBDeviceTypes.h"

#include <functional>
#include <memory>

namespace HWL2 {

class USBDeviceFactory {
public:
    class OSImpl;
    using Callback = std::function<void(const USBDeviceOSHandle&, const USBDeviceFilter&)>;

    USBDeviceFactory();
    virtual ~USBDeviceFactory();
    USBDeviceFactory(const USBDeviceFactory&) = delete;
    USBDeviceFactory& operator=(const USBDeviceFactory&) = delete;

    // An empty callback disables that report.
    void setCallbacks(Callback arrival, Callback removal);
    // One pass over the present interfaces; with watch, also listens from now on (until clearDevices).
    // False when no interface list can be had (or the key names no interface class).
    bool enumerate(const USBDeviceFilter& filter, bool watch);
    // Forgets every path seen and stops listening.
    void clearDevices();
    bool lastResult() const { return lastResult_; }

    const Callback& arrivalCallback() const { return arrival_; }
    const Callback& removalCallback() const { return removal_; }

private:
    std::unique_ptr<OSImpl> impl_;
    bool lastResult_ = false;
    Callback arrival_;
    Callback removal_;
};

} // namespace HWL2
