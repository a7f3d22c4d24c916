#pragma once
// A model of the unit as it answers on the bus: device, configuration and string descriptors, the vendor
// register read, the vendor write of the secondary image, and the DFU 1.1 run-time and DFU-mode state
// machines with a flash that keeps what was downloaded. It answers setup packets and knows nothing of how
// they arrive: a host (the simulated bus, or umockdev's usbdevfs) carries them and carries out the bus
// changes the unit asks for (leaving, and coming back with another identity).
#include "platform/usb/CarriedRelease.h"
#include "platform/usb/DfuProtocol.h"
#include "platform/usb/UsbHost.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Platform {

class SimulatedUnit {
public:
    static constexpr uint16_t kApplicationProductId = 0x1820;
    static constexpr uint16_t kUpdateProductId = 0x1822;

    struct Faults {
        bool ignoreDetach = false;     // DFU_DETACH is acknowledged and nothing happens
        bool detachUnanswered = false; // with willDetach: takes DFU_DETACH, leaves before it answers
        int statusErrorAtBlock = -1;   // GETSTATUS after this block reports errWRITE
        bool stuckBusy = false;        // stays in dfuDNBUSY for ever
        bool noReturn = false;         // leaves the bus after the write and never comes back
        std::optional<std::string> returnSerial;   // comes back with another serial number
        std::optional<uint16_t> returnVendorValue; // comes back with this vendor value
        int removeAtBlock = -1;                    // is pulled out when this block arrives (once)
        int removeAtRequest = -1;              // is pulled out when this request (0 the first) arrives (once)
        std::optional<uint32_t> replugAfterMs; // ... and plugged in again after this time
        std::optional<size_t> shortDfuReplies; // GETSTATUS and GETSTATE answer at most this many bytes
        std::optional<uint8_t> hangRequest;    // a request with this bRequest is never answered
        // What the unit answers on the bus in place of its own descriptors and vendor register (tests of
        // untrusted input); enumeration still sees the true descriptors.
        std::optional<std::vector<uint8_t>> deviceDescriptor;
        std::optional<std::vector<uint8_t>> configDescriptor;
        std::map<uint8_t, std::vector<uint8_t>> strings;
        std::optional<std::vector<uint8_t>> vendorReadReply;
    };

    struct Options {
        uint16_t applicationProductId = kApplicationProductId; // update mode: (id & 0xFFF0) | 2
        uint16_t revision = 0x0018;
        uint16_t vendorValue = 5;
        std::string serialNumber = "SN0001";
        bool dfuMode = false;
        bool loaderReportsSerial = true; // false: in update mode no serial number (iSerialNumber 0)
        // Comes up in update mode in dfuERROR (errFIRMWARE): the application was left corrupt by an
        // interrupted update.
        bool startInError = false;
        uint8_t alternateSettings =
            1; // of the DFU interface in update mode; the functional descriptor follows the last
        uint32_t returnDelayMs = 0; // after leaving the bus, comes back only this much later
        bool manifestationTolerant = true;
        bool willDetach = true;       // leaves the bus by itself after DFU_DETACH
        uint32_t selfDetachMs = 50;   // how long after acknowledging DFU_DETACH it leaves
        uint16_t detachTimeout = 30;  // wDetachTimeOut
        uint16_t transferSize = 4096; // wTransferSize
        uint32_t pollTimeoutMs = 5;   // bwPollTimeout while a block is written
        uint32_t manifestTimeMs = 50; // how long manifestation takes
        ReleaseFingerprint release = kCarriedRelease;
        Faults faults;
    };

    // A change of the unit's presence on the bus, due after the given delay.
    struct BusChange {
        enum Kind { Reenumerate, Leave };
        Kind kind = Reenumerate;
        uint32_t afterMs = 0;
    };

