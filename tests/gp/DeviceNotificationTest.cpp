/*
 * Checks that device broadcasts sent through Platform::deliverDeviceBroadcast reach the listeners
 * registered with GP, and what each listener is told. For each broadcast, each listener gets
 * onDeviceChange and then the call for the record's type, in registration order. Only arrival and
 * removal are passed on, and a volume mask gives one call per set bit. The listener list may
 * change during a dispatch. The fixture brings GP up and down around each test, so every test
 * registers and unregisters its own Recorders on the shared log.
 */
#include "gp/src/common/DeviceNotificationWindow.h"
#include "gp/src/common/GeneralPurpose.h"
#include "gp/src/common/VolumeInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Platform::DeviceBroadcastHeader;

namespace {

// Records what it is told in a shared log, and can run an action from its device-change callback.
class Recorder : public GP::DeviceNotificationListener {
public:
    // The log is held by reference, so it must outlive the recorder; the fixture's log outlives
    // the test body's locals.
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // Kind is 0 for kDeviceArrival and 1 for kDeviceRemoveComplete, as the expected logs show. The
    // action runs after logging, so a listener that unregisters itself still shows its change
    // entry.
    void onDeviceChange(int kind) override {
        log_.push_back(name_ + ":change" + std::to_string(kind));
        if (onChange) onChange();
    }
    void onDeviceInterfaceChange(int kind, const Platform::DeviceBroadcastInterface* r) override {
        log_.push_back(name_ + ":iface" + std::to_string(kind) + ":" +
                       std::string(r->name.begin(), r->name.end()));
    }
    void onVolumeChange(int kind, const char* drive) override {
        // Only the first character of drive is logged, e.g. "A".
        log_.push_back(name_ + ":volume" + std::to_string(kind) + ":" + *drive);
    }
    std::function<void()> onChange;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class DeviceNotification : public ::testing::Test {
protected:
    // ASSERT_TRUE in SetUp stops the test before its body when init fails.
    void SetUp() override { ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "T")); }
    void TearDown() override { GP::shutdownGeneralPurpose(); }

    // Sends a broadcast the way the USB driver does.
    static void broadcast(uintptr_t event, const DeviceBroadcastHeader& record) {
        // Goes through the platform delivery path, so GP's own window proc does the routing, not
        // the test.
        Platform::deliverDeviceBroadcast(Platform::kMessageDeviceChange, event, &record);
    }
    std::vector<std::string> log;
};

// Only the name is set; the other fields keep their defaults.
Platform::DeviceBroadcastInterface interfaceRecord(const wchar_t* path) {
    Platform::DeviceBroadcastInterface r;
    r.name = path;
    return r;
}

} // namespace

TEST_F(DeviceNotification, InterfaceEventsReachListenersInOrder) {
    Recorder a("a", log), b("b", log);
    GP::registerListener(&a);
    GP::registerListener(&b);
    broadcast(Platform::kDeviceArrival, interfaceRecord(L"p1"));
    broadcast(Platform::kDeviceRemoveComplete, interfaceRecord(L"p1"));
    // Each listener gets both of its calls before the next listener gets any.
    EXPECT_EQ(log, (std::vector<std::string>{"a:change0", "a:iface0:p1", "b:change0", "b:iface0:p1",
                                             "a:change1", "a:iface1:p1", "b:change1", "b:iface1:p1"}));
    GP::unregisterListener(&a);
    GP::unregisterListener(&b);
}

TEST_F(DeviceNotification, OtherCodesAndTypes) {
    Recorder a("a", log);
    GP::registerListener(&a);
    broadcast(Platform::kDeviceQueryRemove, interfaceRecord(L"p"));
    broadcast(0x0007, interfaceRecord(L"p"));
    // Neither kDeviceQueryRemove nor another event code reaches a listener.
    EXPECT_TRUE(log.empty()) << "only arrival and removal are handled";
    const auto record = interfaceRecord(L"p");
    // Called directly with message 0x0010, the proc reports the message as not handled.
    EXPECT_FALSE(GP::notificationWindowProc(0x0010, Platform::kDeviceArrival, &record));

    DeviceBroadcastHeader port;
    port.deviceType = Platform::kBroadcastPort;
    broadcast(Platform::kDeviceArrival, port);
    // A port record gives the change call alone, with no type-specific call after it.
    EXPECT_EQ(log, (std::vector<std::string>{"a:change0"}));
    GP::unregisterListener(&a);
}

TEST_F(DeviceNotification, VolumeMaskCallsOncePerLetterAndFeedsTheVolumeList) {
    Recorder a("a", log);
    GP::registerListener(&a);
    Platform::DeviceBroadcastVolume volume;
    // Bits 0 and 2 give drives A and C. Volume records log no change entry, only one volume entry
    // per set bit.
    volume.unitMask = 0b101;
    broadcast(Platform::kDeviceArrival, volume);
    EXPECT_EQ(log, (std::vector<std::string>{"a:volume0:A", "a:volume0:C"}));
    EXPECT_TRUE(GP::volumeInfo().contains("A:"));
    EXPECT_TRUE(GP::volumeInfo().contains("C:"));
    volume.unitMask = 0b1;
    // Removal with mask 0b1 drops A from the volume list and keeps C.
    broadcast(Platform::kDeviceRemoveComplete, volume);
    EXPECT_FALSE(GP::volumeInfo().contains("A:"));
    EXPECT_TRUE(GP::volumeInfo().contains("C:"));
    GP::unregisterListener(&a);
}

TEST_F(DeviceNotification, ListenerRemovingItselfDuringDispatch) {
    Recorder a("a", log), b("b", log), c("c", log);
    // b leaves in its change callback, so its interface call is skipped while c is still reached.
    b.onChange = [&] { GP::unregisterListener(&b); };
    GP::registerListener(&a);
    GP::registerListener(&b);
    GP::registerListener(&c);
    broadcast(Platform::kDeviceArrival, interfaceRecord(L"x"));
    EXPECT_EQ(log,
              (std::vector<std::string>{"a:change0", "a:iface0:x", "b:change0", "c:change0", "c:iface0:x"}));

    // A listener that adds another from its callback: the new one is called in the same dispatch.
    log.clear();
    Recorder d("d", log);
    // The action clears itself so d is registered only once. d, added mid-dispatch, is called
    // after c in the same dispatch.
    a.onChange = [&] {
        a.onChange = nullptr;
        GP::registerListener(&d);
    };
    broadcast(Platform::kDeviceArrival, interfaceRecord(L"y"));
    EXPECT_EQ(log, (std::vector<std::string>{"a:change0", "a:iface0:y", "c:change0", "c:iface0:y",
                                             "d:change0", "d:iface0:y"}));
    for (auto* l : {&a, &c, &d})
        GP::unregisterListener(l);
}

// No fixture: registration before init is dropped, so the broadcast after init logs nothing at
// all.
TEST(DeviceNotificationDown, RegistrationWhileDownHasNoEffect) {
    std::vector<std::string> log;
    Recorder a("a", log);
    GP::registerListener(&a);
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "T"));
    Platform::DeviceBroadcastHeader other;
    Platform::deliverDeviceBroadcast(Platform::kMessageDeviceChange, Platform::kDeviceArrival, &other);
    EXPECT_TRUE(log.empty());
    GP::shutdownGeneralPurpose();
}
