/*
 * Simulates the unit's side of a USB control channel, taking each setup packet and answering with
 * a status, IN data and possibly a change of bus presence for the carrying host to act on.
 * control() holds the one lock, counts the request, applies the request-level faults, then
 * dispatches by request type to the standard, DFU class or vendor handler. The DFU state advances
 * only when a DFU request arrives and the clock shows a poll or manifestation time has passed. The
 * host carries out a returned BusChange by calling reattach(), which runs boot() to take the
 * identity prepared in nextDfuMode_ and decide what the rebooted unit runs.
 */
#include "platform/usb/SimulatedUnit.h"

#include "platform/Sha256.h"
#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Platform {

namespace {
constexpr uint8_t kDfuDetach = 0, kDfuDnload = 1, kDfuUpload = 2, kDfuGetStatus = 3, kDfuClrStatus = 4,
                  kDfuGetState = 5, kDfuAbort = 6;
constexpr uint8_t kVendorRead = 0xB3;
constexpr uint8_t kVendorWriteBase = 0x1C;
constexpr uint16_t kRegisterBase = 0x1C;
constexpr uint16_t kVendorChunk = 256;

// An acknowledged request with optional IN data and no bus change.
SimulatedUnit::Reply ack(std::vector<uint8_t> data = {}) {
    return {UsbStatus::Completed, std::move(data), {}};
}
SimulatedUnit::Reply stall() {
    return {UsbStatus::Stall, {}, {}};
}

// True only when the image has the release's exact size and its SHA-256, as lowercase-or-whatever
// hex the Sha256 helper produces, equals the given string.
bool matches(const std::vector<uint8_t>& bytes, uint32_t size, const char* sha256) {
    return bytes.size() == size && Sha256::hex(Sha256::of(bytes)) == sha256;
}
} // namespace

SimulatedUnit::SimulatedUnit() : SimulatedUnit(Options{}) {}

