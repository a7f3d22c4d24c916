/*
 * Drives DFUDevice's DFU download engine against simulated units on the fixture's driven clock.
 * The tests cover block numbering, refusals, poll and manifestation timing, injected faults, entry
 * into update mode and the support log. Each test sets unit options, plugs a unit and opens a
 * fresh DFUDevice on it through openUnit. It then calls the engine and reads back what the unit
 * recorded: its flash, the block numbers and request counts it saw, bus resets, and the pauses
 * collected by takeSleeps. Case tables run in loops, and each case gets its own serial number and
 * device object.
 */
#include "gp/src/common/DebugOutput.h"
#include "hwl2/DFUDevice.h"
#include "hwl2/Trace.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/FirmwareImages.h"

#include <numeric>
#include <optional>
#include <string>
#include <vector>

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
    // Returns n bytes counting up from 7 and wrapping modulo 256 because they are uint8_t. For
    // example, bytes(3) is 7, 8, 9, and the byte at index 249 is 0 because 7 + 249 = 256 wraps.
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
    // The first case is image A's size: 373824 = 91 × 4096 + 1088. That gives 92 data requests
    // numbered 0 to 91 plus the terminating one, 93 in all. The third case shows that 8191 is
    // below the refused limit of 8192.
    const Case cases[] = {
        {373824, 4096, {0, 91, 91}, 93}, // 91 full blocks, one of 1,088 bytes numbered 91, terminating 91
        {8192, 4096, {0, 1, 2}, 3},      // no short block: the terminating request is one past the last
        {10, 8191, {0, 0, 0}, 2},        // 8191 is accepted; the short block and the end share number 0
    };
    for (const auto& c : cases) {
        auto o = unitOptions(true);
        o.transferSize = c.transferSize;
        // Gives each case's unit a serial number of its own, built from its length.
        o.serialNumber = "T" + std::to_string(c.length);
        DFUDevice device;
        auto unit = openUnit(device, o);
        // The 373824-byte case writes the real image A, whose size the FirmwareImages test pins;
        // the other cases write the counting pattern.
        const auto image = c.length == 373824 ? std::vector<uint8_t>(FirmwareImages::imageA().begin(),
                                                                     FirmwareImages::imageA().end())
                                              : bytes(c.length);
        DFUStatus status;
        ASSERT_TRUE(device.download(image.data(), c.length, status)) << c.length;
        EXPECT_EQ(unit->flash(), image);
        const auto blocks = unit->downloadBlockNumbers();
        ASSERT_EQ(blocks.size(), c.requests);
        EXPECT_EQ(blocks.front(), c.firstAndLast[0]);
        // The second-to-last recorded number belongs to the last data block, because the
        // terminating request is recorded after it.
        EXPECT_EQ(blocks[blocks.size() - 2], c.firstAndLast[1]);
        EXPECT_EQ(blocks.back(), c.firstAndLast[2]);
        EXPECT_EQ(status.bStatus, 0);
        // After a complete download the status is zero and the unit is back in dfuIDLE, ready for
        // another transfer.
        EXPECT_EQ(status.bState, Platform::kDfuIdle);
    }
}

TEST_F(DfuEngine, RefusalsBeforeAnyRequest) {
    std::vector<std::string> trace;
    // Collects every debug line written while the sink lives, so the unsupported transfer size can
    // be looked up after the loop.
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
    // Every case must be refused before any request reaches the unit. Null data and zero length
    // give kErrTarget, a unit in run-time mode gives kErrWrite, and a transfer size of 8192 or 0
    // gives kErrUnknown.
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
        // Seeded with 99 so the check below proves that a refusal writes bState 0 rather than
        // leaving the field as it was.
        status.bState = 99;
        EXPECT_FALSE(device.download(c.data, c.length, status)) << c.what;
        EXPECT_EQ(status.bStatus, c.bStatus) << c.what;
        EXPECT_EQ(status.bState, 0) << c.what;
        // The unit recorded no DNLOAD at all, so nothing was sent.
        EXPECT_EQ(unit->downloadBlockNumbers().size(), 0u) << c.what;
    }
    // Only the 8192 case's warning is looked for, and it must appear as one exact line including
    // its trailing newline.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "hwl2: DFUDevice: Unsupported wTransferSize (8192)\n"),
              trace.end());
}

