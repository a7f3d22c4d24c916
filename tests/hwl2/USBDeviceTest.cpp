/*
 * Tests a single USBDevice on the simulated bus: opening it and reading its identity; control
 * transfers, including timeouts, aborts and removal while a request is outstanding; and malformed
 * descriptors or replies from the unit. The tests also cover the readers that get vendor and
 * product ids from a device path, or from the device itself for each filter kind.
 */
#include "hwl2/USBDevice.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/USBDeviceOSImpl.h"
#include "tests/hwl2/DefaultUnitChecks.h"
#include "tests/hwl2/SimulatedBus.h"

#include <chrono>
#include <thread>

using namespace HWL2;
using Platform::SimulatedUnit;

using Device = SimulatedBus;

TEST_F(Device, OpensAndReadsItsIdentity) {
    auto unit = plug();
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(pathOf(unit))));
    EXPECT_TRUE(device.isOpen());
    expectDefaultUnit(device);
    uint32_t word = 0;
    ASSERT_TRUE(device.readFirmwareWord(word));
    // Only the low 16 bits of the firmware word are checked.
    EXPECT_EQ(word & 0xFFFF, 0x0018u);

    device.close();
    EXPECT_FALSE(device.isOpen());
    // Closing also clears the stored path.
    EXPECT_TRUE(device.path().empty());
    uint32_t value = 0;
    EXPECT_FALSE(device.readVendorValue(1, value)) << "a closed device answers nothing";
}

TEST_F(Device, AUnitThatVanishesBeforeOpeningCannotBeOpened) {
    auto unit = plug();
    // The path has to be taken before the unplug, because pathOf can no longer find the unit
    // afterwards.
    const auto path = pathOf(unit);
    host->unplug(unit);
    USBDevice device;
    EXPECT_FALSE(device.open(USBDeviceOSHandle(path)));
    EXPECT_FALSE(device.isOpen());
    EXPECT_TRUE(device.path().empty());
}

TEST_F(Device, TimeOutAndAbort) {
    SimulatedUnit::Options o = quick();
    o.faults.hangRequest = 0xB3; // the vendor read is never answered
    auto unit = plug(o);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(pathOf(unit))));

    uint8_t reply[2];
    ControlRequest read{0xC0, 0xB3, 0, 0x1D, 2, reply, 0};
    const auto start = std::chrono::steady_clock::now();
    // The hung request ends only when the fixture's 50 ms request timeout runs out, so at least
    // that long passes before the call returns.
    EXPECT_EQ(device.controlTransfer(read), Platform::kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    Platform::ManualResetEvent abort;
    abort.set();
    // The 16-byte header is built from the same setup fields as the hung read. Because the abort
    // event is already set, deviceIoControl returns cancelled without waiting.
    const auto header = Platform::DriverControlHeader::fromRequestType(0xC0, 0xB3, 0, 0x1D, 2).encode();
    uint32_t got = 0;
    EXPECT_EQ(device.impl().deviceIoControl(Platform::kRequestControlTransfer, header.data(), 16, reply, 2,
                                            &got, 0, &abort),
              Platform::kErrorCancelled);

    // A request that completes within the call returns at once.
    uint32_t value = 0;
    EXPECT_FALSE(device.readVendorValue(1, value)) << "still hung";
    // The hang only affects request 0xB3. A two-byte standard read still completes, with both
    // bytes transferred.
    ControlRequest status{0x80, 0, 0, 0, 2, reply, 0};
    EXPECT_EQ(device.controlTransfer(status), 0u);
    EXPECT_EQ(status.bytesTransferred, 2u);
}