SimulatedUnit::SimulatedUnit(Options options)
    : options_(std::move(options)), dfuMode_(options_.dfuMode), revision_(options_.revision),
      vendorValue_(options_.vendorValue), serial_(options_.serialNumber),
      state_(options_.dfuMode ? kDfuIdle : kAppIdle), applicationValid_(!options_.startInError),
      nextDfuMode_(options_.dfuMode) {
    // A unit that starts in error comes up in update mode whatever options_.dfuMode says, and
    // applicationValid_ is already false from the initialiser, so boot() keeps it there.
    if (options_.startInError) {
        dfuMode_ = nextDfuMode_ = true;
        state_ = kDfuError;
        status_ = kErrFirmware;
    }
    // Default clock: steady_clock in milliseconds; only differences against presentFrom_,
    // busyUntil_ and manifestUntil_ matter.
    clock_ = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

void SimulatedUnit::setClock(std::function<int64_t()> nowMs) {
    std::lock_guard guard(lock_);
    clock_ = std::move(nowMs);
}

// Does not lock: every caller already holds lock_, which is not recursive.
int64_t SimulatedUnit::now() const {
    return clock_();
}

std::vector<uint8_t> SimulatedUnit::deviceDescriptor() const {
    std::lock_guard guard(lock_);
    return buildDeviceDescriptor(false);
}

std::vector<uint8_t> SimulatedUnit::configDescriptor() const {
    std::lock_guard guard(lock_);
    return buildConfigDescriptor(false);
}

// onBus is true only for answers to GET_DESCRIPTOR, so descriptor faults change what the host
// reads on the bus but not deviceDescriptor().
std::vector<uint8_t> SimulatedUnit::buildDeviceDescriptor(bool onBus) const {
    if (onBus && options_.faults.deviceDescriptor) return *options_.faults.deviceDescriptor;
    const uint16_t app = options_.applicationProductId;
    // The update-mode product id keeps the top three hex digits and sets the last to 2, e.g.
    // 0x1820 becomes 0x1822.
    const uint16_t pid = dfuMode_ ? uint16_t((app & 0xFFF0) | 2) : app;
    return {18,
            1,
            0x00,
            0x02,
            0x00,
            0x00,
            0x00,
            64,
            uint8_t(kVendorId),
            uint8_t(kVendorId >> 8),
            uint8_t(pid),
            uint8_t(pid >> 8),
            uint8_t(revision_),
            uint8_t(revision_ >> 8),
            1,
            2,
            uint8_t(dfuMode_ && !options_.loaderReportsSerial ? 0 : 3),
            1};
}

// The DFU attributes byte always offers download and upload, and adds the manifestation-tolerant
// and will-detach bits from the options.
std::vector<uint8_t> SimulatedUnit::buildConfigDescriptor(bool onBus) const {
    if (onBus && options_.faults.configDescriptor) return *options_.faults.configDescriptor;
    const uint8_t attributes =
        uint8_t(0x01 | 0x02 | (options_.manifestationTolerant ? 0x04 : 0) | (options_.willDetach ? 0x08 : 0));
    const auto dfuInterface = [&](uint8_t number, uint8_t protocol) {
        return std::vector<uint8_t>{9,
                                    4,
                                    number,
                                    0,
                                    0,
                                    0xFE,
                                    0x01,
                                    protocol,
                                    0,
                                    9,
                                    0x21,
                                    attributes,
                                    uint8_t(options_.detachTimeout),
                                    uint8_t(options_.detachTimeout >> 8),
                                    uint8_t(options_.transferSize),
                                    uint8_t(options_.transferSize >> 8),
                                    0x10,
                                    0x01};
    };
    std::vector<uint8_t> body;
    // The header's interface count: one in update mode however many alternate settings there are,
    // two in application mode.
    uint8_t interfaces = 1;
    if (dfuMode_) {
        // One interface setting per memory the unit offers; the functional descriptor after the last.
        body = dfuInterface(0, 2);
        // The 18-byte result is one interface descriptor followed by the functional descriptor;
        // the last 9 bytes are split off so they can follow every alternate setting.
        const std::vector<uint8_t> functional(body.begin() + 9, body.end());
        body.resize(9);
        // An alternateSettings of 0 is treated as 1. With 3 settings the body is 3 interface
        // descriptors plus the functional one, 36 bytes.
        for (uint8_t alt = 1; alt < std::max<uint8_t>(options_.alternateSettings, 1); ++alt)
            body.insert(body.end(), {9, 4, 0, alt, 0, 0xFE, 0x01, 2, 0});
        body.insert(body.end(), functional.begin(), functional.end());
    } else {
        // The unit's own (vendor-specific) interface, then the DFU run-time interface.
        body = {9, 4, 0, 0, 0, 0xFF, 0x00, 0x00, 0};
        const auto dfu = dfuInterface(1, 1);
        body.insert(body.end(), dfu.begin(), dfu.end());
        interfaces = 2;
    }
    // wTotalLength counts this 9-byte header too: in application mode the body is 9 + 18 bytes, so
    // the total is 36.
    const uint16_t total = uint16_t(9 + body.size());
    std::vector<uint8_t> out{9, 2, uint8_t(total), uint8_t(total >> 8), interfaces, 1, 0, 0x80, 250};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> SimulatedUnit::stringDescriptor(uint8_t index) const {
    // A faulted string replaces any index, 0 included, and is returned as given, unchecked.
    if (const auto it = options_.faults.strings.find(index); it != options_.faults.strings.end())
        return it->second;
    if (index == 0) return {4, 3, 0x09, 0x04}; // English (United States)
    std::string text;
    switch (index) {
    case 1:
        text = "Velm";
        break;
    case 2:
        text = dfuMode_ ? "Taliska+ (update mode)" : "Taliska+";
        break;
    case 3:
        text = serial_;
        break;
    default:
        return {};
    }
    // At most 126 characters, so the length byte 2 + 2 * 126 = 254 still fits. Each character
    // becomes a little-endian 16-bit unit with a zero high byte; "SN0001" gives 14 bytes.
    text.resize(std::min<size_t>(text.size(), 126));
    std::vector<uint8_t> out{uint8_t(2 + 2 * text.size()), 3};
    for (char c : text) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

std::string SimulatedUnit::serialNumber() const {
    std::lock_guard guard(lock_);
    // Matches the device descriptor: a loader that reports no serial has iSerialNumber 0, and
    // reads as empty here.
    return dfuMode_ && !options_.loaderReportsSerial ? std::string() : serial_;
}
bool SimulatedUnit::dfuMode() const {
    std::lock_guard guard(lock_);
    return dfuMode_;
}
uint16_t SimulatedUnit::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}
uint16_t SimulatedUnit::vendorValue() const {
    std::lock_guard guard(lock_);
    return vendorValue_;
}
uint8_t SimulatedUnit::state() const {
    std::lock_guard guard(lock_);
    return state_;
}
bool SimulatedUnit::present() const {
    std::lock_guard guard(lock_);
    return now() >= presentFrom_;
}
uint32_t SimulatedUnit::msUntilPresent() const {
    std::lock_guard guard(lock_);
    return uint32_t(std::max<int64_t>(presentFrom_ - now(), 0));
}
bool SimulatedUnit::applicationValid() const {
    std::lock_guard guard(lock_);
    return applicationValid_;
}
std::vector<uint8_t> SimulatedUnit::flash() const {
    std::lock_guard guard(lock_);
    return flash_;
}
std::vector<uint8_t> SimulatedUnit::secondaryFlash() const {
    std::lock_guard guard(lock_);
    return secondary_;
}
void SimulatedUnit::setFlash(std::vector<uint8_t> bytes) {
    std::lock_guard guard(lock_);
    flash_ = std::move(bytes);
}
std::vector<uint16_t> SimulatedUnit::downloadBlockNumbers() const {
    std::lock_guard guard(lock_);
    return downloadBlocks_;
}

int SimulatedUnit::requestCount(uint8_t bmRequestType, uint8_t bRequest) const {
    std::lock_guard guard(lock_);
    // The key packs type and number into 16 bits, e.g. type 0xA1 with request 3 is 0xA103.
    const auto it = requestCounts_.find(uint16_t(bmRequestType << 8 | bRequest));
    return it == requestCounts_.end() ? 0 : it->second;
}

SimulatedUnit::Reply SimulatedUnit::control(const UsbSetup& setup, std::span<const uint8_t> outData) {
    std::lock_guard guard(lock_);
    ++requestCounts_[uint16_t(setup.bmRequestType << 8 | setup.bRequest)];
    // requestsSeen_ is compared before it counts, so removeAtRequest 0 means the first request; it
    // stops counting while pulled out. Setting the fault to -1 makes it fire once.
    if (!pulledOut_ && requestsSeen_++ == options_.faults.removeAtRequest) {
        options_.faults.removeAtRequest = -1;
        return pullOut();
    }
    // While pulled out every request is left unanswered, until boot() clears pulledOut_.
    if ((options_.faults.hangRequest && setup.bRequest == *options_.faults.hangRequest) || pulledOut_)
        return {UsbStatus::TimedOut, {}, {}};
    Reply reply;
    // Bits 5 and 6 of bmRequestType give the request type: standard, class (here DFU), vendor, or
    // reserved.
    switch ((setup.bmRequestType >> 5) & 3) {
    case 0:
        reply = standardRequest(setup);
        break;
    case 1:
        reply = dfuRequest(setup, outData);
        break;
    case 2:
        reply = vendorRequest(setup, outData);
        break;
    default:
        reply = stall();
        break;
    }
    // Like a real device, IN data never exceeds the host's wLength; shortDfuReplies may cut
    // GETSTATUS and GETSTATE further.
    if (setup.deviceToHost() && reply.data.size() > setup.wLength) reply.data.resize(setup.wLength);
    const bool statusOrState =
        setup.bmRequestType == 0xA1 && (setup.bRequest == kDfuGetStatus || setup.bRequest == kDfuGetState);
    if (statusOrState && options_.faults.shortDfuReplies &&
        reply.data.size() > *options_.faults.shortDfuReplies)
        reply.data.resize(*options_.faults.shortDfuReplies);
    return reply;
}

SimulatedUnit::Reply SimulatedUnit::standardRequest(const UsbSetup& setup) {
    switch (setup.bRequest) {
    case 0:
        return ack({0, 0}); // GET_STATUS
    case 8:
        return ack({1}); // GET_CONFIGURATION
    case 9:
    case 11:
        return ack(); // SET_CONFIGURATION, SET_INTERFACE
    case 6: {         // GET_DESCRIPTOR
        const uint8_t type = uint8_t(setup.wValue >> 8), index = uint8_t(setup.wValue);
        std::vector<uint8_t> d;
        // Only configuration index 0 exists; any other descriptor type or index leaves d empty and
        // the request stalls.
        if (type == 1) d = buildDeviceDescriptor(true);
        if (type == 2 && index == 0) d = buildConfigDescriptor(true);
        if (type == 3) d = stringDescriptor(index);
        return d.empty() ? stall() : ack(std::move(d));
    }
    default:
        return stall();
    }
}

// The six GETSTATUS bytes: bStatus, a 24-bit little-endian poll time, bState and a zero string
// index; a 5 ms poll while busy gives {status, 5, 0, 0, state, 0}.
SimulatedUnit::Reply SimulatedUnit::statusReply() {
    uint32_t poll = 0;
    if (state_ == kDfuDnBusy) poll = options_.pollTimeoutMs;
    if (state_ == kDfuManifest) poll = options_.manifestTimeMs;
    return ack({status_, uint8_t(poll), uint8_t(poll >> 8), uint8_t(poll >> 16), state_, 0});
}

// The downloaded bytes become the flash at the start of manifestation; the new image runs only
// once boot() leaves update mode.
void SimulatedUnit::manifest() {
    flash_ = receiving_;
    receiving_.clear();
    manifested_ = true;
    applicationValid_ = true;
    state_ = kDfuManifest;
    manifestUntil_ = now() + options_.manifestTimeMs;
}

SimulatedUnit::Reply SimulatedUnit::dfuRequest(const UsbSetup& setup, std::span<const uint8_t> outData) {
    // Every DFU-mode error records its status, moves to dfuERROR and stalls; only CLRSTATUS leaves
    // that state.
    const auto fail = [&](uint8_t status) {
        status_ = status;
        state_ = kDfuError;
        return stall();
    };
    // In application mode only DETACH, GETSTATUS and GETSTATE are answered; the switch to update
    // mode happens later, at the bus reset or reattach.
    if (!dfuMode_) {
        switch (setup.bRequest) {
        case kDfuDetach:
            if (options_.faults.ignoreDetach) return ack();
            state_ = kAppDetach;
            nextDfuMode_ = true;
            // A unit that detaches by itself may be gone before the request's status stage: the host never
            // hears an answer, only that the device left.
            if (options_.faults.detachUnanswered && options_.willDetach)
                return {UsbStatus::TimedOut, {}, BusChange{BusChange::Reenumerate, options_.selfDetachMs}};
            if (options_.willDetach)
                return {UsbStatus::Completed, {}, BusChange{BusChange::Reenumerate, options_.selfDetachMs}};
            return ack();
        case kDfuGetStatus:
            return ack({kStatusOk, 0, 0, 0, state_, 0});
        case kDfuGetState:
            return ack({state_});
        default:
            return stall();
        }
    }

    // Time moves the unit on: a written block, and manifestation, take their time.
    if (state_ == kDfuDnBusy && !options_.faults.stuckBusy && now() >= busyUntil_) state_ = kDfuDnloadIdle;
    if (state_ == kDfuManifest && now() >= manifestUntil_)
        state_ = options_.manifestationTolerant ? kDfuIdle : kDfuManifestWaitReset;

    // Recorded before any check, so rejected blocks appear in downloadBlockNumbers() too.
    if (setup.bRequest == kDfuDnload) downloadBlocks_.push_back(setup.wValue);
    switch (setup.bRequest) {
    case kDfuDnload: {
        if (state_ != kDfuIdle && state_ != kDfuDnloadIdle) return fail(kErrStalledPkt);
        // A zero-length DNLOAD ends the download, and only after at least one block
        // (dfuDNLOAD-IDLE); from dfuIDLE it is errNOTDONE.
        if (setup.wLength == 0) {
            if (state_ != kDfuDnloadIdle) return fail(kErrNotDone);
            state_ = kDfuManifestSync;
            return ack();
        }
        if (setup.wLength > options_.transferSize || outData.size() < setup.wLength)
            return fail(kErrStalledPkt);
        // The first block sets the numbering, whatever its number; each later one must be the
        // previous plus one, compared modulo 65536, so blocks 0, 1, then 3 fail with errADDRESS.
        if (state_ == kDfuIdle) {
            receiving_.clear();
            expectedBlock_ = setup.wValue;
            // Writing overwrites the application: until a manifestation completes, it cannot start.
            applicationValid_ = false;
        }
        if (setup.wValue != uint16_t(expectedBlock_)) return fail(kErrAddress);
        receiving_.insert(receiving_.end(), outData.begin(), outData.begin() + setup.wLength);
        lastBlock_ = setup.wValue;
        ++expectedBlock_;
        written_ = true;
        state_ = kDfuDnloadSync;
        if (lastBlock_ == options_.faults.removeAtBlock) {
            // Pulled out once; plugged in again (when it is) as a unit that was switched off meanwhile.
            options_.faults.removeAtBlock = -1;
            return pullOut();
        }
        return ack();
    }
    case kDfuGetStatus:
        if (state_ == kDfuDnloadSync) {
            // The block's status is taken at its first GETSTATUS: an error on the faulted block,
            // else busy for pollTimeoutMs, after which the next DFU request finds it in
            // dfuDNLOAD-IDLE.
            if (lastBlock_ == options_.faults.statusErrorAtBlock) {
                status_ = kErrWrite;
                state_ = kDfuError;
            } else {
                state_ = kDfuDnBusy;
                busyUntil_ = now() + options_.pollTimeoutMs;
            }
        } else if (state_ == kDfuManifestSync) {
            manifest();
            Reply r = statusReply();
            // A unit that cannot stay on the bus through manifestation leaves it by itself when it is done if
            // it can detach; otherwise it waits in dfuMANIFEST-WAIT-RESET for the host's USB reset.
            if (!options_.manifestationTolerant && options_.willDetach) {
                r.change = BusChange{BusChange::Reenumerate, options_.manifestTimeMs};
                nextDfuMode_ = false;
            }
            return r;
        }
        return statusReply();
    case kDfuGetState:
        return ack({state_});
    case kDfuClrStatus:
        if (state_ != kDfuError) return fail(kErrStalledPkt);
        status_ = kStatusOk;
        state_ = kDfuIdle;
        return ack();
    case kDfuAbort:
        // DFU 1.1 takes ABORT in these states only; in the others (busy, manifesting, waiting for the reset,
        // in error) it stalls the request and the unit goes to dfuERROR.
        if (state_ != kDfuIdle && state_ != kDfuDnloadSync && state_ != kDfuDnloadIdle &&
            state_ != kDfuManifestSync && state_ != kDfuUploadIdle)
            return fail(kErrStalledPkt);
        receiving_.clear();
        uploadOffset_ = 0;
        state_ = kDfuIdle;
        return ack();
    case kDfuUpload: {
        // An upload continues only from dfuUPLOAD-IDLE; from dfuIDLE it restarts at offset 0.
        if (state_ != kDfuIdle && state_ != kDfuUploadIdle) return fail(kErrStalledPkt);
        if (state_ == kDfuIdle) uploadOffset_ = 0;
        // Reads what is left of the flash, at most wLength. With 1000 bytes and wLength 512 the
        // first read returns 512 and stays in dfuUPLOAD-IDLE, the second returns 488 and, being
        // short, ends in dfuIDLE; a flash of exactly 1024 bytes needs a third, empty read to end.
        const size_t n =
            std::min<size_t>(setup.wLength, flash_.size() - std::min(uploadOffset_, flash_.size()));
        std::vector<uint8_t> data(flash_.begin() + long(uploadOffset_),
                                  flash_.begin() + long(uploadOffset_ + n));
        uploadOffset_ += n;
        state_ = n < setup.wLength ? kDfuIdle : kDfuUploadIdle;
        return ack(std::move(data));
    }
    default:
        return fail(kErrStalledPkt);
    }
}

SimulatedUnit::Reply SimulatedUnit::vendorRequest(const UsbSetup& setup, std::span<const uint8_t> outData) {
    // The register read answers two registers, revision at kRegisterBase and vendor value at the
    // next, little-endian; any other wIndex reads 0.
    if (setup.bmRequestType == 0xC0 && setup.bRequest == kVendorRead) {
        if (options_.faults.vendorReadReply) return ack(*options_.faults.vendorReadReply);
        uint16_t value = 0;
        if (setup.wIndex == kRegisterBase + 0) value = revision_;
        if (setup.wIndex == kRegisterBase + 1) value = vendorValue_;
        return ack({uint8_t(value), uint8_t(value >> 8)});
    }
    if (setup.bmRequestType == 0x41 && setup.bRequest == kVendorWriteBase + 1 && dfuMode_) {
        if (setup.wLength > kVendorChunk || outData.size() < setup.wLength) return stall();
        // wValue is the chunk number, 256 bytes each, and the image is capped at 1 MiB.
        const size_t offset = size_t(setup.wValue) * kVendorChunk;
        if (offset + setup.wLength > 1024 * 1024) return stall();
        // Chunk 0 starts a new secondary image; a chunk shorter than 256 bytes, even an empty one,
        // marks it complete. A 600-byte image is chunks 0 and 1 of 256 and chunk 2 of 88.
        if (setup.wValue == 0) {
            secondary_.clear();
            secondaryComplete_ = false;
        }
        if (secondary_.size() < offset + setup.wLength) secondary_.resize(offset + setup.wLength);
        std::copy(outData.begin(), outData.begin() + setup.wLength, secondary_.begin() + long(offset));
        written_ = true;
        if (setup.wLength < kVendorChunk) secondaryComplete_ = true;
        return ack();
    }
    return stall();
}

int SimulatedUnit::busResetCount() const {
    std::lock_guard guard(lock_);
    return busResets_;
}

std::optional<SimulatedUnit::BusChange> SimulatedUnit::busReset() {
    std::lock_guard guard(lock_);
    ++busResets_;
    // A reset reenumerates only a unit in update mode or one that took DFU_DETACH, and swaps its
    // mode: detached goes to update mode, update mode goes back to the application.
    if (!dfuMode_ && state_ != kAppDetach) return std::nullopt; // a running unit just resets its bus state
    nextDfuMode_ = !dfuMode_;
    return BusChange{BusChange::Reenumerate, 0};
}

bool SimulatedUnit::reattach() {
    std::lock_guard guard(lock_);
    const bool afterWrite = written_;
    // Once noReturn fires after a write, leaving_ stays set, so every later reattach fails until
    // powerCycle().
    if (leaving_ || (afterWrite && options_.faults.noReturn)) {
        leaving_ = true;
        return false;
    }
    boot();
    return true;
}

void SimulatedUnit::powerCycle() {
    std::lock_guard guard(lock_);
    // A power cycle comes back in application mode at once: the pending replug delay is dropped
    // and presentFrom_ overwrites the return delay boot() added.
    leaving_ = false;
    nextDfuMode_ = false;
    replugDelayMs_ = 0;
    boot();
    presentFrom_ = now();
}

void SimulatedUnit::clearFaults() {
    std::lock_guard guard(lock_);
    options_.faults = Faults{};
}

SimulatedUnit::Reply SimulatedUnit::pullOut() {
    // With a replug time the unit reenumerates at once but stays unanswering and absent for that
    // time; without one it leaves for good and reattach() will fail.
    if (options_.faults.replugAfterMs) {
        // Off the bus at once: nothing more reaches the unit until it is back.
        pulledOut_ = true;
        replugDelayMs_ = *options_.faults.replugAfterMs;
        nextDfuMode_ = false;
        return {UsbStatus::Completed, {}, BusChange{BusChange::Reenumerate, 0}};
    }
    leaving_ = true;
    return {UsbStatus::Completed, {}, BusChange{BusChange::Leave, 0}};
}

void SimulatedUnit::boot() {
    // Revisions change only when leaving update mode after a manifestation, and only for images
    // matching the carried release; image B also needs a complete secondary write.
    if (!nextDfuMode_ && dfuMode_ && manifested_) {
        // The unit boots what it was given: only the carried release changes its revisions.
        if (matches(flash_, options_.release.imageASize, options_.release.imageASha256))
            revision_ = options_.release.revision;
        if (secondaryComplete_ &&
            matches(secondary_, options_.release.imageBSize, options_.release.imageBSha256))
            vendorValue_ = options_.release.vendorValue;
        if (options_.faults.returnVendorValue) vendorValue_ = *options_.faults.returnVendorValue;
        if (options_.faults.returnSerial) serial_ = *options_.faults.returnSerial;
        manifested_ = false;
    }
    // The write flags survive a reattach into update mode, so noReturn and image B still apply at
    // the later boot into the application.
    if (!nextDfuMode_) {
        written_ = false;
        secondaryComplete_ = false;
    }
    dfuMode_ = nextDfuMode_;
    state_ = dfuMode_ ? kDfuIdle : kAppIdle;
    status_ = kStatusOk;
    // Checked after the mode is chosen, so an invalid application overrides any request to boot
    // the application.
    if (!applicationValid_) {
        // Nothing to start: the unit stays in update mode and says why.
        dfuMode_ = nextDfuMode_ = true;
        state_ = kDfuError;
        status_ = kErrFirmware;
    }
    receiving_.clear();
    // The replug delay applies to this boot only; std::exchange zeroes it.
    presentFrom_ = now() + options_.returnDelayMs + std::exchange(replugDelayMs_, 0);
    pulledOut_ = false;
}

} // namespace Platform
