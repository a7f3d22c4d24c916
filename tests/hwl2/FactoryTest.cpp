/*
 * Tests USBDeviceFactory and DeviceRegistry on the simulated bus. Each enumerate pass hands every
 * accepted interface path to the arrival callback, and the fixture collects these in arrived. A
 * pass started with listening on also turns later device broadcasts into arrival and removal
 * callbacks. Those callbacks run only when main-thread work runs, and they stop once clearDevices
 * is called. The registry test checks which filter each vendor, base product id and kind resolves
 * to.
 */
#include "gp/src/common/GeneralPurpose.h"
#include "hwl2/DeviceRegistry.h"
#include "hwl2/USBDeviceFactory.h"
#include "platform/DeviceBroadcast.h"
#include "platform/MainThread.h"
#include "tests/hwl2/SimulatedBus.h"

#include <algorithm>
#include <cwctype>

using namespace HWL2;
using Platform::SimulatedUnit;

namespace {
// The arrival callback compares each filter's key with the fixture's filter, so a test must set
// filter, directly or through dfuFilter, to whatever it passes to enumerate.
class Factory : public SimulatedBus {
protected:
    void SetUp() override {
        SimulatedBus::SetUp();
        factory.setCallbacks(
            [this](const USBDeviceOSHandle& h, const USBDeviceFilter& f) {
                arrived.push_back(h.path);
                EXPECT_EQ(f.key, filter.key);
            },
            [this](const USBDeviceOSHandle& h, const USBDeviceFilter&) { removed.push_back(h.path); });
    }
    USBDeviceFilter dfuFilter(uint16_t productId) {
        USBDeviceFilter f = DeviceRegistry::targetDfuFilter();
        f.productId = productId;
        // Stores the copy in filter as well, so the key check in the arrival callback compares
        // against this filter.
        return filter = f;
    }

    USBDeviceFactory factory;
    USBDeviceFilter filter;
    std::vector<std::wstring> arrived, removed;
};

// Upper-cases each wide character with towupper, so removal matching can be tried with a path
// whose letters differ only in case.
std::wstring upper(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), ::towupper);
    return s;
}
} // namespace

TEST_F(Factory, EveryPassReportsAgainAndModesAreApart) {
    auto app = plug();
    SimulatedUnit::Options dfu = quick();
    dfu.dfuMode = true;
    dfu.serialNumber = "SN0002";
    auto updating = plug(dfu);

    // Calling enumerate twice with the same filter reports the unit twice, which shows that a pass
    // does not skip paths that an earlier pass already reported.
    EXPECT_TRUE(factory.enumerate(dfuFilter(0x1820), false));
    EXPECT_TRUE(factory.enumerate(dfuFilter(0x1820), false));
    EXPECT_EQ(arrived, (std::vector<std::wstring>{pathOf(app), pathOf(app)}));
    arrived.clear();
    // Filters for 0x1820 and 0x1822 each pick out only their own unit: the application unit in the
    // first case and the one in DFU mode in the second.
    EXPECT_TRUE(factory.enumerate(dfuFilter(0x1822), false));
    EXPECT_EQ(arrived, std::vector<std::wstring>{pathOf(updating)});
    EXPECT_TRUE(factory.lastResult());
    // lastResult stays true after a successful enumerate and goes false after clearDevices.
    factory.clearDevices();
    EXPECT_FALSE(factory.lastResult());
}

TEST_F(Factory, WithoutIdsEveryOpenableInterfaceIsAccepted) {
    SimulatedUnit::Options foreign = quick();
    foreign.applicationProductId = 0x0042;
    auto unit = plug(foreign);
    // With vendor and product id both 0, the generic key accepts product id 0x0042 too, and the
    // path it reports is under the generic USB device class.
    filter = {kFilterGenericUsb, kUsbGuidMagic, "", 0, 0};
    EXPECT_TRUE(factory.enumerate(filter, false));
    EXPECT_EQ(arrived, std::vector<std::wstring>{pathOf(unit, Platform::kGuidUsbDevice)});
}

TEST_F(Factory, ProductIdPairRule) {
    SimulatedUnit::Options a = quick(), b = quick();
    a.applicationProductId = 0x1100;
    a.serialNumber = "A";
    b.applicationProductId = 0x1101;
    b.serialNumber = "B";
    auto u1100 = plug(a), u1101 = plug(b);
    // With 0x1100 as the filter's product id, both 0x1100 and 0x1101 are accepted; with 0x1101,
    // only 0x1101 is. Arrival order is not fixed, so both lists are sorted before they are
    // compared.
    filter = {kFilterVendorUsb, kVelmDfuGuidMagic, "", 0x2E6A, 0x1100};
    factory.enumerate(filter, false);
    std::sort(arrived.begin(), arrived.end());
    std::vector<std::wstring> both{pathOf(u1100), pathOf(u1101)};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(arrived, both) << "0x1100 also accepts 0x1101";
    arrived.clear();
    filter.productId = 0x1101;
    factory.enumerate(filter, false);
    EXPECT_EQ(arrived, std::vector<std::wstring>{pathOf(u1101)}) << "not the other way round";
}

