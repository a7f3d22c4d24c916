// The vendor driver and the unit model, through the driver's own requests.
#include "platform/Sha256.h"
#include "platform/usb/UsbDescriptors.h"
#include "tests/hwl2/SimulatedBus.h"

#include <algorithm>

using namespace Platform;

namespace {
// Sends one driver request with copies of in and out and returns the driver's error code, 0 on
// success. out is cut down to the bytes returned, so a caller that reuses it must size it again
// first.
uint32_t request(DriverFile& f, uint32_t code, std::vector<uint8_t> in, std::vector<uint8_t>& out) {
    uint32_t got = 0;
    const uint32_t r = f.deviceIoControl(code, in.data(), uint32_t(in.size()), out.data(),
                                         uint32_t(out.size()), &got, nullptr);
    out.resize(got);
    return r;
}
// Builds a download request of fixed size: the block number and then the payload length, each
// little-endian, in the first four bytes, and the payload from byte 4. The rest stays zero.
std::vector<uint8_t> download(uint16_t block, std::vector<uint8_t> payload) {
    std::vector<uint8_t> r(kDownloadRequestSize, 0);
    writeLe16(r.data(), block);
    writeLe16(r.data() + 2, uint16_t(payload.size()));
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}
} // namespace

using Driver = SimulatedBus;

TEST_F(Driver, PublishesPathsPerClass) {
    auto unit = plug();
    SimulatedUnit::Options foreign = quick();
    std::vector<std::wstring> dfu, usb;
    // One list of interface paths per interface class GUID, each holding the same unit under that
    // class.
    ASSERT_TRUE(driver->interfacePaths(kGuidVelmDfu, dfu));
    ASSERT_TRUE(driver->interfacePaths(kGuidUsbDevice, usb));
    // The path has the vendor and product ids, the serial number in lower case and the port as
    // loc_1_1.
    EXPECT_EQ(dfu,
              std::vector<std::wstring>{
                  L"\\\\?\\usb#vid_2e6a&pid_1820#sn0001&loc_1_1#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}"});
    EXPECT_EQ(usb,
              std::vector<std::wstring>{
                  L"\\\\?\\usb#vid_2e6a&pid_1820#sn0001&loc_1_1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"});

    // What a unit says cannot change a path's structure.
    foreign.serialNumber = "A#B&c/..\\x";
    // The serial "A#B&c/..\\x" becomes "a_b_c____x": letters go to lower case and each of #, &, /,
    // the two dots and the backslash becomes an underscore. A serial cannot add separators or
    // steps up a folder, and this second unit is at port 1-2.
    plug(foreign);
    driver->interfacePaths(kGuidVelmDfu, dfu);
    EXPECT_EQ(dfu.size(), 2u);
    EXPECT_NE(
        std::find(dfu.begin(), dfu.end(),
                  L"\\\\?\\usb#vid_2e6a&pid_1820#a_b_c____x&loc_1_2#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}"),
        dfu.end());

    // Two units that report one serial number have a path each, and each path opens its own unit.
    SimulatedUnit::Options twinOptions = quick();
    // The twin is made from quick() defaults like the first unit, so both report the same serial
    // and only the port in the path, 1-3, tells them apart.
    auto twin = std::make_shared<SimulatedUnit>(twinOptions);
    host->plug(twin);
    driver->interfacePaths(kGuidVelmDfu, dfu);
    ASSERT_EQ(dfu.size(), 3u);
    EXPECT_NE(pathOf(unit), pathOf(twin));
    // Opening each path must reach the unit on that path's own port.
    for (const auto& [u, port] : {std::pair{unit, "1-1"}, std::pair{twin, "1-3"}}) {
        auto file = driver->open(pathOf(u), nullptr);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->location(), port);
    }

    uint32_t error = 0;
    // A path for no plugged unit fails with kErrorFileNotFound.
    EXPECT_FALSE(
        driver->open(L"\\\\?\\usb#vid_2e6a&pid_1820#nope#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}", &error));
    EXPECT_EQ(error, kErrorFileNotFound);
    auto upper = pathOf(unit);
    // The whole path is upper-cased, including the serial and the GUID.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    EXPECT_TRUE(driver->open(upper, &error)) << "paths match in any letter case";
}

