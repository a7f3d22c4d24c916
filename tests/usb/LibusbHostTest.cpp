// The real libusb host against simulated units behind umockdev's usbdevfs emulation.
#include "platform/usb/LibusbHost.h"
#include "gp/src/common/GeneralPurpose.h"
#include "hwl2/DeviceRegistry.h"
#include "hwl2/Timing.h"
#include "hwl2/USBDevice.h"
#include "hwl2/USBDeviceFactory.h"
#include "platform/MainThread.h"
#include "platform/usb/DriverContract.h"
#include "platform/usb/VendorDriver.h"
#include "tests/hwl2/DefaultUnitChecks.h"
#include "tools/emulated-unit/UsbdevfsBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace HWL2;
using Platform::SimulatedUnit;

namespace {

class LibusbHostTest : public ::testing::Test {
protected:
    // The saved timing is put back in TearDown. The 200 ms request timeout sets the lower bound
    // that the timeout test checks.
    void SetUp() override {
        saved = timing();
        Timing t = saved;
        t.requestTimeoutMs = 200;
        setTiming(t);
        testbed = umockdev_testbed_new(); // before libusb starts
    }
    // Teardown runs in order: the driver is uninstalled and released before the host it was made
    // from, and the bridges before the testbed they were built on. The last call runs any work the
    // host still has queued for the main thread, so none of it spills into the next test.
    void TearDown() override {
        Platform::VendorDriver::install(nullptr);
        driver.reset();
        host.reset();
        bridges.clear();
        g_object_unref(testbed);
        setTiming(saved);
        Platform::runMainThreadWork();
    }

    // Bridges are numbered from 1 in the order they are plugged. A failed plug is only a non-fatal
    // expectation, so the bridge is returned anyway. The reference stays valid as more units are
    // plugged, because the vector moves the pointers, not the bridges.
    UsbdevfsBridge& plug(SimulatedUnit::Options options = {}) {
        auto unit = std::make_shared<SimulatedUnit>(options);
        bridges.push_back(std::make_unique<UsbdevfsBridge>(testbed, unit, int(bridges.size()) + 1));
        std::string error;
        EXPECT_TRUE(bridges.back()->plug(&error)) << error;
        return *bridges.back();
    }
    // If creation fails, the ASSERT returns only from this helper; host and driver then stay null,
    // and the test goes on.
    void startHost() {
        std::string error;
        host = Platform::LibusbHost::create(&error);
        ASSERT_TRUE(host) << error;
        driver = Platform::VendorDriver::create(host);
        Platform::VendorDriver::install(driver);
    }
    // The enumeration runs once without listening (second argument false), using the target DFU
    // filter narrowed to one product id. The arrival callback collects each unit's path. The
    // default 0x1820 is the simulated unit's product; another id should find nothing.
    std::vector<std::wstring> unitPaths(uint16_t productId = 0x1820) {
        USBDeviceFactory factory;
        std::vector<std::wstring> paths;
        factory.setCallbacks(
            [&](const USBDeviceOSHandle& h, const USBDeviceFilter&) { paths.push_back(h.path); }, nullptr);
        USBDeviceFilter filter = DeviceRegistry::targetDfuFilter();
        filter.productId = productId;
        factory.enumerate(filter, false);
        return paths;
    }
    // Runs the GUI thread's share of work until the condition holds (at most 5 s).
    bool waitFor(const std::function<bool()>& condition) {
        // Each pass drains every pending GLib default-context event, runs the queued main-thread
        // work, then checks the condition, polling about every 5 ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            Platform::runMainThreadWork();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Timing saved;
    UMockdevTestbed* testbed = nullptr;
    std::vector<std::unique_ptr<UsbdevfsBridge>> bridges;
    // The host is shared so that a detached thread in one test can keep its own reference.
    std::shared_ptr<Platform::LibusbHost> host;
    std::shared_ptr<Platform::VendorDriver> driver;
};

} // namespace

// The single unit is reported under a Windows-style device-interface path carrying its vendor,
// product, serial and location. A different product id finds nothing, and the unit opens and
// passes the default checks.
TEST_F(LibusbHostTest, EnumerationIdentityAndVendorRead) {
    plug();
    startHost();
    const auto paths = unitPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0],
              L"\\\\?\\usb#vid_2e6a&pid_1820#sn0001&loc_1_1#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}");
    EXPECT_TRUE(unitPaths(0x1822).empty());

    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(paths[0])));
    expectDefaultUnit(device);
}