TEST_F(DfuEngine, PollTimeOutsAreCappedAtOneSecond) {
    auto o = unitOptions(true);
    // The unit asks for 1500 ms per poll, but the engine must wait no more than 1000 ms at a time.
    o.pollTimeoutMs = 1500;
    DFUDevice device;
    openUnit(device, o);
    const auto data = bytes(100);
    DFUStatus status;
    // Discards the pauses taken while opening, so only the download's pauses are compared.
    takeSleeps();
    ASSERT_TRUE(device.download(data.data(), 100, status));
    const auto sleeps = takeSleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], 1000u);
    // The second pause shows that a unit still busy after the capped wait is read again and waited
    // for again, not given up on.
    EXPECT_EQ(sleeps[1], 1000u) << "still busy after 1 s: read again, wait again";
}

TEST_F(DfuEngine, FailuresDuringTheDownload) {
    const auto image = bytes(20000);
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        uint8_t bStatus;
    };
    // hangRequest takes a request code; 1, 3 and 5 are DNLOAD, GETSTATUS and GETSTATE, as in the
    // soak test's fault list. bStatus 0 is expected where no status came back at all (an
    // unanswered DNLOAD, a removed unit). kErrWrite is the unit's own injected error, and
    // kErrUnknown is expected where the engine stopped waiting.
    const std::vector<Case> cases = {
        {"status error at block 2", [](auto& o) { o.faults.statusErrorAtBlock = 2; }, Platform::kErrWrite},
        {"a download request never answered", [](auto& o) { o.faults.hangRequest = 1; }, 0},
        {"a status read never answered", [](auto& o) { o.faults.hangRequest = 3; }, Platform::kErrUnknown},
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
        // No case may succeed; the cases differ only in the reported bStatus.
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
    // In the first case, a single 10000 ms wait finds the unit back. In both failing cases eight
    // such rounds run, whatever wDetachTimeOut is.
    const std::vector<Case> cases = {
        {"comes back: re-opened in run-time mode", true, std::nullopt, 30, true, {10000}},
        // Bounded by the manifestation limit (60 s, in rounds of 10 s), not by wDetachTimeOut.
        {"never comes back, wDetachTimeOut 0", false, std::nullopt, 0, false,
         std::vector<uint32_t>(8, 10000)},
        {"comes back as another unit", true, std::string("OTHER"), 0, false, std::vector<uint32_t>(8, 10000)},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(true);
        // A non-tolerant unit with no manifestation time leaves the bus right after the last
        // block, so the engine has to find it again.
        o.manifestationTolerant = false;
        o.manifestTimeMs = 0;
        o.detachTimeout = c.detachTimeout;
        // Either the unit never returns, or, when returnSerial is set, it returns answering under
        // a different serial number, which counts as failure.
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
            // Success leaves the reported state at dfuMANIFEST-WAIT-RESET while the device object
            // is already open on the returned unit.
            EXPECT_EQ(status.bState, Platform::kDfuManifestWaitReset);
            EXPECT_TRUE(device.isOpen());
            EXPECT_EQ(device.mode(), 1) << "the re-attached interface is the run-time one";
            EXPECT_TRUE(device.resetDevice()) << "nothing to send in run-time mode";
        } else {
            // Every failed re-find is reported as kErrUnknown.
            EXPECT_EQ(status.bStatus, Platform::kErrUnknown) << c.what;
        }
    }
}

TEST_F(DfuEngine, VendorWriteOfImageB) {
    DFUDevice device;
    auto unit = openUnit(device, unitOptions(true));
    const auto b = FirmwareImages::imageB();
    // Writes image B through vendor request 0x1D with type 0x41. Image B is 16384 bytes, and 16384
    // / 256 = 64 data requests plus the empty last one.
    ASSERT_TRUE(device.writeVendorData(b.data(), uint32_t(b.size()), 1));
    EXPECT_EQ(unit->requestCount(0x41, 0x1D), 65) << "64 of 256 bytes and a last empty one";
    EXPECT_EQ(unit->secondaryFlash(), std::vector<uint8_t>(b.begin(), b.end()));
    // Null data and zero length are both refused.
    EXPECT_FALSE(device.writeVendorData(nullptr, 10, 1));
    EXPECT_FALSE(device.writeVendorData(b.data(), 0, 1));
}

