/*
 * Implements USBDevice, an opened driver interface, on top of its OSImpl, which owns the driver
 * handle and sends requests through it. A request is started overlapped on a per-thread record,
 * then waited on with a time-out and an optional abort event. A request refused because another
 * program holds the interface is sent again every claimRetryMs until claimLimitMs, and whether it
 * is still refused is kept as heldElsewhere. open reads the unit's identity straight after
 * opening. controlTransfer encodes a control header and places the IN or OUT data, and
 * requestErrorText turns driver codes into words for the trace and the support log.
 */
#include "hwl2/USBDevice.h"

#include "hwl2/IdentityReaders.h"
#include "hwl2/Timing.h"
#include "hwl2/Trace.h"
#include "hwl2/USBDeviceOSImpl.h"
#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace HWL2 {

const char* requestErrorText(uint32_t error) {
    switch (error) {
    case Platform::kErrorSuccess:
        return "success";
    case Platform::kErrorGenFailure:
        return "the unit stalled the request, or the transfer failed";
    case Platform::kErrorSemTimeout:
    case Platform::kWaitTimeout:
        return "no answer in time";
    case Platform::kErrorDeviceNotConnected:
        return "the unit is gone from the bus";
    case Platform::kErrorOperationAborted:
    case Platform::kErrorCancelled:
        return "cancelled";
    case Platform::kErrorBusy:
        return "another program holds the interface";
    case Platform::kErrorAccessDenied:
        return "access denied";
    case Platform::kErrorInvalidHandle:
        return "the unit is not open";
    case Platform::kErrorNotSupported:
        return "not a DFU interface";
    case Platform::kErrorInvalidParameter:
    case Platform::kErrorInvalidFunction:
        return "a request the driver refuses";
    case Platform::kErrorInsufficientBuffer:
        return "a reply longer than its buffer";
    case Platform::kErrorBadAddress:
    case Platform::kErrorNotEnoughMemory:
        return "no memory for the request";
    default:
        return "a driver error";
    }
}

// ---- USBDevice::OSImpl ----

USBDevice::OSImpl::~OSImpl() {
    // Closing in the destructor means the driver handle never outlives its OSImpl.
    close();
}

bool USBDevice::OSImpl::open(const std::wstring& path) {
    heldElsewhere_ = false;
    handle_ = openInterface(path);
    return bool(handle_);
}

void USBDevice::OSImpl::close() {
    if (handle_) handle_->close();
    handle_.reset();
    // What another program held was that interface's: the next open asks afresh.
    heldElsewhere_ = false;
}

bool USBDevice::OSImpl::readDeviceInfo(USBDeviceInfo& info) {
    // When the descriptors cannot be read, the ids come from the path instead, so the result is
    // true in both cases.
    if (readDriverDescriptors(handle_.get(), info, true)) return true;
    readDevicePathInfo(owner_->path(), info);
    return true;
}

bool USBDevice::OSImpl::readFirmwareWord(uint32_t& value) {
    // The word is cached after the first successful read; a cached 0 cannot be told from "not read
    // yet", so in that case the query is sent again.
    if (firmwareWord_ != 0) {
        value = firmwareWord_;
        return true;
    }
    if (!handle_) return false;
    uint8_t reply[Platform::kFirmwareQuerySize] = {};
    uint32_t got = 0;
    if (handle_->deviceIoControl(Platform::kRequestFirmwareQuery, nullptr, 0, reply, sizeof reply, &got,
                                 nullptr) != 0 ||
        got < Platform::kFirmwareQuerySize)
        return false;
    // The device's release number and USB version, as one word.
    firmwareWord_ =
        uint32_t(reply[4]) | uint32_t(reply[5]) << 8 | uint32_t(reply[6]) << 16 | uint32_t(reply[7]) << 24;
    value = firmwareWord_;
    return true;
}