TEST_F(Factory, KeysThatNameNoClassAndNoDriver) {
    // A key that is not GUID text fails even when no unit is plugged, and lastResult is then
    // false.
    filter = {kFilterVendorUsb, "not a guid", "", 0, 0};
    EXPECT_FALSE(factory.enumerate(filter, false));
    EXPECT_FALSE(factory.lastResult());
    plug();
    filter.key = "{5F3C8E21-7A4D-4B92-A6E1-3D9B27C4F08A}"; // a GUID text: listed without an id check
    EXPECT_TRUE(factory.enumerate(filter, false));
    EXPECT_EQ(arrived.size(), 1u);
    // Once the vendor driver is uninstalled, the same GUID key fails to enumerate.
    Platform::VendorDriver::install(nullptr);
    EXPECT_FALSE(factory.enumerate(filter, false));
}

TEST_F(Factory, ListeningFollowsArrivalsAndRemovals) {
    ASSERT_TRUE(GP::initGeneralPurpose(GP::makeCode("KWTX"), "T"));
    auto first = plug();
    Platform::runMainThreadWork(); // its arrival came before anybody listened
    // The second argument turns listening on. The first unit arrived earlier, so only this pass
    // reports it.
    EXPECT_TRUE(factory.enumerate(dfuFilter(0x1820), true));
    ASSERT_EQ(arrived.size(), 1u);
    arrived.clear();

    SimulatedUnit::Options o = quick();
    o.serialNumber = "LATE";
    auto late = plug(o);
    SimulatedUnit::Options other = quick();
    other.serialNumber = "OTHERPID";
    other.applicationProductId = 0x1830;
    // Product id 0x1830 does not match the 0x1820 filter, so this unit's arrival is not reported.
    auto rejected = plug(other);
    Platform::runMainThreadWork(); // the GUI thread's turn
    EXPECT_EQ(arrived, std::vector<std::wstring>{pathOf(late)});

    // Both paths are taken before unplugging, because pathOf finds no record for a unit that has
    // gone.
    const auto latePath = pathOf(late), rejectedPath = pathOf(rejected);
    host->unplug(rejected);
    host->unplug(late);
    Platform::runMainThreadWork();
    EXPECT_EQ(removed, std::vector<std::wstring>{latePath}) << "a rejected path's removal is dropped";

    // Paths compare in lower case.
    Platform::DeviceBroadcastInterface record;
    record.classGuid = Platform::kGuidVelmDfu;
    // An upper-case copy of the first path is still matched to the first unit, which shows the
    // paths are compared in lower case.
    record.name = upper(pathOf(first));
    Platform::deliverDeviceBroadcast(Platform::kMessageDeviceChange, Platform::kDeviceRemoveComplete,
                                     &record);
    EXPECT_EQ(removed.back(), pathOf(first));
    record.classGuid = Platform::kGuidUsbDevice; // another class: not this factory's
    Platform::deliverDeviceBroadcast(Platform::kMessageDeviceChange, Platform::kDeviceArrival, &record);
    EXPECT_EQ(arrived.size(), 1u);

    // After clearDevices, replugging a unit and running main-thread work reports nothing new.
    factory.clearDevices();
    host->unplug(first);
    plug(o);
    Platform::runMainThreadWork();
    EXPECT_EQ(arrived.size(), 1u) << "no longer listening";
    GP::shutdownGeneralPurpose();
}

// There are five rows. findFilter takes a vendor id, a base product id and a kind. It returns a
// filter whose productId is that base, or null when the vendor id is unknown or zero, the base has
// its low bits set, the row has no filter of that kind, or the row is a category row.
TEST(DeviceRegistry, FindFilter) {
    const auto& r = DeviceRegistry::instance();
    ASSERT_EQ(r.rows().size(), 5u);
    EXPECT_EQ(std::string(r.rows()[4].names[2]), "QX4402");
    const struct {
        uint16_t vid, base;
        uint32_t kind;
        const char* key; // null: no filter
    } cases[] = {
        {0x2E6A, 0x1820, 3, kVelmDfuGuidMagic}, // the first kind-3 filter, not the "velmbd" one
        {0x2E6A, 0x1820, 0, kHidGuidMagic},     // kind 0: the row's first
        {0x2E6A, 0x1820, 2, kHidGuidMagic},
        {0x2E6A, 0x1820, 1, nullptr},
        {0x2E6A, 0x1822, 3, nullptr}, // callers clear the low four bits first
        {0x1234, 0x1820, 3, nullptr},
        {0, 0x1820, 3, nullptr},
        {0x2E6A, 0, 0, nullptr}, // category rows are never found
    };
    for (const auto& c : cases) {
        const USBDeviceFilter* f = r.findFilter(c.vid, c.base, c.kind);
        if (!c.key) {
            EXPECT_EQ(f, nullptr) << c.base << "/" << c.kind;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.base << "/" << c.kind;
        EXPECT_EQ(f->key, c.key);
        EXPECT_EQ(f->productId, 0x1820);
    }
    // The pointer it returns is the very object that targetDfuFilter refers to.
    EXPECT_EQ(r.findFilter(0x2E6A, 0x1820, 3), &DeviceRegistry::targetDfuFilter());
}
