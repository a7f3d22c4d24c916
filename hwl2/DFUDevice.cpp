#include "hwl2/DFUDevice.h"

#include "hwl2/DeviceRegistry.h"
#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "hwl2/Trace.h"
#include "hwl2/USBDeviceFactory.h"
#include "hwl2/USBDeviceOSImpl.h"
#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace HWL2 {

namespace {
constexpr uint8_t kManifestationTolerant = 0x04;
constexpr uint8_t kWillDetach = 0x08;
constexpr uint16_t kVendorChunk = 256;
constexpr uint32_t kMaxTransferSize = 8192; // exclusive: the payload area holds 8192, the engine takes less
} // namespace

bool DFUDevice::sameUnit(const USBDeviceInfo& known, const USBDeviceInfo& arriving) {
    // By serial number where both report one (a loader may not), and by where it sits on the bus where
    // both tell it: two units may report one serial number, and a unit comes back on its own port. A unit
    // known by neither is taken as it comes, as there is nothing to tell it by.
    if (!known.location.empty() && !arriving.location.empty() && known.location != arriving.location)
        return false;
    if (!known.serialNumber.empty() && !arriving.serialNumber.empty())
        return known.serialNumber == arriving.serialNumber;
    if (known.serialNumber.empty() && known.location.empty()) return true;
    // One of them reports no serial number: only its port tells it, where both tell one.
    return !known.location.empty() && known.location == arriving.location;
}

bool DFUDevice::request(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                        uint32_t* got) {
    return impl().deviceIoControl(code, in, inSize, out, outSize, got) == 0;
}

bool DFUDevice::onOpened() {
    readDfuInfo();
    return true;
}

bool DFUDevice::readDfuInfo() {
    USBDevice::onOpened();
    // What an earlier interface said is not this one's: a failed read leaves nothing behind.
    mode_ = bmAttributes_ = extraInfo_ = 0;
    wDetachTimeOut_ = wTransferSize_ = 0;
    uint8_t info[Platform::kDfuInfoSize] = {};
    uint32_t got = 0;
    // Up to the transfer size the record must be whole; only its extra byte may be missing.
    if (!request(Platform::kRequestDfuInfo, nullptr, 0, info, sizeof info, &got) || got < 6) return false;
    mode_ = info[0];
    bmAttributes_ = info[1];
    wDetachTimeOut_ = Platform::readLe16(info + 2);
    wTransferSize_ = Platform::readLe16(info + 4);
    extraInfo_ = got >= Platform::kDfuInfoSize ? info[6] : info[0];
    return true;
}

bool DFUDevice::detach() {
    const uint32_t error =
        impl().deviceIoControl(Platform::kRequestDfuDetach, nullptr, 0, nullptr, 0, nullptr);
    // A unit may leave the bus as it takes the request, before its answer is in (or the answer comes after
    // the request's time-out on a busy host): such an end says nothing of whether it switched.
    return error == Platform::kErrorSuccess || error == Platform::kErrorSemTimeout ||
           error == Platform::kWaitTimeout || error == Platform::kErrorOperationAborted ||
           error == Platform::kErrorCancelled || error == Platform::kErrorDeviceNotConnected;
}

bool DFUDevice::getStatus(DFUStatus& status) {
    uint8_t reply[Platform::kDfuStatusSize] = {};
    uint32_t got = 0;
    // A short reply is no status: its missing bytes would read as OK and appIDLE.
    if (!request(Platform::kRequestDfuGetStatus, nullptr, 0, reply, sizeof reply, &got) || got < sizeof reply)
        return false;
    status.bStatus = reply[0];
    status.bwPollTimeout = uint32_t(reply[1]) | uint32_t(reply[2]) << 8 | uint32_t(reply[3]) << 16;
    status.bState = reply[4];
    status.iString = reply[5];
    return true;
}

bool DFUDevice::getState(uint8_t& state) {
    uint8_t reply = 0;
    uint32_t got = 0;
    if (!request(Platform::kRequestDfuGetState, nullptr, 0, &reply, 1, &got) || got < 1) return false;
    state = reply;
    return true;
}