Platform::Overlapped& USBDevice::OSImpl::overlappedForThisThread() {
    const auto self = std::this_thread::get_id();
    {
        // A thread that already has its record needs only the shared lock; the exclusive lock is
        // taken only to add a record. The record sits behind a unique_ptr, so its address does not
        // change when the map grows.
        std::shared_lock guard(overlappedLock_);
        const auto it = overlappedByThread_.find(self);
        if (it != overlappedByThread_.end()) return *it->second;
    }
    std::unique_lock guard(overlappedLock_);
    auto& slot = overlappedByThread_[self];
    if (!slot) slot = std::make_unique<Platform::Overlapped>();
    return *slot;
}

uint32_t USBDevice::OSImpl::deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                            uint32_t outSize, uint32_t* bytesReturned, uint32_t timeoutMs,
                                            const Platform::ManualResetEvent* abortEvent) {
    // The first attempt is made before the clock starts, so the claim limit covers only the
    // retries.
    uint32_t result = send(code, in, inSize, out, outSize, bytesReturned, timeoutMs, abortEvent);
    // A refused claim sent nothing, so the request may be asked again: a program that only looks at a
    // unit that appeared lets go within moments. Bounded by the waits made and by the clock.
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timing().claimLimitMs);
    const bool waitedForClaim = result == Platform::kErrorBusy;
    if (result == Platform::kErrorBusy)
        trace(2, "USBDevice", "%s: the interface is held by another program; asking again for up to %u ms\n",
              "USBDevice", unsigned(timing().claimLimitMs));
    // Two bounds stop the loop: the sum of the waits and the wall clock. With 250 ms retries and a
    // 3000 ms limit there are at most 12 retries, and the max with 1 still counts a zero retry
    // pause, so a test clock that never sleeps also ends the loop.
    for (uint32_t waited = 0; result == Platform::kErrorBusy && waited < timing().claimLimitMs &&
                              std::chrono::steady_clock::now() - started < limit;) {
        // An abort stops the retries and leaves the busy result in place.
        if (abortEvent && abortEvent->isSet()) break;
        sleepFor(timing().claimRetryMs);
        waited += std::max<uint32_t>(timing().claimRetryMs, 1);
        result = send(code, in, inSize, out, outSize, bytesReturned, timeoutMs, abortEvent);
    }
    // Only the last request counts: any result other than busy clears the mark.
    heldElsewhere_ = result == Platform::kErrorBusy;
    if (heldElsewhere_) trace(1, "USBDevice", "%s: the interface is held by another program\n", "USBDevice");
    if (waitedForClaim) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        if (heldElsewhere_)
            detail("the interface is still held by another program after %lld ms: nothing was sent",
                   static_cast<long long>(took));
        else
            detail("the other program let go of the interface after %lld ms", static_cast<long long>(took));
    }
    return result;
}

uint32_t USBDevice::OSImpl::send(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                 uint32_t* bytesReturned, uint32_t timeoutMs,
                                 const Platform::ManualResetEvent* abortEvent) {
    // A time-out of 0 means the layer's default request time-out.
    const uint32_t timeout = timeoutMs ? timeoutMs : timing().requestTimeoutMs;
    if (!handle_) return Platform::kErrorInvalidHandle;
    Platform::Overlapped& ov = overlappedForThisThread();
    // The event is reset before the request starts, so a signal left over from this thread's
    // previous request cannot end the wait.
    ov.event.reset();
    const uint32_t started = handle_->deviceIoControl(code, in, inSize, out, outSize, bytesReturned, &ov);
    // Any result other than pending is the request's final result, including 0 for a request that
    // finished at once.
    if (started != Platform::kErrorIoPending) return started;

    // waitAny gives 0 when the request's event is set and 1 when the abort event is set; any other
    // value is returned as the error.
    const uint32_t wait = Platform::ManualResetEvent::waitAny(ov.event, abortEvent, timeout);
    if (wait == 0) {
        uint32_t local = 0;
        return handle_->getOverlappedResult(ov, bytesReturned ? bytesReturned : &local);
    }
    uint32_t result = wait;
    if (wait == 1) {
        result = Platform::kErrorCancelled;
    } else {
        trace(1, "USBDevice", "%s: deviceIoControl timed out after %u ms\n", "USBDevice", unsigned(timeout));
    }
    // The pending request is cancelled so the driver stops using the caller's buffers and the
    // thread's record before either is reused.
    if (!handle_->cancelIo())
        trace(1, "USBDevice", "%s: CancelIo (deviceIoControl) failed (GetLastError() == %dL)\n", "USBDevice",
              int(Platform::kErrorInvalidHandle));
    return result;
}

