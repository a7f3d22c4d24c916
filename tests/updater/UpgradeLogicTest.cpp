#include "tests/updater/UpdateFixture.h"
#include "updater/FirmwareImages.h"
#include "updater/RivetUpdaterUpgradeLogic.h"

#include <chrono>
#include <thread>

using Platform::SimulatedUnit;

namespace {
class UpgradeLogic : public UpdateFixture {
protected:
    // Waits (really) for the worker to store its result.
    static int32_t waitForResult(const std::shared_ptr<UpdateResultCell>& cell) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cell->load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cell->load();
    }
    struct Verdict {
        bool found;
        std::string installed, carried;
        bool updateNeeded;
    };
    static Verdict check(RivetUpdaterUpgradeLogic& logic) {
        Verdict v{logic.findDevice(), "", "", false};
        HWL2::USBDeviceInfo info;
        logic.getDeviceInfo(info, v.installed, v.carried, v.updateNeeded);
        return v;
    }
};
} // namespace

TEST_F(UpgradeLogic, RevisionsAndWhetherAnUpdateIsNeeded) {
    struct Case {
        uint16_t revision, secondary;
        bool needed, imageB;
        const char* installed;
        const char* carried;
    };
    const Case cases[] = {
        {0x0018, 9, true, false, "0.1.8", "0.1.9"},
        {0x0018, 2, true, true, "0.1.8", "0.1.9"},
        {0x0019, 5, true, true, "0.1.9 / 5", "0.1.9 / 6"},
        {0x0019, 6, false, false, "0.1.9", "0.1.9"},
        {0x0019, 7, false, false, "0.1.9 / 7", "0.1.9 / 6"},
        {0x0019, 10, false, false, "0.1.9 / a", "0.1.9 / 6"},
        {0x001A, 3, false, true, "0.1.10", "0.1.9"},
        {0x1A5F, 6, false, false, "26.5.15", "0.1.9"},
    };
    for (const auto& c : cases) {
        auto o = unitOptions();
        o.revision = c.revision;
        o.vendorValue = c.secondary;
        auto unit = plugOnClock(o);
        auto logic = RivetUpdaterUpgradeLogic::create();
        const Verdict v = check(*logic);
        EXPECT_TRUE(v.found);
        EXPECT_EQ(v.updateNeeded, c.needed) << c.installed;
        EXPECT_EQ(logic->writeImageB(), c.imageB) << c.installed;
        EXPECT_EQ(v.installed, c.installed);
        EXPECT_EQ(v.carried, c.carried);
        host->unplug(unit);
    }
}

TEST_F(UpgradeLogic, WithoutAUnit) {
    auto logic = RivetUpdaterUpgradeLogic::create();
    EXPECT_FALSE(logic->findDevice());
    HWL2::USBDeviceInfo info;
    info.revision = 0x1234;
    info.serialNumber = "kept";
    std::string installed = "untouched", carried = "x";
    bool needed = true;
    logic->getDeviceInfo(info, installed, carried, needed);
    EXPECT_EQ(info.revision, 0);
    EXPECT_EQ(info.serialNumber, "kept");
    EXPECT_EQ(installed, "untouched");
    EXPECT_EQ(carried, "0.1.9");
    EXPECT_FALSE(needed);
    auto cell = std::make_shared<UpdateResultCell>(42);
    EXPECT_FALSE(logic->startUpdate(cell));
    EXPECT_EQ(cell->load(), -1);
    EXPECT_FALSE(logic->isUpdateRunning());
}

TEST_F(UpgradeLogic, StartUpdateRefusesARunTimeUnit) {
    auto unit = plugOnClock(unitOptions());
    auto logic = RivetUpdaterUpgradeLogic::create();
    ASSERT_TRUE(logic->findDevice());
    auto cell = std::make_shared<UpdateResultCell>(0);
    EXPECT_FALSE(logic->startUpdate(cell));
    EXPECT_EQ(cell->load(), -1);
    EXPECT_FALSE(logic->isUpdateRunning()) << "no thread";
    EXPECT_EQ(unit->requestCount(0x21, 1), 0);
}