// The simulated unit never answers vendor request 0xB3, so each read must end as a wait timeout
// after the 200 ms set in SetUp, yet well before 1.5 s. A standard GET_STATUS read succeeding
// straight afterwards shows the stuck transfer no longer holds the unit, and the second round
// shows this repeats.
TEST_F(LibusbHostTest, TimedOutRequestIsCancelledAndTheNextOneWorks) {
    SimulatedUnit::Options o;
    o.faults.hangRequest = 0xB3;
    plug(o);
    startHost();
    const auto paths = unitPaths();
    ASSERT_EQ(paths.size(), 1u);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(paths[0])));
    for (int round = 0; round < 2; ++round) {
        uint8_t reply[2];
        ControlRequest read{0xC0, 0xB3, 0, 0x1D, 2, reply, 0};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(device.controlTransfer(read), Platform::kWaitTimeout);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(200));
        EXPECT_LT(took, std::chrono::milliseconds(1500));
        ControlRequest status{0x80, 0, 0, 0, 2, reply, 0};
        EXPECT_EQ(device.controlTransfer(status), 0u) << "the bus is free again";
    }
}

TEST_F(LibusbHostTest, RemovalWhileARequestIsOutstanding) {
    SimulatedUnit::Options o;
    o.faults.hangRequest = 0xB3;
    auto& bridge = plug(o);
    startHost();
    // The 3 s timeout is set after the host starts. The 2.5 s bound below can then only be met if
    // the unplug, not the timeout, ends the read.
    Timing t = timing();
    t.requestTimeoutMs = 3000;
    setTiming(t);
    const auto paths = unitPaths();
    ASSERT_EQ(paths.size(), 1u);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(paths[0])));
    uint32_t result = 0;
    std::thread reader([&] {
        uint8_t reply[2];
        ControlRequest read{0xC0, 0xB3, 0, 0x1D, 2, reply, 0};
        result = device.controlTransfer(read);
    });
    // This waits until the unit has actually received the hanging request, so the unplug always
    // lands while it is outstanding.
    while (bridge.unit().requestCount(0xC0, 0xB3) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    bridge.unplug();
    reader.join();
    // Any non-zero status counts here, since only the timing is checked closely.
    EXPECT_NE(result, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
        << "not left to time out";
}

// A handle closed while its transfers are outstanding, cancelled or just completing: every completion runs
// exactly once, none after the memory behind it has gone (the sanitizer builds run this), and the unit
// answers a new handle afterwards. The rounds vary the moment of the close against the completion.
TEST_F(LibusbHostTest, ClosingAHandleWhileItsTransfersEndIsSafe) {
    SimulatedUnit::Options o;
    o.faults.hangRequest = 0xB3;
    plug(o);
    startHost();
    const auto devices = host->devices();
    ASSERT_EQ(devices.size(), 1u);
    // Per transfer: how often its completion ran, and whether it said Completed.
    struct Counts {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> runs;
        std::vector<bool> completed;
    };
    // The counts are shared with every completion, so they outlive any callback that runs late.
    auto counts = std::make_shared<Counts>();
    // Slot 2*round is the hanging request and slot 2*round+1 is the status read; 60 rounds give
    // 120 slots.
    const auto completion = [counts](size_t index) {
        return [counts, index](Platform::UsbStatus s, std::span<const uint8_t>) {
            std::lock_guard guard(counts->lock);
            ++counts->runs[index];
            if (s == Platform::UsbStatus::Completed) counts->completed[index] = true;
            counts->changed.notify_all();
        };
    };
    const Platform::UsbSetup hanging{0xC0, 0xB3, 0, 0x1D, 2};
    const Platform::UsbSetup status{0x80, 0, 0, 0, 2};
    constexpr int kRounds = 60;
    counts->runs.assign(2 * kRounds, 0);
    counts->completed.assign(2 * kRounds, false);
    for (int round = 0; round < kRounds; ++round) {
        Platform::UsbStatus why{};
        auto handle = host->open(devices[0].id, &why);
        ASSERT_TRUE(handle) << "round " << round;
        const uint64_t stuck = handle->submitControl(hanging, {}, completion(size_t(2 * round)));
        // May complete while the handle closes.
        handle->submitControl(status, {}, completion(size_t(2 * round + 1)));
        // Rounds with remainder 0 close at once, remainder 1 cancel the stuck transfer first, and
        // remainder 2 sleep 50*(round%7) µs before closing; for example, round 5 sleeps 250 µs and
        // round 14 does not sleep.
        if (round % 3 == 1) handle->cancel(stuck);
        if (round % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        // Dropping the only reference closes the handle while its transfers are still outstanding.
        handle.reset();
    }
    std::unique_lock guard(counts->lock);
    const auto allRan = [&] { return std::count(counts->runs.begin(), counts->runs.end(), 0) == 0; };
    EXPECT_TRUE(counts->changed.wait_for(guard, std::chrono::seconds(5), allRan)) << "every completion ran";
    for (size_t i = 0; i < counts->runs.size(); ++i) {
        EXPECT_EQ(counts->runs[i], 1)
            << "transfer " << i << " completed once, not " << counts->runs[i] << " times";
        // Even slots are the hanging requests, which the unit never answers, so they must end
        // without Completed; the odd slots may go either way.
        if (i % 2 == 0) {
            EXPECT_FALSE(counts->completed[i]) << "the hanging request " << i << " said it completed";
        }
    }
    guard.unlock();
    // A fresh open through the factory must still find the unit and read from it after all the
    // closes.
    const auto paths = unitPaths();
    ASSERT_EQ(paths.size(), 1u);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(paths[0])));
    uint8_t reply[2];
    ControlRequest get{0x80, 0, 0, 0, 2, reply, 0};
    EXPECT_EQ(device.controlTransfer(get), 0u);
}