TEST_F(DfuEngine, WriteProcedureRefusesARunTimeUnit) {
    DFUDevice device;
    auto unit = openUnit(device, unitOptions(false));
    // writeFirmware returns -1 for a unit still in run-time mode, and neither a DNLOAD (0x21, 1)
    // nor a vendor write is counted.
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
        {"leaves before it answers the detach", [](auto& o) { o.faults.detachUnanswered = true; }, true},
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
        // The designed pause, then a search every second up to 20 s after the detach for a unit not back.
        std::vector<uint32_t> waits{5000};
        // For example, the 5000 ms pause plus 15 searches of 1000 ms, 16 pauses in all, reach
        // 20000 ms after the detach.
        if (!c.ok) waits.resize(16, 1000);
        EXPECT_EQ(takeSleeps(), waits) << c.what;
        if (c.ok) {
            // Mode 2 is the update interface, as against mode 1, which the manifestation test
            // calls the run-time one.
            EXPECT_EQ(device.mode(), 2);
            EXPECT_EQ(device.info().productId, 0x1822);
            // A second call once already in update mode succeeds without detaching again.
            EXPECT_TRUE(device.enterUpdateMode()) << "already there";
        } else {
            EXPECT_FALSE(device.isOpen());
        }
    }
}

// Units as DFU 1.1 allows them, through the whole write procedure from application mode on the driven
// clock: the requests that belong to each, and a success only where the flash holds image A.
TEST_F(DfuEngine, Dfu11UnitVariations) {
    const auto a = FirmwareImages::imageA(), b = FirmwareImages::imageB();
    const std::vector<uint8_t> imageA(a.begin(), a.end());
    struct Case {
        const char* what;
        std::function<void(SimulatedUnit::Options&)> edit;
        bool entersUpdateMode;
        int32_t result;
        int clrStatus, aborts; // a failed write leaves by the way its state allows: none when unreadable
        int resets; // after the switch: the engine's, or the clean-up's of a unit still in update mode
        bool flashIsImageA;
    };
    // The result is 1 on success and -2 for units whose status replies are short. A return 7 s
    // after the detach falls inside the 20 s search; 25 s falls outside it, so that case stops at
    // enterUpdateMode with nothing to count. A unit that detaches by itself needs no bus reset,
    // hence its 0.
    const std::vector<Case> cases = {
        {"as designed", [](auto&) {}, true, 1, 0, 0, 1, true},
        {"starts in update mode in dfuERROR", [](auto& o) { o.startInError = true; }, true, 1, 1, 0, 1, true},
        {"waits for a reset after manifestation",
         [](auto& o) {
             o.manifestationTolerant = false;
             o.willDetach = false;
         },
         true, 1, 0, 0, 1, true},
        {"detaches by itself after manifestation",
         [](auto& o) {
             o.manifestationTolerant = false;
             // With tolerant false and no manifestation time, the unit leaves at once without
             // waiting for a reset.
             o.manifestTimeMs = 0; // leaves the bus at once (the bus keeps real time)
         },
         true, 1, 0, 0, 0, true},
        {"three alternate settings in update mode", [](auto& o) { o.alternateSettings = 3; }, true, 1, 0, 0,
         1, true},
        {"comes back 7 s after the detach", [](auto& o) { o.returnDelayMs = 7000; }, true, 1, 0, 0, 1, true},
        {"comes back 25 s after the detach", [](auto& o) { o.returnDelayMs = 25000; }, false, 0, 0, 0, 0,
         false},
        {"GETSTATUS answers 5 of 6 bytes", [](auto& o) { o.faults.shortDfuReplies = 5; }, true, -2, 0, 0, 1,
         false},
        {"GETSTATUS and GETSTATE answer nothing", [](auto& o) { o.faults.shortDfuReplies = 0; }, true, -2, 0,
         0, 1, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        auto o = unitOptions(false);
        o.serialNumber = "V" + std::to_string(serial++);
        c.edit(o);
        DFUDevice device;
        auto unit = openUnit(device, o);
        ASSERT_EQ(device.enterUpdateMode(), c.entersUpdateMode) << c.what;
        // A unit that never came back in update mode has no write to check.
        if (!c.entersUpdateMode) continue;
        // Entering update mode must have read a transfer size, which the engine refuses when it is
        // 0.
        EXPECT_NE(device.transferSize(), 0) << c.what;
        // Bus resets are counted from here, so the resets used to enter update mode are left out.
        const int resetsBefore = unit->busResetCount();
        EXPECT_EQ(device.writeFirmware(a, b, true), c.result) << c.what;
        EXPECT_EQ(unit->requestCount(0x21, 4), c.clrStatus) << c.what << ": CLRSTATUS";
        EXPECT_EQ(unit->requestCount(0x21, 6), c.aborts) << c.what << ": ABORT";
        EXPECT_EQ(unit->busResetCount() - resetsBefore, c.resets) << c.what;
        EXPECT_EQ(unit->flash() == imageA, c.flashIsImageA) << c.what;
        // On success the unit runs in run-time mode with revision 0x0019, the carried revision
        // that the FirmwareImages test pins.
        if (c.result == 1) {
            EXPECT_FALSE(unit->dfuMode()) << c.what;
            EXPECT_EQ(unit->revision(), 0x0019) << c.what;
        }
    }
}

TEST_F(DfuEngine, ShortRepliesAreFailedRequestsNeverStates) {
    // Cuts of 0, 1 and 5 bytes. GETSTATUS fails for each, since it answers 6 bytes when whole,
    // while GETSTATE succeeds from one byte up.
    for (size_t cut : {0, 1, 5}) {
        auto o = unitOptions(true);
        o.serialNumber = "S" + std::to_string(cut);
        o.faults.shortDfuReplies = cut;
        DFUDevice device;
        openUnit(device, o);
        DFUStatus status;
        status.bState = 77;
        EXPECT_FALSE(device.getStatus(status)) << cut;
        EXPECT_EQ(status.bState, 77) << "untouched";
        uint8_t state = 77;
        EXPECT_EQ(device.getState(state), cut >= 1) << cut;
        const auto data = bytes(100);
        // A download on such a unit fails with a non-zero bStatus, so a partial reply is never
        // read as a state.
        EXPECT_FALSE(device.download(data.data(), 100, status)) << cut;
        EXPECT_NE(status.bStatus, 0) << cut;
    }
}

TEST_F(DfuEngine, AUnitLeftInTheMiddleOfATransferIsAbortedFirst) {
    DFUDevice device;
    auto unit = openUnit(device, unitOptions(true));
    // A raw request buffer in the form downloadBlock takes it. The data starts at offset 4, as the
    // next test's DNLOAD lambda shows.
    std::vector<uint8_t> request(DFUDevice::kRequestBufferSize, 0);
    request[2] = 16; // block 0, 16 bytes: the unit is left in dfuDNLOAD-IDLE
    DFUStatus status;
    ASSERT_TRUE(device.downloadBlock(request.data(), status));
    ASSERT_EQ(status.bState, Platform::kDfuDnloadIdle);
    const auto data = bytes(9000);
    // The download must first end the pending transfer with an ABORT alone, then write all 9000
    // bytes from block 0.
    ASSERT_TRUE(device.download(data.data(), 9000, status));
    EXPECT_EQ(unit->requestCount(0x21, 6), 1) << "one ABORT";
    EXPECT_EQ(unit->requestCount(0x21, 4), 0) << "no CLRSTATUS";
    EXPECT_EQ(unit->flash(), data);
}

// A unit found anywhere in its state machine is brought to dfuIDLE the way DFU 1.1 allows: ABORT only where
// it is taken (elsewhere it stalls and leaves dfuERROR), CLRSTATUS in dfuERROR, a busy or manifesting unit
// left its time first; a unit waiting for its reset is sent nothing.
TEST_F(DfuEngine, AUnitFoundMidWayIsBroughtToIdleAsDfu11Allows) {
    // 0x21 is the class, interface, host-to-device request type; 1, 4 and 6 are the DFU request
    // numbers the test sends or counts.
    constexpr uint8_t kOut = 0x21, kDnload = 1, kClrStatus = 4, kAbort = 6;
    std::vector<uint8_t> block(DFUDevice::kRequestBufferSize, 0);
    block[2] = 16; // block 0, 16 bytes
    // Sends a bare DNLOAD without going through downloadBlock. Length 0 is the terminating request
    // and passes a null data pointer.
    const auto dnload = [&](DFUDevice& d, uint16_t length) {
        ControlRequest r{kOut, kDnload, 0, 0, length, length ? block.data() + 4 : nullptr, 0};
        d.controlTransfer(r);
    };
    // The last block written and the terminating request sent: the status read starts manifestation.
    const auto manifesting = [&](DFUDevice& d) {
        DFUStatus s;
        d.downloadBlock(block.data(), s);
        dnload(d, 0);
        d.getStatus(s);
    };
    const struct Case {
        const char* what;
        bool tolerant;
        std::function<void(DFUDevice&)> leave; // requests that leave the unit in the state
        uint8_t state;
        bool ok;
        int aborts, clears;
    } cases[] = {
        {"in dfuDNBUSY", true,
         [&](DFUDevice& d) {
             dnload(d, 16);
             DFUStatus s;
             d.getStatus(s);
         },
         Platform::kDfuDnBusy, true, 1, 0},
        {"in dfuDNLOAD-IDLE", true,
         [&](DFUDevice& d) {
             DFUStatus s;
             d.downloadBlock(block.data(), s);
         },
         Platform::kDfuDnloadIdle, true, 1, 0},
        {"in dfuERROR", true, [&](DFUDevice& d) { dnload(d, 0); }, Platform::kDfuError, true, 0, 1},
        {"in dfuMANIFEST", true, manifesting, Platform::kDfuManifest, true, 0, 0},
        {"in dfuMANIFEST-WAIT-RESET", false,
         [&](DFUDevice& d) {
             manifesting(d);
             now += 1000; // past its manifestation time
         },
         Platform::kDfuManifestWaitReset, false, 0, 0},
    };
    int serial = 0;
    for (const Case& c : cases) {
        auto o = unitOptions(true);
        o.serialNumber = "M" + std::to_string(serial++);
        o.manifestationTolerant = c.tolerant;
        // willDetach false keeps the non-tolerant unit on the bus in dfuMANIFEST-WAIT-RESET
        // instead of leaving it.
        o.willDetach = false;
        DFUDevice device;
        auto unit = openUnit(device, o);
        c.leave(device);
        uint8_t state = 0;
        device.getState(state);
        ASSERT_EQ(state, c.state) << c.what;
        // Counts are taken after leave(), so the requests that set up the state are not compared.
        const int aborts = unit->requestCount(kOut, kAbort), clears = unit->requestCount(kOut, kClrStatus);
        const auto data = bytes(9000);
        DFUStatus status;
        // Only the unit waiting for its reset fails, and it is sent neither ABORT nor CLRSTATUS.
        EXPECT_EQ(device.download(data.data(), 9000, status), c.ok) << c.what;
        EXPECT_EQ(unit->requestCount(kOut, kAbort) - aborts, c.aborts) << c.what;
        EXPECT_EQ(unit->requestCount(kOut, kClrStatus) - clears, c.clears) << c.what;
        if (c.ok) {
            EXPECT_EQ(unit->flash(), data) << c.what;
        }
    }
}

// The busy budget is counted on the clock as well as in pauses: a unit that answers slowly with no poll
// time is not polled for the whole budget.
TEST_F(DfuEngine, ASlowBusyUnitIsBoundedOnTheClock) {
    // Replaces the fixture's host with one that spends 2 ms on each request and installs a vendor
    // driver on it.
    host = Platform::SimulatedUsbHost::create({2000, 0}); // 2 ms a request
    driver = Platform::VendorDriver::create(host);
    Platform::VendorDriver::install(driver);
    HWL2::Timing t = HWL2::timing();
    // Sets a busy budget of 100 ms against a unit stuck in dfuDNBUSY that asks for no poll time.
    t.busyLimitMs = 100;
    HWL2::setTiming(t);
    auto o = unitOptions(true);
    o.pollTimeoutMs = 0;
    o.faults.stuckBusy = true;
    DFUDevice slow;
    auto stuck = openUnit(slow, o);
    const auto data = bytes(100);
    DFUStatus status;
    // For example, at 2 ms a GETSTATUS (type 0xA1, request 3), 100 ms allows about 50 polls, under
    // the bound of 60 checked below.
    EXPECT_FALSE(slow.download(data.data(), 100, status));
    EXPECT_EQ(status.bStatus, Platform::kErrUnknown);
    // Counted in pauses alone, 100 polls of 1 ms; on the clock, at most one per 2 ms of the 100 ms.
    EXPECT_LT(stuck->requestCount(0xA1, 3), 60);
}

// The support log's detail is made only while a log is kept, and it grows with what happens, not with the
// image: the block cycle's states and the polls that repeat an answer are counted, not logged.
TEST_F(DfuEngine, DetailIsMadeOnlyForALogAndDoesNotGrowWithTheImage) {
    std::vector<std::string> lines;
    GP::ScopedDebugSink sink([&](std::string_view l) { lines.emplace_back(l); });
    // Downloads a given number of full blocks, with a DetailListener alive only while listening.
    // It returns how many debug lines the download alone wrote, since lines is cleared just before
    // it.
    const auto download = [&](uint32_t blocks, bool listening) {
        std::optional<DetailListener> listener;
        if (listening) listener.emplace();
        auto o = unitOptions(true);
        o.serialNumber = "D" + std::to_string(blocks) + (listening ? "L" : "");
        DFUDevice device;
        openUnit(device, o);
        // The image size is a whole number of transfer-size blocks; at 4096 bytes, 200 blocks make
        // the 819200 bytes named below.
        const auto image = bytes(size_t(blocks) * o.transferSize);
        DFUStatus status;
        lines.clear();
        EXPECT_TRUE(device.download(image.data(), uint32_t(image.size()), status)) << blocks;
        return lines.size();
    };
    EXPECT_EQ(download(200, false), 0u) << "nobody keeps a log: nothing is made";
    // Three blocks must make more than three lines, yet 200 blocks may add at most two more.
    const size_t few = download(3, true), many = download(200, true);
    EXPECT_GT(few, 3u);
    EXPECT_LE(many, few + 2) << "200 blocks against 3";
    // lines still holds the output of the 200-block listening run, the last one made.
    const std::string all = std::accumulate(lines.begin(), lines.end(), std::string());
    // Two status polls per block, so 400 for 200 blocks.
    EXPECT_NE(all.find("image A: 200 of 200 blocks, 819200 of 819200 bytes written; 400 status polls"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("manifestation: ended in dfuIDLE"), std::string::npos) << all;
}

// What a unit reports of itself is escaped for the log: no control character (C0 or C1, as UTF-8) and no
// byte beyond ASCII from the unit gets to a terminal that shows the log.
TEST_F(DfuEngine, AUnitsStringsReachTheLogEscaped) {
    auto o = unitOptions(true);
    // The serial mixes printable text with control bytes and bytes beyond ASCII, which describe()
    // must escape.
    o.serialNumber = "SN\x1b[2J\xc2\x9b"
                     "31m\xe2\x80\xae";
    DFUDevice device;
    openUnit(device, o);
    const std::string all = device.describe();
    EXPECT_NE(all.find(R"(serial "SN\x1b[2J\xc3\x82\xc2\x9b31m)"), std::string::npos) << all;
    // Counts any byte below 0x20 other than a newline, or at 0x7F and above. The unsigned cast
    // makes the high test hold whichever way char is signed.
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [](char c) { return (c < 0x20 && c != '\n') || static_cast<unsigned char>(c) >= 0x7F; }),
              0)
        << all;
}
