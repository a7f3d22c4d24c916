#include "gp/src/common/DebugOutput.h"
#include "hwl2/DFUDevice.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/FirmwareImages.h"

#include <numeric>

using namespace HWL2;
using Platform::SimulatedUnit;

namespace {
class DfuEngine : public UpdateFixture {
protected:
    // A device object open on a fresh unit.
    std::shared_ptr<SimulatedUnit> openUnit(DFUDevice& device, SimulatedUnit::Options o) {
        auto unit = plugOnClock(std::move(o));
        EXPECT_TRUE(device.openForUpdate(USBDeviceOSHandle(pathOf(unit))));
        return unit;
    }
    static std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(n);
        std::iota(v.begin(), v.end(), uint8_t(7));
        return v;
    }
};
} // namespace

TEST_F(DfuEngine, BlocksShortBlockAndTerminatingRequest) {
    struct Case {
        uint32_t length;
        uint16_t transferSize;
        std::vector<uint16_t> firstAndLast; // first block, last data block, terminating
        size_t requests;
    };
    const Case cases[] = {
        {373824, 4096, {0, 91, 91}, 93}, // 91 full blocks, one of 1,088 bytes numbered 91, terminating 91
        {8192, 4096, {0, 1, 2}, 3},      // no short block: the terminating request is one past the last
        {10, 8191, {0, 0, 0}, 2},        // 8191 is accepted; the short block and the end share number 0
    };
    for (const auto& c : cases) {
        auto o = unitOptions(true);
        o.transferSize = c.transferSize;
        o.serialNumber = "T" + std::to_string(c.length);
        DFUDevice device;
        auto unit = openUnit(device, o);
        const auto image = c.length == 373824 ? std::vector<uint8_t>(FirmwareImages::imageA().begin(),
                                                                     FirmwareImages::imageA().end())
                                              : bytes(c.length);
        DFUStatus status;
        ASSERT_TRUE(device.download(image.data(), c.length, status)) << c.length;
        EXPECT_EQ(unit->flash(), image);
        const auto blocks = unit->downloadBlockNumbers();
        ASSERT_EQ(blocks.size(), c.requests);
        EXPECT_EQ(blocks.front(), c.firstAndLast[0]);
        EXPECT_EQ(blocks[blocks.size() - 2], c.firstAndLast[1]);
        EXPECT_EQ(blocks.back(), c.firstAndLast[2]);
        EXPECT_EQ(status.bStatus, 0);
        EXPECT_EQ(status.bState, Platform::kDfuIdle);
    }
}

TEST_F(DfuEngine, RefusalsBeforeAnyRequest) {
    std::vector<std::string> trace;
    GP::ScopedDebugSink sink([&](std::string_view l) { trace.emplace_back(l); });
    const auto data = bytes(100);
    struct Case {
        const char* what;
        bool dfuMode;
        uint16_t transferSize;
        const uint8_t* data;
        uint32_t length;
        uint8_t bStatus;
    };
    const Case cases[] = {
        {"no data", true, 4096, nullptr, 100, Platform::kErrTarget},
        {"empty", true, 4096, data.data(), 0, Platform::kErrTarget},
        {"run-time mode", false, 4096, data.data(), 100, Platform::kErrWrite},
        {"transfer size 8192", true, 8192, data.data(), 100, Platform::kErrUnknown},
        {"transfer size 0", true, 0, data.data(), 100, Platform::kErrUnknown},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(c.dfuMode);
        o.transferSize = c.transferSize;
        o.serialNumber = "R" + std::to_string(serial++);
        DFUDevice device;
        auto unit = openUnit(device, o);
        DFUStatus status;
        status.bState = 99;
        EXPECT_FALSE(device.download(c.data, c.length, status)) << c.what;
        EXPECT_EQ(status.bStatus, c.bStatus) << c.what;
        EXPECT_EQ(status.bState, 0) << c.what;
        EXPECT_EQ(unit->downloadBlockNumbers().size(), 0u) << c.what;
    }
    EXPECT_NE(std::find(trace.begin(), trace.end(), "hwl2: DFUDevice: Unsupported wTransferSize (8192)\n"),
              trace.end());
}

TEST_F(DfuEngine, PollTimeOutsAreCappedAtOneSecond) {
    auto o = unitOptions(true);
    o.pollTimeoutMs = 1500;
    DFUDevice device;
    openUnit(device, o);
    const auto data = bytes(100);
    DFUStatus status;
    takeSleeps();
    ASSERT_TRUE(device.download(data.data(), 100, status));
    const auto sleeps = takeSleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], 1000u);
    EXPECT_EQ(sleeps[1], 1000u) << "still busy after 1 s: read again, wait again";
}

