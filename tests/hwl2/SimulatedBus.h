/*
 * Gives each test its own simulated host, with a vendor driver built on it and installed. The
 * hardware layer's request timeout is cut to 50 ms. SetUp saves the timing first and drains
 * pending main-thread work last. TearDown reverses this: it drains work while the driver is still
 * installed, uninstalls the driver, releases it before the host, and then restores the saved
 * timing. Tests that change the timing themselves still get it restored here.
 */
#pragma once
// A zero-latency simulated bus with the vendor driver installed on it, and the hardware layer's waits
// shortened, for tests.
#include "hwl2/Timing.h"
#include "platform/MainThread.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/SimulatedUsbHost.h"
#include "platform/usb/VendorDriver.h"

#include <gtest/gtest.h>

#include <memory>

class SimulatedBus : public ::testing::Test {
protected:
    void SetUp() override {
        saved = HWL2::timing();
        HWL2::Timing fast = saved;
        // 50 ms is the lower bound that the hung-request test in USBDeviceTest measures.
        fast.requestTimeoutMs = 50;
        HWL2::setTiming(fast);
        host = Platform::SimulatedUsbHost::create();
        driver = Platform::VendorDriver::create(host);
        Platform::VendorDriver::install(driver);
        Platform::runMainThreadWork(); // broadcasts left over from earlier tests
    }
    void TearDown() override {
        // Runs the broadcasts from this test's unplugs while the driver is still installed, so
        // they do not carry over into the next test.
        Platform::runMainThreadWork();
        Platform::VendorDriver::install(nullptr);
        driver.reset();
        host.reset();
        HWL2::setTiming(saved);
    }

    // Sets all three simulated delays to zero, so polling, manifesting and self-detach finish at
    // once.
    static Platform::SimulatedUnit::Options quick() {
        Platform::SimulatedUnit::Options o;
        o.pollTimeoutMs = 0;
        o.manifestTimeMs = 0;
        o.selfDetachMs = 0;
        return o;
    }
    std::shared_ptr<Platform::SimulatedUnit> plug(Platform::SimulatedUnit::Options options = quick()) {
        auto unit = std::make_shared<Platform::SimulatedUnit>(std::move(options));
        host->plug(unit);
        return unit;
    }
    // The unit's interface path under the vendor's DFU class (or another class).
    std::wstring pathOf(const std::shared_ptr<Platform::SimulatedUnit>& unit,
                        const Platform::Guid& cls = Platform::kGuidVelmDfu) {
        // Finds the unit's host record by serial number, device descriptor and location "1-" plus
        // its port. For port 3, for example, the location must be "1-3".
        for (const auto& record : host->devices())
            if (record.serialNumber == unit->serialNumber() &&
                record.deviceDescriptor == unit->deviceDescriptor() &&
                record.location == "1-" + std::to_string(host->portOf(unit)))
                return Platform::VendorDriver::interfacePath(record, cls);
        // Returns empty when no record matches, for instance after the unit has been unplugged, so
        // callers take the path before they unplug.
        return {};
    }

    HWL2::Timing saved;
    std::shared_ptr<Platform::SimulatedUsbHost> host;
    std::shared_ptr<Platform::VendorDriver> driver;
};