TEST_F(UpgradeLogic, AnOutdatedUnitEndsUpdatedAndVerified) {
    auto unit = plugOnClock(unitOptions());
    auto logic = RivetUpdaterUpgradeLogic::create();
    Verdict before = check(*logic);
    ASSERT_TRUE(before.updateNeeded);
    ASSERT_TRUE(logic->enterUpdateMode());
    auto cell = std::make_shared<UpdateResultCell>(99);
    ASSERT_TRUE(logic->startUpdate(cell));
    EXPECT_EQ(waitForResult(cell), 1);
    EXPECT_FALSE(logic->isUpdateRunning());
    EXPECT_FALSE(logic->isUpdateRunning());
    EXPECT_FALSE(logic->isOpen()) << "the write closes the device";

    const Verdict after = check(*logic);
    ASSERT_TRUE(after.found);
    EXPECT_EQ(after.installed, after.carried);
    EXPECT_EQ(after.installed, "0.1.9");
    EXPECT_FALSE(after.updateNeeded);
    const auto a = FirmwareImages::imageA(), b = FirmwareImages::imageB();
    EXPECT_EQ(unit->flash(), std::vector<uint8_t>(a.begin(), a.end()));
    EXPECT_EQ(unit->secondaryFlash(), std::vector<uint8_t>(b.begin(), b.end()));
}

TEST_F(UpgradeLogic, FailurePathsNeverVerify) {
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        bool entersUpdateMode;
        int32_t result;
        bool foundAfter;
    };
    const std::vector<Case> cases = {
        {"the detach is ignored", [](auto& o) { o.faults.ignoreDetach = true; }, false, 0, false},
        {"a status error in image A", [](auto& o) { o.faults.statusErrorAtBlock = 45; }, true, -2, true},
        {"the unit does not come back", [](auto& o) { o.faults.noReturn = true; }, true, 1, false},
        {"it comes back with vendor value 7", [](auto& o) { o.faults.returnVendorValue = 7; }, true, 1, true},
        {"it is pulled out during the write", [](auto& o) { o.faults.removeAtBlock = 10; }, true, -2, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions();
        o.serialNumber = "X" + std::to_string(serial++);
        c.edit(o);
        auto unit = plugOnClock(o);
        auto logic = RivetUpdaterUpgradeLogic::create();
        ASSERT_TRUE(logic->findDevice()) << c.what;
        ASSERT_EQ(logic->enterUpdateMode(), c.entersUpdateMode) << c.what;
        if (!c.entersUpdateMode) {
            host->unplug(unit);
            continue;
        }
        auto cell = std::make_shared<UpdateResultCell>(0);
        ASSERT_TRUE(logic->startUpdate(cell)) << c.what;
        EXPECT_EQ(waitForResult(cell), c.result) << c.what;
        const Verdict after = check(*logic);
        EXPECT_EQ(after.found, c.foundAfter) << c.what;
        if (after.found) {
            EXPECT_NE(after.installed, after.carried) << c.what << ": " << after.installed;
        }
        if (host->isAttached(unit)) host->unplug(unit);
    }
}

TEST_F(UpgradeLogic, StopDuringTheTransferTakesEffectAtTheFinalPause) {
    host = Platform::SimulatedUsbHost::create({300, 0}); // a bus slow enough to catch the transfer running
    driver = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(driver);
    auto o = unitOptions(true);
    plugOnClock(o);
    auto logic = RivetUpdaterUpgradeLogic::create();
    ASSERT_TRUE(logic->findDevice());
    auto cell = std::make_shared<UpdateResultCell>(0);
    ASSERT_TRUE(logic->startUpdate(cell));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(logic->isUpdateRunning());
    logic->stopUpdate();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "two timed joins";
    // The program lets go of the logic (it quits); the worker keeps what it uses alive and ends at its
    // final pause without a result.
    std::weak_ptr<RivetUpdaterUpgradeLogic> weak = logic;
    logic.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!weak.expired() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(weak.expired()) << "the worker ended and let go";
    EXPECT_EQ(cell->load(), 0) << "an interrupted worker stores nothing";
}