TEST_F(DfuEngine, FailuresDuringTheDownload) {
    const auto image = bytes(20000);
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        uint8_t bStatus;
    };
    const std::vector<Case> cases = {
        {"status error at block 2", [](auto& o) { o.faults.statusErrorAtBlock = 2; }, Platform::kErrWrite},
        {"a download request never answered", [](auto& o) { o.faults.hangRequest = 1; }, 0},
        {"a status read never answered", [](auto& o) { o.faults.hangRequest = 3; }, 0},
        {"state read after the last block fails", [](auto& o) { o.faults.hangRequest = 5; },
         Platform::kErrUnknown},
        {"stuck in dfuDNBUSY", [](auto& o) { o.faults.stuckBusy = true; }, Platform::kErrUnknown},
        {"manifests for ever", [](auto& o) { o.manifestTimeMs = 3'600'000; }, Platform::kErrUnknown},
        {"removed in the middle", [](auto& o) { o.faults.removeAtBlock = 2; }, 0},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(true);
        o.serialNumber = "F" + std::to_string(serial++);
        c.edit(o);
        DFUDevice device;
        openUnit(device, o);
        DFUStatus status;
        EXPECT_FALSE(device.download(image.data(), uint32_t(image.size()), status)) << c.what;
        EXPECT_EQ(status.bStatus, c.bStatus) << c.what;
    }
}

TEST_F(DfuEngine, NonTolerantManifestation) {
    const auto image = bytes(5000);
    struct Case {
        const char* what;
        bool comesBack;
        std::optional<std::string> returnSerial;
        uint16_t detachTimeout;
        bool ok;
        std::vector<uint32_t> waits; // the manifestation waits after the last block
    };
    const std::vector<Case> cases = {
        {"comes back: re-opened in run-time mode", true, std::nullopt, 30, true, {10000}},
        {"never comes back, wDetachTimeOut 0", false, std::nullopt, 0, false, {10000, 10000}},
        {"comes back as another unit", true, std::string("OTHER"), 0, false, {10000, 10000}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(true);
        o.manifestationTolerant = false;
        o.manifestTimeMs = 0;
        o.detachTimeout = c.detachTimeout;
        o.faults.noReturn = !c.comesBack;
        o.faults.returnSerial = c.returnSerial;
        o.serialNumber = "N" + std::to_string(serial++);
        DFUDevice device;
        openUnit(device, o);
        DFUStatus status;
        takeSleeps();
        EXPECT_EQ(device.download(image.data(), uint32_t(image.size()), status), c.ok) << c.what;
        auto sleeps = takeSleeps();
        std::erase_if(sleeps, [](uint32_t ms) { return ms < 1000; }); // the block polls
        EXPECT_EQ(sleeps, c.waits) << c.what;
        if (c.ok) {
            EXPECT_EQ(status.bState, Platform::kDfuManifestWaitReset);
            EXPECT_TRUE(device.isOpen());
            EXPECT_EQ(device.mode(), 1) << "the re-attached interface is the run-time one";
            EXPECT_TRUE(device.resetDevice()) << "nothing to send in run-time mode";
        } else {
            EXPECT_EQ(status.bStatus, Platform::kErrUnknown) << c.what;
        }
    }
}

TEST_F(DfuEngine, VendorWriteOfImageB) {
    DFUDevice device;
    auto unit = openUnit(device, unitOptions(true));
    const auto b = FirmwareImages::imageB();
    ASSERT_TRUE(device.writeVendorData(b.data(), uint32_t(b.size()), 1));
    EXPECT_EQ(unit->requestCount(0x41, 0x1D), 65) << "64 of 256 bytes and a last empty one";
    EXPECT_EQ(unit->secondaryFlash(), std::vector<uint8_t>(b.begin(), b.end()));
    EXPECT_FALSE(device.writeVendorData(nullptr, 10, 1));
    EXPECT_FALSE(device.writeVendorData(b.data(), 0, 1));
}

TEST_F(DfuEngine, WriteProcedureRefusesARunTimeUnit) {
    DFUDevice device;
    auto unit = openUnit(device, unitOptions(false));
    EXPECT_EQ(device.writeFirmware(FirmwareImages::imageA(), FirmwareImages::imageB(), true), -1);
    EXPECT_EQ(unit->requestCount(0x21, 1), 0);
    EXPECT_EQ(unit->requestCount(0x41, 0x1D), 0);
    EXPECT_TRUE(device.isOpen()) << "nothing happened";
}

TEST_F(DfuEngine, EnteringUpdateMode) {
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"detaches and comes back", [](auto&) {}, true},
        {"detaches after a bus reset", [](auto& o) { o.willDetach = false; }, true},
        {"ignores the detach", [](auto& o) { o.faults.ignoreDetach = true; }, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(false);
        o.serialNumber = "E" + std::to_string(serial++);
        c.edit(o);
        DFUDevice device;
        auto unit = openUnit(device, o);
        takeSleeps();
        EXPECT_EQ(device.enterUpdateMode(), c.ok) << c.what;
        EXPECT_EQ(takeSleeps(), std::vector<uint32_t>{5000}) << "one pause before the one search";
        if (c.ok) {
            EXPECT_EQ(device.mode(), 2);
            EXPECT_EQ(device.info().productId, 0x1822);
            EXPECT_TRUE(device.enterUpdateMode()) << "already there";
        } else {
            EXPECT_FALSE(device.isOpen());
        }
    }
}