bool DFUDevice::clrStatus() {
    return request(Platform::kRequestDfuClrStatus, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::bringToIdle(DFUStatus& status) {
    // Each state has its own way out, as DFU 1.1 gives it: CLRSTATUS leaves dfuERROR, ABORT an unfinished
    // transfer (and nothing else: elsewhere it stalls, which leaves dfuERROR, cleared in the next round),
    // and a unit busy writing or manifesting is left its poll time first.
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        if (!getStatus(status)) break;
        if (status.bState == Platform::kDfuIdle && status.bStatus == Platform::kStatusOk) {
            status = DFUStatus{};
            return true;
        }
        if (round == kRounds - 1) break;
        switch (status.bState) {
        case Platform::kDfuError:
            clrStatus();
            break;
        case Platform::kDfuDnloadSync:
        case Platform::kDfuDnloadIdle:
        case Platform::kDfuManifestSync:
        case Platform::kDfuUploadIdle:
            abort();
            break;
        case Platform::kDfuDnBusy:
        case Platform::kDfuManifest:
            sleepFor(status.bwPollTimeout ? std::min(status.bwPollTimeout, timing().pollTimeoutCapMs)
                                          : timing().tolerantManifestWaitMs);
            break;
        default: // application states, dfuMANIFEST-WAIT-RESET: no request leaves them
            round = kRounds;
            break;
        }
    }
    if (status.bStatus == Platform::kStatusOk) status.bStatus = Platform::kErrUnknown;
    return false;
}

bool DFUDevice::abort() {
    return request(Platform::kRequestDfuAbort, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::resetDevice() {
    if (isOpen() && mode_ == kModeRunTime) return true;
    return request(Platform::kRequestReset, nullptr, 0, nullptr, 0, nullptr);
}

bool DFUDevice::openForUpdate(const USBDeviceOSHandle& handle) {
    return open(handle) && mode_ != 0;
}

bool DFUDevice::downloadBlock(const uint8_t* downloadRequest, DFUStatus& status) {
    if (!request(Platform::kRequestDfuDownload, downloadRequest, kRequestBufferSize, nullptr, 0, nullptr))
        return false;
    // A unit may stay busy for ever; past the limit that counts as a failure. Counted in the pauses made
    // and on the clock, as a unit that answers slowly with no poll time spends its time in the requests.
    int64_t budget = timing().busyLimitMs;
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timing().busyLimitMs);
    for (;;) {
        if (!getStatus(status) || status.bStatus != Platform::kStatusOk) return false;
        if (status.bState == Platform::kDfuDnloadIdle) return true;
        if (status.bState != Platform::kDfuDnBusy) return false;
        const uint32_t pause = std::min(status.bwPollTimeout, timing().pollTimeoutCapMs);
        budget -= std::max<uint32_t>(pause, 1);
        if (budget < 0 || std::chrono::steady_clock::now() - started > limit) {
            status.bStatus = Platform::kErrUnknown;
            return false;
        }
        sleepFor(pause);
    }
}

bool DFUDevice::download(const uint8_t* data, uint32_t length, DFUStatus& status) {
    status = DFUStatus{};
    if (!data || length == 0) {
        status.bStatus = Platform::kErrTarget;
        return false;
    }
    if (mode_ != kModeUpdate) {
        status.bStatus = Platform::kErrWrite;
        return false;
    }
    const uint32_t t = wTransferSize_;
    if (t == 0 || t >= kMaxTransferSize) {
        status.bStatus = Platform::kErrUnknown;
        if (traceThreshold() <= 2)
            trace(2, "DFUDevice", "%s: Unsupported wTransferSize (%d)\n", "DFUDevice", int(t));
        return false;
    }

    // A unit may come up in update mode anywhere in its state machine (in dfuERROR after an interrupted
    // update, typically): writing starts from dfuIDLE only.
    if (!bringToIdle(status)) return false;

    // One request buffer for the whole image.
    std::vector<uint8_t> buffer(kRequestBufferSize, 0);
    const uint32_t n = length / t, r = length % t;
    const uint32_t blocks = n + (r ? 1 : 0);
    const auto sendBlock = [&](uint32_t number, const uint8_t* payload, uint32_t size) {
        Platform::writeLe16(buffer.data(), uint16_t(number));
        Platform::writeLe16(buffer.data() + 2, uint16_t(size));
        if (size) std::memcpy(buffer.data() + 4, payload, size);
        return downloadBlock(buffer.data(), status);
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!sendBlock(i, data + size_t(i) * t, t)) return false;
        report({DFUProgress::ImageA, (i + 1) * t, length, i + 1, blocks});
    }
    if (r != 0) {
        if (!sendBlock(n, data + size_t(n) * t, r)) return false;
        report({DFUProgress::ImageA, length, length, blocks, blocks});
    }
    // The terminating request: once, without status polling.
    Platform::writeLe16(buffer.data(), uint16_t(n));
    Platform::writeLe16(buffer.data() + 2, 0);
    if (!request(Platform::kRequestDfuDownload, buffer.data(), kRequestBufferSize, nullptr, 0, nullptr)) {
        status.bStatus = Platform::kErrUnknown;
        return false;
    }
    report({DFUProgress::Manifesting, length, length, blocks, blocks});

    uint8_t state = Platform::kDfuError;
    getState(state);
    const bool tolerant = (bmAttributes_ & kManifestationTolerant) != 0;
    const bool willDetach = (bmAttributes_ & kWillDetach) != 0;
    // The bounds count the designed length of each round, so that shortened waits keep the same rounds.
    const uint32_t waitSeconds = tolerant ? 1 : 10;
    const uint32_t waitMs = tolerant ? timing().tolerantManifestWaitMs : timing().manifestWaitMs;
    uint32_t waited = 0;
    bool reattached = false;

    // A unit that cannot stay on the bus through manifestation comes back by itself, or after the reset it
    // waits for: this factory finds it.
    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, &state, &reattached](const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
            USBDeviceInfo arriving;
            auto file = openInterface(handle.path);
            if (!readDriverDescriptors(file.get(), arriving, true)) return;
            file.reset();
            if (arriving.productId != (info().productId & 0xFFF0) || !sameUnit(info(), arriving)) return;
            markClosed();
            open(handle);
            state = Platform::kDfuManifestWaitReset;
            reattached = true;
        },
        nullptr);
    const auto lookForReattach = [&] {
        const uint16_t base = info().productId & 0xFFF0;
        if (base == 0) return;
        const USBDeviceFilter* found = nullptr;
        for (const ProductEntry& row : DeviceRegistry::instance().rows()) {
            if (row.productIdBase != base) continue;
            for (const USBDeviceFilter* f : row.filters)
                if (!found && f->kind == kFilterVendorUsb) found = f;
            if (found) break;
        }
        if (!found) return;
        factory.enumerate(*found, false);
        factory.clearDevices();
    };

    while (status.bStatus == Platform::kStatusOk) {
        switch (state) {
        case Platform::kAppIdle:
            status.bState = state;
            status.bStatus = Platform::kStatusOk;
            return true;
        case Platform::kDfuManifestWaitReset:
            if (reattached) {
                status.bState = state;
                status.bStatus = Platform::kStatusOk;
                return true;
            }
            // The new firmware is in place and the unit waits for the host's USB reset to start it: send it
            // and see the unit come back.
            resetDevice();
            for (;;) {
                lookForReattach();
                if (reattached) break;
                if (waited * 1000 >= timing().manifestLimitMs) {
                    status.bStatus = Platform::kErrUnknown;
                    break;
                }
                sleepFor(timing().searchRetryMs);
                ++waited;
            }
            break;
        case Platform::kDfuIdle:
            return getStatus(status) && status.bStatus == Platform::kStatusOk;
        case Platform::kDfuManifestSync:
            if (getStatus(status) && status.bStatus != Platform::kStatusOk) return false;
            state = Platform::kDfuManifest;
            break;
        case Platform::kDfuManifest: {
            sleepFor(waitMs);
            if (tolerant) {
                waited += waitSeconds;
                if (!getState(state) || waited * 1000 > timing().manifestLimitMs)
                    status.bStatus = Platform::kErrUnknown;
                break;
            }
            // A unit still on the bus says where it is; one that waits for a reset but cannot say so is
            // taken to be waiting once its manifestation time has passed.
            uint8_t now = Platform::kDfuManifest;
            const bool answered = getState(now);
            if (answered && now != Platform::kDfuManifest) {
                state = now;
                break;
            }
            if (!answered && !willDetach) {
                state = Platform::kDfuManifestWaitReset;
                break;
            }
            // Still manifesting, or gone to come back by itself: the manifestation limit bounds both
            // (wDetachTimeOut is the detach request's time, not the manifestation's).
            if (waited * 1000 > timing().manifestLimitMs) {
                waited += waitSeconds;
                status.bStatus = Platform::kErrUnknown;
                break;
            }
            lookForReattach();
            waited += waitSeconds;
            break;
        }
        default:
            status.bStatus = Platform::kErrUnknown;
            break;
        }
    }
    return false;
}