    struct Reply {
        UsbStatus status = UsbStatus::Completed; // Completed, Stall, or TimedOut for "never answered"
        std::vector<uint8_t> data;               // IN data
        std::optional<BusChange> change;
        bool neverAnswered() const { return status == UsbStatus::TimedOut; }
    };

    SimulatedUnit();
    explicit SimulatedUnit(Options options);

    // The clock for poll and manifestation times (milliseconds); steady_clock unless a test sets one.
    void setClock(std::function<int64_t()> nowMs);

    Reply control(const UsbSetup& setup, std::span<const uint8_t> outData);
    // A bus reset: the unit may change mode.
    std::optional<BusChange> busReset();
    // The host carries out a Reenumerate change: the unit takes its next identity. False when it does not
    // come back.
    bool reattach();
    // Switched off and on again (plugged in again by hand): boots what it has, with no delay. The host
    // attaches it anew.
    void powerCycle();
    // The unit as it is, without its faults from now on.
    void clearFaults();

    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configDescriptor() const;
    std::string serialNumber() const;
    bool dfuMode() const;
    uint16_t revision() const;
    uint16_t vendorValue() const;
    uint8_t state() const;
    // False while the unit, having left the bus, has not come back yet (its return delay).
    bool present() const;
    uint32_t msUntilPresent() const;
    // Whether the unit can start its application: false from the first block of a download until the
    // image has been manifested.
    bool applicationValid() const;
    // What the unit's flash holds: image A (the DFU download) and the secondary image.
    std::vector<uint8_t> flash() const;
    std::vector<uint8_t> secondaryFlash() const;
    // Replaces the flash (a unit that was written before, or a test's fixture).
    void setFlash(std::vector<uint8_t> bytes);
    // The block numbers of every DFU_DNLOAD, in order (the terminating one included).
    std::vector<uint16_t> downloadBlockNumbers() const;
    // How many requests of this type and number the unit has answered.
    int requestCount(uint8_t bmRequestType, uint8_t bRequest) const;
    // How many bus resets the unit has seen.
    int busResetCount() const;

private:
    Reply standardRequest(const UsbSetup& setup);
    Reply dfuRequest(const UsbSetup& setup, std::span<const uint8_t> outData);
    Reply vendorRequest(const UsbSetup& setup, std::span<const uint8_t> outData);
    Reply statusReply();
    Reply pullOut();
    // Takes the identity of the next attach: the mode asked for, the application if it can start.
    void boot();
    void manifest();
    int64_t now() const;
    std::vector<uint8_t> buildDeviceDescriptor(bool onBus) const;
    std::vector<uint8_t> buildConfigDescriptor(bool onBus) const;
    std::vector<uint8_t> stringDescriptor(uint8_t index) const;

    mutable std::mutex lock_;
    Options options_;
    std::function<int64_t()> clock_;
    bool dfuMode_;
    uint16_t revision_;
    uint16_t vendorValue_;
    std::string serial_;
    uint8_t state_;
    uint8_t status_ = kStatusOk;
    int64_t busyUntil_ = 0;
    int64_t manifestUntil_ = 0;
    int expectedBlock_ = 0;
    int lastBlock_ = -1;
    std::vector<uint8_t> receiving_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> secondary_;
    bool secondaryComplete_ = false;
    size_t uploadOffset_ = 0;
    bool written_ = false;    // a download or secondary write happened since the last attach
    bool manifested_ = false; // manifestation ran; the next attach runs the new firmware
    bool leaving_ = false;    // the next reattach does not come back
    bool applicationValid_;
    bool pulledOut_ = false; // answers nothing until it is plugged in again
    uint32_t replugDelayMs_ = 0;
    int64_t presentFrom_ = 0;
    // Identity for the next attach.
    bool nextDfuMode_ = false;
    std::map<uint16_t, int> requestCounts_;
    int busResets_ = 0;
    int requestsSeen_ = 0;
    std::vector<uint16_t> downloadBlocks_;
};

} // namespace Platform