TEST_F(Driver, DfuInformationFromTheConfiguration) {
    SimulatedUnit::Options o = quick();
    o.manifestationTolerant = false;
    o.willDetach = false;
    // The transfer size 2048 comes back little-endian as bytes 4 and 5 (0x00, 0x08), and the
    // detach timeout 250 as bytes 2 and 3.
    o.transferSize = 2048;
    o.detachTimeout = 250;
    auto unit = plug(o);
    auto file = driver->open(pathOf(unit), nullptr);
    ASSERT_TRUE(file);
    std::vector<uint8_t> info(7);
    ASSERT_EQ(request(*file, kRequestDfuInfo, {}, info), 0u);
    EXPECT_EQ(info, (std::vector<uint8_t>{1, 0x03, 250, 0, 0x00, 0x08, 1}));

    std::vector<uint8_t> shortOut(3);
    // A 3-byte output buffer still succeeds, with the reply cut to 3 bytes.
    EXPECT_EQ(request(*file, kRequestDfuInfo, {}, shortOut), 0u);
    EXPECT_EQ(shortOut.size(), 3u);
    std::vector<uint8_t> none;
    // An unknown code is refused with kErrorInvalidFunction.
    EXPECT_EQ(file->deviceIoControl(0x12345678, nullptr, 0, nullptr, 0, nullptr, nullptr),
              kErrorInvalidFunction);
    // Three input bytes are fewer than a control transfer's header, so the request is refused.
    EXPECT_EQ(request(*file, kRequestControlTransfer, {1, 2, 3}, none), kErrorInvalidParameter)
        << "short header";
}