// A handle whose last reference goes in its own transfer's completion (on the event thread, where libusb
// holds its lock of the open devices): it is closed after that round, not inside it, so the host opens the
// unit again, answers, and goes away.
TEST_F(LibusbHostTest, AHandleLetGoInItsOwnCompletion) {
    plug();
    startHost();
    const auto devices = host->devices();
    ASSERT_EQ(devices.size(), 1u);
    Platform::UsbStatus why{};
    auto handle = host->open(devices[0].id, &why);
    ASSERT_TRUE(handle);
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    handle->submitControl({0x80, 0, 0, 0, 2}, {},
                          [&, last = handle](Platform::UsbStatus, std::span<const uint8_t>) mutable {
                              last.reset();
                              std::lock_guard guard(lock);
                              ran = true;
                              changed.notify_all();
                          });
    handle.reset();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(5), [&] { return ran; }));
    }
    // On a thread of its own, left behind should it hang: a thread that waited for itself holds every later
    // open, and the test says so rather than waiting with it.
    auto answered = std::make_shared<std::promise<bool>>();
    auto result = answered->get_future();
    std::thread([host = host, id = devices[0].id, answered]() mutable {
        Platform::UsbStatus ignored{};
        bool ok = false;
        if (auto next = host->open(id, &ignored)) {
            auto got = std::make_shared<std::promise<bool>>();
            auto reply = got->get_future();
            next->submitControl({0x80, 0, 0, 0, 2}, {},
                                [got](Platform::UsbStatus s, std::span<const uint8_t>) {
                                    got->set_value(s == Platform::UsbStatus::Completed);
                                });
            // This is true only if the reply arrives within 5 s and reports Completed.
            ok = reply.wait_for(std::chrono::seconds(5)) == std::future_status::ready && reply.get();
        }
        host.reset(); // the fixture's host goes with the fixture, not later on this thread
        answered->set_value(ok);
    }).detach();
    // The outer 10 s wait is longer than the thread's own 5 s one, so a false result from the
    // thread is told apart from a stuck host.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the host is stuck";
    EXPECT_TRUE(result.get());
}

// The factory listens (second argument true) before any unit exists, so the arrival can only come
// from hotplug. waitFor has to run the main-thread work for the callbacks to fire, and the removal
// must name the same path as the arrival.
TEST_F(LibusbHostTest, HotplugReachesAListeningFactory) {
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "T"));
    startHost();
    USBDeviceFactory factory;
    std::vector<std::wstring> arrived, removed;
    factory.setCallbacks(
        [&](const USBDeviceOSHandle& h, const USBDeviceFilter&) { arrived.push_back(h.path); },
        [&](const USBDeviceOSHandle& h, const USBDeviceFilter&) { removed.push_back(h.path); });
    USBDeviceFilter filter = DeviceRegistry::targetDfuFilter();
    ASSERT_TRUE(factory.enumerate(filter, true));
    EXPECT_TRUE(arrived.empty());

    auto& bridge = plug();
    EXPECT_TRUE(waitFor([&] { return !arrived.empty(); })) << "arrival";
    bridge.unplug();
    EXPECT_TRUE(waitFor([&] { return !removed.empty(); })) << "removal";
    EXPECT_EQ(removed, arrived);
    factory.clearDevices();
    GP::shutdownGeneralPurpose();
}