// ---- USBDevice ----

USBDevice::USBDevice() : impl_(std::make_unique<OSImpl>(this)) {}

USBDevice::~USBDevice() = default;

bool USBDevice::open(const USBDeviceOSHandle& handle) {
    isOpen_ = impl_->open(handle.path);
    if (!isOpen_) return false;
    path_ = handle.path;
    // The identity is read before onOpened, so an override can use info().
    if (impl_->readDeviceInfo(info_)) {
        onOpened();
        return true;
    }
    impl_->close();
    isOpen_ = false;
    return false;
}

bool USBDevice::heldElsewhere() const {
    return impl_->heldElsewhere();
}

void USBDevice::close() {
    markClosed();
}

// The path and the open mark are cleared before the handle is closed.
void USBDevice::markClosed() {
    path_.clear();
    isOpen_ = false;
    impl_->close();
}

uint32_t USBDevice::controlTransfer(ControlRequest& request) {
    // Reset first, so a request that fails early reports no bytes moved.
    request.bytesTransferred = 0;
    const auto header =
        Platform::DriverControlHeader::fromRequestType(request.bmRequestType, request.bRequest,
                                                       request.wValue, request.wIndex, request.wLength)
            .encode();
    // With no data stage, only the header is sent.
    if (!request.data || request.wLength == 0)
        return impl_->deviceIoControl(Platform::kRequestControlTransfer, header.data(),
                                      uint32_t(header.size()), nullptr, 0, nullptr);
    // Bit 7 of bmRequestType marks a device-to-host transfer in USB: the reply goes straight into
    // request.data, and the driver reports the count.
    if (request.bmRequestType & 0x80)
        return impl_->deviceIoControl(Platform::kRequestControlTransfer, header.data(),
                                      uint32_t(header.size()), request.data, request.wLength,
                                      &request.bytesTransferred);
    // For an OUT transfer, the header and the data go out as one input buffer, header first; a
    // wLength of 6 gives header.size() + 6 bytes.
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(header.size() + request.wLength);
    } catch (const std::bad_alloc&) {
        // A failed allocation is reported as kErrorBadAddress, which requestErrorText words as no
        // memory for the request.
        return Platform::kErrorBadAddress;
    }
    std::memcpy(buffer.data(), header.data(), header.size());
    std::memcpy(buffer.data() + header.size(), request.data, request.wLength);
    return impl_->deviceIoControl(Platform::kRequestControlTransfer, buffer.data(), uint32_t(buffer.size()),
                                  nullptr, 0, nullptr);
}

bool USBDevice::readVendorValue(uint8_t n, uint32_t& value) {
    uint8_t reply[2] = {};
    // 0xC0 is an IN vendor request to the device in USB's bmRequestType layout; wIndex selects the
    // register, for example n = 4 gives 0x20.
    ControlRequest request{0xC0, 0xB3, 0, uint16_t(0x1C + n), 2, reply, 0};
    if (controlTransfer(request) != 0 || request.bytesTransferred < 2) return false;
    // The two reply bytes are read least significant first.
    value = uint32_t(reply[0] | reply[1] << 8);
    return true;
}

bool USBDevice::readFirmwareWord(uint32_t& value) {
    return impl_->readFirmwareWord(value);
}

} // namespace HWL2