bool DFUDevice::writeVendorData(const uint8_t* data, uint32_t length, uint8_t n) {
    if (!data || length == 0 || mode_ != kModeUpdate) return false;
    ControlRequest request{0x41,         uint8_t(0x1C + n),          0, vendorIndex_,
                           kVendorChunk, const_cast<uint8_t*>(data), 0};
    const uint32_t chunks = length / kVendorChunk;
    for (uint32_t k = 0; k < chunks; ++k) {
        if (controlTransfer(request) != 0) return false;
        request.data += kVendorChunk;
        ++request.wValue;
        report({DFUProgress::ImageB, (k + 1) * kVendorChunk, length, k + 1, chunks + 1});
    }
    request.wLength = uint16_t(length % kVendorChunk);
    request.wValue = uint16_t(length / kVendorChunk);
    const bool ok = controlTransfer(request) == 0;
    if (ok) report({DFUProgress::ImageB, length, length, chunks + 1, chunks + 1});
    return ok;
}

bool DFUDevice::waitForUpdateMode() {
    if (isOpen() && mode_ == kModeUpdate) return true;
    const USBDeviceInfo known = info();
    const USBDeviceFilter* registered = DeviceRegistry::instance().findFilter(
        known.vendorId, uint16_t(known.productId & 0xFFF0), kFilterVendorUsb);
    if (!registered) return false;
    const bool detached = isOpen();
    const auto started = std::chrono::steady_clock::now();
    if (detached) {
        markClosed();
        sleepFor(timing().reenumerationPauseMs);
    }
    USBDeviceFilter filter;
    filter.kind = registered->kind;
    filter.key = registered->key;
    filter.osClassName = registered->osClassName;
    filter.vendorId = registered->vendorId;
    filter.productId = uint16_t((known.productId & 0xFFF0) + DeviceRegistry::kUpdateModeProductIdOffset);

    USBDeviceFactory factory;
    factory.setCallbacks(
        [this, known](const USBDeviceOSHandle& handle, const USBDeviceFilter& f) {
            if (isOpen()) return;
            USBDeviceInfo arriving;
            if (readDeviceInfoByKind(f.kind, handle.path, arriving, true) && sameUnit(known, arriving))
                open(handle);
        },
        nullptr);
    factory.enumerate(filter, false);
    factory.clearDevices();
    // A unit slower than the pause is looked for again, up to the bound after the detach (counted in the
    // waits made and on the clock, as enumerations take their own time). A unit the user power-cycled is
    // looked for once.
    uint32_t waited = timing().reenumerationPauseMs;
    const auto limit = std::chrono::milliseconds(timing().detachSearchLimitMs);
    while (detached && !isOpen() && waited < timing().detachSearchLimitMs &&
           std::chrono::steady_clock::now() - started < limit) {
        sleepFor(timing().searchRetryMs);
        waited += std::max<uint32_t>(timing().searchRetryMs, 1);
        factory.enumerate(filter, false);
        factory.clearDevices();
    }
    return isOpen();
}