// The story users fear most: the unit is pulled out in the middle of image A and plugged in again; with its
// application gone it comes up in update mode in dfuERROR, and the next run writes and verifies it.
TEST_F(UpgradeLogic, AUnitPulledOutDuringTheWriteIsFinishedByTheNextRun) {
    auto o = unitOptions();
    o.faults.removeAtBlock = 40;
    o.faults.replugAfterMs = 0;
    auto unit = plugOnClock(o);
    {
        auto logic = RivetUpdaterUpgradeLogic::create();
        ASSERT_TRUE(logic->findDevice());
        ASSERT_TRUE(logic->enterUpdateMode());
        auto cell = std::make_shared<UpdateResultCell>(0);
        ASSERT_TRUE(logic->startUpdate(cell));
        EXPECT_EQ(waitForResult(cell), -2);
    }
    ASSERT_TRUE(host->isAttached(unit));
    EXPECT_TRUE(unit->dfuMode());
    EXPECT_EQ(unit->state(), Platform::kDfuError);

    auto logic = RivetUpdaterUpgradeLogic::create();
    const Verdict before = check(*logic);
    ASSERT_TRUE(before.found);
    ASSERT_TRUE(before.updateNeeded);
    ASSERT_TRUE(logic->enterUpdateMode()) << "in update mode already";
    auto cell = std::make_shared<UpdateResultCell>(0);
    ASSERT_TRUE(logic->startUpdate(cell));
    EXPECT_EQ(waitForResult(cell), 1);
    const Verdict after = check(*logic);
    ASSERT_TRUE(after.found);
    EXPECT_EQ(after.installed, after.carried);
    const auto a = FirmwareImages::imageA();
    EXPECT_EQ(unit->flash(), std::vector<uint8_t>(a.begin(), a.end()));
    EXPECT_EQ(unit->requestCount(0x21, 4), 1) << "one CLRSTATUS";
}

// A unit that takes 12 s to come back, after the detach and after the write: the designed pauses are the
// shortest waits, and the searches go on up to their bounds.
TEST_F(UpgradeLogic, AUnitSlowerThanTheDesignedPausesIsFoundWithinTheBounds) {
    auto o = unitOptions();
    o.returnDelayMs = 12000;
    auto unit = plugOnClock(o);
    auto logic = RivetUpdaterUpgradeLogic::create();
    ASSERT_TRUE(check(*logic).updateNeeded);
    const int64_t detached = now;
    ASSERT_TRUE(logic->enterUpdateMode());
    EXPECT_GE(now - detached, 12000);
    EXPECT_LE(now - detached, 20000);
    auto cell = std::make_shared<UpdateResultCell>(0);
    ASSERT_TRUE(logic->startUpdate(cell));
    ASSERT_EQ(waitForResult(cell), 1);
    takeSleeps();
    const int64_t resultAt = now;
    ASSERT_TRUE(logic->findReturningDevice());
    EXPECT_LE(now - resultAt, 25000) << "30 s after the write, whose final pause took 5";
    const auto sleeps = takeSleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 5000u) << "the designed second look first";
    HWL2::USBDeviceInfo info;
    std::string installed, carried;
    bool needed = true;
    logic->getDeviceInfo(info, installed, carried, needed);
    EXPECT_EQ(installed, carried);

    host->unplug(unit);
    auto another = RivetUpdaterUpgradeLogic::create();
    takeSleeps();
    EXPECT_FALSE(another->findReturningDevice());
    uint32_t waited = 0;
    for (uint32_t ms : takeSleeps())
        waited += ms;
    EXPECT_EQ(waited, 25000u) << "looks up to the bound, and no longer";
}