TEST_F(Device, RemovalWhileARequestIsOutstandingEndsIt) {
    SimulatedUnit::Options o = quick();
    o.faults.hangRequest = 0xB3;
    auto unit = plug(o);
    HWL2::Timing slow = HWL2::timing();
    slow.requestTimeoutMs = 5000;
    // The timeout is raised to 5 s, so ending in under 2 s shows that the unplug, and not the
    // timeout, ended the request.
    HWL2::setTiming(slow);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(pathOf(unit))));
    uint32_t result = 0;
    std::thread reader([&] {
        uint8_t reply[2];
        ControlRequest read{0xC0, 0xB3, 0, 0x1D, 2, reply, 0};
        result = device.controlTransfer(read);
    });
    // Waits until the unit has seen the read, so the unplug lands while the request is outstanding
    // and not before it is sent.
    while (unit->requestCount(0xC0, 0xB3) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    host->unplug(unit);
    reader.join();
    EXPECT_EQ(result, Platform::kErrorDeviceNotConnected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Device, ControlTransfersWithoutDataSendOnlyTheHeader) {
    SimulatedUnit::Options o = quick();
    o.dfuMode = true;
    auto unit = plug(o);
    USBDevice device;
    ASSERT_TRUE(device.open(USBDeviceOSHandle(pathOf(unit))));
    uint8_t data[4] = {1, 2, 3, 4};
    // A length of zero sends only the header, even though a data pointer is given, and the unit
    // counts one request.
    ControlRequest empty{0x41, 0x1D, 0, 0, 0, data, 0};
    EXPECT_EQ(device.controlTransfer(empty), 0u);
    EXPECT_EQ(unit->requestCount(0x41, 0x1D), 1);
    ControlRequest noData{0x41, 0x1D, 0, 0, 4, nullptr, 0};
    EXPECT_NE(device.controlTransfer(noData), 0u) << "a header that announces data the driver does not get";
    // With length 4 and real data, the four bytes reach the unit's secondary flash.
    ControlRequest out{0x41, 0x1D, 0, 0, 4, data, 0};
    EXPECT_EQ(device.controlTransfer(out), 0u);
    EXPECT_EQ(unit->secondaryFlash(), std::vector<uint8_t>(data, data + 4));
}

TEST_F(Device, UntrustedDescriptorsAndReplies) {
    struct Case {
        const char* what;
        SimulatedUnit::Faults faults;
        uint16_t productId; // after open
        std::string serial; // after open
        bool vendorReadSucceeds;
    };
    const auto faults = [](auto edit) {
        SimulatedUnit::Faults f;
        edit(f);
        return f;
    };
    // The cases show that a short device descriptor leaves the ids taken from the path. Strings
    // are cut to the bytes that arrived, an odd trailing byte and an unpaired surrogate are
    // dropped, a string with only its two header bytes gives an empty serial, and a one-byte
    // vendor reply makes the read fail.
    const std::vector<Case> cases = {
        {"17-byte device descriptor: ids from the path",
         faults([](auto& f) { f.deviceDescriptor = std::vector<uint8_t>(17, 0x12); }), 0x1820, "", true},
        {"string whose length byte claims more than arrived",
         faults([](auto& f) { f.strings[3] = {200, 3, 'A', 0, 'B', 0}; }), 0x1820, "AB", true},
        {"string with an odd length and an unpaired surrogate",
         faults([](auto& f) { f.strings[3] = {9, 3, 'X', 0, 0x00, 0xD8, 'Y', 0, 'Z'}; }), 0x1820, "XY", true},
        {"string too short to hold anything", faults([](auto& f) {
             f.strings[3] = {2, 3};
         }),
         0x1820, "", true},
        {"vendor read of one byte", faults([](auto& f) { f.vendorReadReply = std::vector<uint8_t>{7}; }),
         0x1820, "SN0001", false},
    };
    for (const auto& c : cases) {
        SimulatedUnit::Options o = quick();
        o.faults = c.faults;
        auto unit = plug(o);
        USBDevice device;
        ASSERT_TRUE(device.open(USBDeviceOSHandle(pathOf(unit)))) << c.what;
        EXPECT_EQ(device.info().productId, c.productId) << c.what;
        EXPECT_EQ(device.info().serialNumber, c.serial) << c.what;
        uint32_t value = 0;
        EXPECT_EQ(device.readVendorValue(1, value), c.vendorReadSucceeds) << c.what;
        // Each case unplugs its unit, so the next case's unit is the only one on the bus.
        host->unplug(unit);
    }
}

// Only the lower-case keys vid_, pid_ and rev_ are read, each as four hex digits. A key whose
// digits would run past the end is left at 0. A non-hex digit ends the value early: "2eZZ" gives
// 0x2E. The call succeeds even for an empty path and leaves the serial number alone.
TEST(DevicePathReader, Keys) {
    const struct {
        const wchar_t* path;
        uint16_t vid, pid, rev;
    } cases[] = {
        {L"\\\\?\\usb#vid_2e6a&pid_1820#sn0001#{guid}", 0x2E6A, 0x1820, 0},
        {L"\\\\?\\hid#vid_2e6a&pid_1820&rev_0019&mi_02#x", 0x2E6A, 0x1820, 0x0019},
        {L"\\\\?\\usb#vid_2e6a&pid_18", 0x2E6A, 0, 0},        // the key's digits would run past the end
        {L"\\\\?\\usb#vid_2e6a&pid_1820", 0x2E6A, 0x1820, 0}, // the four digits just fit
        {L"\\\\?\\usb#VID_2E6A&PID_1820#x", 0, 0, 0},         // the keys are lower case
        {L"\\\\?\\usb#vid_2eZZ&pid_1820#x", 0x2E, 0x1820, 0},
        {L"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        HWL2::USBDeviceInfo info;
        info.serialNumber = "kept";
        EXPECT_TRUE(HWL2::readDevicePathInfo(c.path, info));
        EXPECT_EQ(info.vendorId, c.vid) << std::wstring(c.path).size();
        EXPECT_EQ(info.productId, c.pid);
        EXPECT_EQ(info.revision, c.rev);
        EXPECT_EQ(info.serialNumber, "kept");
    }
    // Building a handle lower-cases its path.
    EXPECT_EQ(HWL2::USBDeviceOSHandle(L"\\\\?\\USB#VID_2E6A").path, L"\\\\?\\usb#vid_2e6a");
}

TEST_F(Device, ReadersByFilterKind) {
    auto unit = plug();
    const auto path = pathOf(unit);
    const auto gone = L"\\\\?\\usb#vid_2e6a&pid_1821#nobody#{5f3c8e21-7a4d-4b92-a6e1-3d9b27c4f08a}";
    const struct {
        uint32_t kind;
        bool withStrings;
        std::wstring path;
        bool ok;
        uint16_t pid;
    } cases[] = {
        {0, true, path, true, 0x1820},  {3, true, path, true, 0x1820},  {1, false, path, true, 0x1820},
        {2, false, path, true, 0x1820}, {0, false, gone, true, 0x1821}, {0, true, gone, false, 0x1821},
        {3, false, gone, false, 0},     {2, false, gone, false, 0},     {7, false, path, false, 0},
    };
    for (const auto& c : cases) {
        HWL2::USBDeviceInfo info;
        EXPECT_EQ(HWL2::readDeviceInfoByKind(c.kind, c.path, info, c.withStrings), c.ok) << c.kind;
        EXPECT_EQ(info.productId, c.pid) << c.kind;
    }
}