bool DFUDevice::enterUpdateMode() {
    if (!isOpen()) return false;
    if (mode_ == kModeUpdate) return true;
    return detach() && waitForUpdateMode() && wTransferSize_ != 0;
}

bool DFUDevice::checkUpdateMode() {
    if (isOpen() && mode_ == kModeUpdate) return true;
    return waitForUpdateMode() && wTransferSize_ != 0;
}

void DFUDevice::pauseAfterWrite() {
    sleepFor(timing().afterWritePauseMs);
}

int32_t DFUDevice::writeFirmware(std::span<const uint8_t> imageA, std::span<const uint8_t> imageB,
                                 bool writeImageB) {
    if (!isOpen() || mode_ != kModeUpdate) return -1;
    bool ok = true;
    if (writeImageB) ok = writeVendorData(imageB.data(), uint32_t(imageB.size()), 1);
    if (ok) {
        DFUStatus status;
        ok = download(imageA.data(), uint32_t(imageA.size()), status);
    }
    // A unit whose interface another program holds heard nothing from us: no abort, no reset and no
    // pause, which would only cut into that program's work.
    if (!ok && heldElsewhere()) {
        markClosed();
        return -3;
    }
    int32_t result = 1;
    if (!ok) {
        // Out of the transfer the way its state allows, so that the next run starts from dfuIDLE.
        DFUStatus left;
        bringToIdle(left);
        result = -2;
    }
    resetDevice();
    markClosed();
    report({DFUProgress::Restarting, uint32_t(imageA.size()), uint32_t(imageA.size()), 0, 0});
    pauseAfterWrite();
    return result;
}

} // namespace HWL2