// The functional descriptor is found when it follows the DFU interface's last alternate setting,
// even if another interface comes after it, but not when another interface lies between them. Its
// transfer size bytes 0x00, 0x04 read as 1024, and 0 when none is found.
TEST_F(Driver, FunctionalDescriptorAfterTheLastAlternateSetting) {
    const std::vector<uint8_t> head{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    const auto dfuSetting = [](uint8_t iface, uint8_t alt) {
        return std::vector<uint8_t>{9, 4, iface, alt, 0, 0xFE, 1, 2, 0};
    };
    const std::vector<uint8_t> functional{9, 0x21, 0x0B, 0xFF, 0, 0x00, 0x04, 0x10, 0x01};
    const std::vector<uint8_t> other{9, 4, 1, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> parts;
        bool functionalFound;
    };
    const std::vector<Case> cases = {
        {"three alternate settings",
         {dfuSetting(0, 0), dfuSetting(0, 1), dfuSetting(0, 2), functional},
         true},
        {"followed by another interface", {dfuSetting(0, 0), dfuSetting(0, 1), functional, other}, true},
        {"another interface before it", {dfuSetting(0, 0), other, functional}, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = head;
        // Joins the configuration head and the parts into one descriptor buffer.
        for (const auto& part : c.parts)
            bytes.insert(bytes.end(), part.begin(), part.end());
        const auto found = findDfuInterface(bytes);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->hasFunctionalDescriptor, c.functionalFound) << c.what;
        EXPECT_EQ(found->transferSize, c.functionalFound ? 1024 : 0) << c.what;
    }

    SimulatedUnit::Options o = quick();
    o.dfuMode = true;
    // A simulated unit in update mode with three alternate settings must also report its
    // functional descriptor.
    o.alternateSettings = 3;
    auto unit = plug(o);
    auto file = driver->open(pathOf(unit), nullptr);
    ASSERT_TRUE(file);
    std::vector<uint8_t> info(7);
    ASSERT_EQ(request(*file, kRequestDfuInfo, {}, info), 0u);
    EXPECT_EQ(info[0], 2) << "update mode";
    EXPECT_EQ(readLe16(info.data() + 4), 4096) << "the unit's wTransferSize";
}

TEST_F(Driver, MalformedConfigurationsAreReadSafely) {
    // Each buffer pairs with whether a DFU interface should be found. No buffer may make the
    // parser read past its end or loop forever.
    const std::vector<std::pair<std::vector<uint8_t>, bool>> cases = {
        {{}, false},
        {{9, 2, 0xFF, 0xFF, 1, 1, 0, 0x80, 50}, false}, // wTotalLength lies
        {{9, 2, 27, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFE, 1, 2, 0},
         true}, // interface without functional
        {{9, 2, 27, 0, 1, 1, 0, 0x80, 50, 200, 4, 0, 0, 0, 0xFE, 1, 2, 0}, false}, // a length past the end
        {{9, 2, 27, 0, 1, 1, 0, 0x80, 50, 0, 4}, false},                           // a zero length would loop
        {{9, 2, 27, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFE, 1, 2, 0, 9, 0x21, 0x0B, 0xFF},
         true}, // cut short
    };
    for (const auto& [bytes, dfu] : cases) {
        const auto found = findDfuInterface(bytes);
        // The buffer size names the failing case.
        EXPECT_EQ(found.has_value(), dfu) << bytes.size();
        if (found) {
            // In both found cases the functional descriptor is missing or cut short, so none may
            // be reported.
            EXPECT_FALSE(found->hasFunctionalDescriptor);
        }
    }
    // A device descriptor is 18 bytes long, so 17 are refused.
    EXPECT_FALSE(parseDeviceDescriptor(std::vector<uint8_t>(17, 0x12)));
}

TEST_F(Driver, DetachReenumeratesInUpdateModeAndAResetBringsItBack) {
    // Both kinds of unit must end in update mode: one that leaves by itself, and one the driver
    // resets. Different serials give each run its own path.
    for (bool willDetach : {true, false}) {
        SimulatedUnit::Options o = quick();
        o.willDetach = willDetach;
        o.serialNumber = willDetach ? "SELF" : "RESET";
        auto unit = plug(o);
        auto file = driver->open(pathOf(unit), nullptr);
        ASSERT_TRUE(file);
        std::vector<uint8_t> none;
        EXPECT_EQ(request(*file, kRequestDfuDetach, {}, none), 0u);
        EXPECT_TRUE(unit->dfuMode()) << "a unit that does not leave by itself gets a bus reset";
        EXPECT_EQ(unit->deviceDescriptor()[10], 0x22);
        std::vector<uint8_t> stale(1), state(1);
        // Detaching re-enumerates the unit, so the handle opened before it answers
        // kErrorDeviceNotConnected.
        EXPECT_EQ(request(*file, kRequestDfuGetState, {}, stale), kErrorDeviceNotConnected)
            << "the old handle is gone";

        // The same path opens the unit again in update mode, because the serial and port are
        // unchanged.
        auto dfuFile = driver->open(pathOf(unit), nullptr);
        ASSERT_TRUE(dfuFile);
        EXPECT_EQ(request(*dfuFile, kRequestDfuGetState, {}, state), 0u);
        EXPECT_EQ(state, std::vector<uint8_t>{Platform::kDfuIdle});
        EXPECT_EQ(request(*dfuFile, kRequestReset, {}, none), 0u);
        EXPECT_FALSE(unit->dfuMode());
        // A reset without any download keeps the old revision.
        EXPECT_EQ(unit->revision(), 0x0018) << "nothing was written";
    }
}

TEST_F(Driver, DownloadManifestAndTheReleaseCheck) {
    // A release of two small images of this test's own.
    const std::vector<uint8_t> imageA(1000, 0xA5), imageB(512, 0x5B);
    // The release holds the two images' SHA-256 digests in hex with their sizes, so the unit can
    // check what was written against them.
    static std::string digestA, digestB;
    digestA = Sha256::hex(Sha256::of(imageA));
    digestB = Sha256::hex(Sha256::of(imageB));
    for (const bool good : {true, false}) {
        SimulatedUnit::Options o = quick();
        o.dfuMode = true;
        o.transferSize = 256;
        o.serialNumber = good ? "GOOD" : "BAD";
        o.release = {digestA.c_str(), 1000, digestB.c_str(), 512, 0x0019, 6};
        auto unit = plug(o);
        auto file = driver->open(pathOf(unit), nullptr);
        ASSERT_TRUE(file);
        std::vector<uint8_t> none, status(6), state(1);
        // Image B by vendor writes of 256 bytes, then an empty one.
        for (uint16_t k = 0; k <= 2; ++k) {
            const size_t n = k < 2 ? 256 : 0;
            auto header = DriverControlHeader::fromRequestType(0x41, 0x1D, k, 0, uint16_t(n)).encode();
            std::vector<uint8_t> in(header.size() + n);
            std::copy(header.begin(), header.end(), in.begin());
            std::copy_n(imageB.begin() + k * 256, n, in.begin() + long(header.size()));
            ASSERT_EQ(request(*file, kRequestControlTransfer, in, none), 0u);
        }
        std::vector<uint8_t> body = imageA;
        // Flipping one bit of image A makes its digest differ from the release's.
        if (!good) body[500] ^= 1;
        uint16_t block = 0;
        // The 1000 bytes go as blocks 0 to 3 of 256, 256, 256 and 232 bytes, leaving block at 4
        // for the empty download that ends the transfer.
        for (size_t off = 0; off < body.size(); off += 256, ++block) {
            const size_t n = std::min<size_t>(256, body.size() - off);
            ASSERT_EQ(request(*file, kRequestDfuDownload,
                              download(block, {body.begin() + long(off), body.begin() + long(off + n)}),
                              none),
                      0u);
            // Each block needs two status requests: the first shows dnBUSY and the second
            // dnloadIdle, after which the next block may follow.
            ASSERT_EQ(request(*file, kRequestDfuGetStatus, {}, status), 0u);
            EXPECT_EQ(status[4], Platform::kDfuDnBusy);
            ASSERT_EQ(request(*file, kRequestDfuGetStatus, {}, status), 0u);
            EXPECT_EQ(status[4], Platform::kDfuDnloadIdle);
        }
        // The empty download moves the unit to manifest-sync, and the next status request takes it
        // back to idle.
        ASSERT_EQ(request(*file, kRequestDfuDownload, download(block, {}), none), 0u);
        ASSERT_EQ(request(*file, kRequestDfuGetState, {}, state), 0u);
        EXPECT_EQ(state[0], Platform::kDfuManifestSync);
        ASSERT_EQ(request(*file, kRequestDfuGetStatus, {}, status), 0u);
        ASSERT_EQ(request(*file, kRequestDfuGetState, {}, state), 0u);
        EXPECT_EQ(state[0], Platform::kDfuIdle) << "a tolerant unit is back in dfuIDLE";
        // Flash holds the body either way, but only a body matching the release digest raises the
        // revision from 0x0018 to 0x0019.
        EXPECT_EQ(unit->flash(), body);
        ASSERT_EQ(request(*file, kRequestReset, {}, none), 0u);
        EXPECT_FALSE(unit->dfuMode());
        EXPECT_EQ(unit->revision(), good ? 0x0019 : 0x0018);
        EXPECT_EQ(unit->vendorValue(), 6) << "image B was the release's either way";
    }
}

TEST_F(Driver, UnitFaults) {
    SimulatedUnit::Options o = quick();
    o.dfuMode = true;
    // The status request for block 1 reports a write error.
    o.faults.statusErrorAtBlock = 1;
    auto unit = plug(o);
    auto file = driver->open(pathOf(unit), nullptr);
    std::vector<uint8_t> none, status(6);
    for (uint16_t b = 0; b < 2; ++b) {
        ASSERT_EQ(request(*file, kRequestDfuDownload, download(b, std::vector<uint8_t>(16, 1)), none), 0u);
        // request cut status down to the bytes returned, so it is sized back to 6 before each
        // status request.
        status.resize(6);
        ASSERT_EQ(request(*file, kRequestDfuGetStatus, {}, status), 0u);
        status.resize(6);
        // Block 0's second status request brings it back to dnloadIdle so block 1 can be sent.
        // Block 1's single request meets the fault.
        if (b == 0) request(*file, kRequestDfuGetStatus, {}, status);
    }
    EXPECT_EQ(status[0], kErrWrite);
    EXPECT_EQ(status[4], Platform::kDfuError);
    // In dfuERROR a further download is refused with kErrorGenFailure.
    EXPECT_EQ(request(*file, kRequestDfuDownload, download(2, {1}), none), kErrorGenFailure)
        << "stalls in dfuERROR";

    SimulatedUnit::Options ignoring = quick();
    ignoring.faults.ignoreDetach = true;
    ignoring.serialNumber = "IGNORE";
    auto stubborn = plug(ignoring);
    auto f2 = driver->open(pathOf(stubborn), nullptr);
    // The detach request itself succeeds, yet a unit set to ignore it stays in its application
    // form.
    EXPECT_EQ(request(*f2, kRequestDfuDetach, {}, none), 0u);
    EXPECT_FALSE(stubborn->dfuMode());
}
