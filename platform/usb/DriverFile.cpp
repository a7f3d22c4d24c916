/*
 * Serves the vendor driver's request codes on top of a USB device handle. deviceIoControl answers
 * each code either locally from the stored descriptors or with a control transfer through
 * startControl. Each transfer gets a Pending entry in pending_, keyed by a running counter; its
 * completion copies the reply into the caller's buffer, sets the Overlapped event and erases the
 * entry. Calls without an Overlapped wait a bounded time, while calls with one may return
 * kErrorIoPending and are collected with getOverlappedResult. abort, cancelIo and close end
 * transfers early by marking them finished, after which the completion no longer touches caller
 * memory.
 */
#include "platform/usb/DriverFile.h"

#include "platform/usb/DriverContract.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace Platform {

namespace {
// These are the bmRequestType values for class requests to an interface: 0x21 is host to device
// and 0xA1 is device to host.
constexpr uint8_t kClassOut = 0x21, kClassIn = 0xA1;
// These are the DFU 1.1 request numbers carried in bRequest.
constexpr uint8_t kDfuDetach = 0, kDfuDnload = 1, kDfuGetStatus = 3, kDfuClrStatus = 4, kDfuGetState = 5,
                  kDfuAbort = 6;
// This is bitWillDetach of the DFU functional descriptor's bmAttributes: a unit with it set leaves
// the bus by itself after DETACH.
constexpr uint8_t kWillDetach = 0x08;
} // namespace

// dfu_ comes from the configuration descriptor of the moved record_. Every DFU request checks it
// and answers kErrorNotSupported when it is empty.
DriverFile::DriverFile(std::wstring path, std::shared_ptr<UsbDeviceHandle> usb, UsbDeviceRecord record)
    : path_(std::move(path)), record_(std::move(record)), dfu_(findDfuInterface(record_.configDescriptor)),
      usb_(std::move(usb)) {}

// Closing aborts every outstanding request, so waiters wake with kErrorOperationAborted instead of
// waiting on a file that is gone.
DriverFile::~DriverFile() {
    close();
}

// Maps transfer outcomes to the driver's error numbers. Stall and Error both become
// kErrorGenFailure, as does any value outside the enumeration.
uint32_t DriverFile::errorOf(UsbStatus status) {
    switch (status) {
    case UsbStatus::Completed:
        return kErrorSuccess;
    case UsbStatus::Cancelled:
        return kErrorOperationAborted;
    case UsbStatus::NoDevice:
        return kErrorDeviceNotConnected;
    case UsbStatus::TimedOut:
        return kErrorSemTimeout;
    case UsbStatus::AccessDenied:
        return kErrorAccessDenied;
    case UsbStatus::Busy:
        return kErrorBusy;
    case UsbStatus::Stall:
    case UsbStatus::Error:
        return kErrorGenFailure;
    }
    return kErrorGenFailure;
}

// Copies the handle under the lock, so the caller keeps it alive even if close() drops it
// meanwhile; the result is null after close.
std::shared_ptr<UsbDeviceHandle> DriverFile::device() const {
    std::lock_guard guard(lock_);
    return usb_;
}

// Returns the transfer to cancel, or 0 when the request already finished and there is nothing left
// to cancel. Setting the event wakes whoever waits, with status kErrorOperationAborted and no
// bytes.
uint64_t DriverFile::abort(Pending& p) {
    std::lock_guard guard(p.lock);
    if (p.finished) return 0;
    // From here on the completion no longer touches the caller's buffers.
    p.finished = true;
    p.ov->status = kErrorOperationAborted;
    p.ov->bytes = 0;
    p.ov->event.set();
    return p.transfer;
}

// Takes the map and the handle out under lock_, then aborts and cancels outside it, because each
// completion takes lock_ to erase its entry. Afterwards device() is null and every request answers
// kErrorInvalidHandle.
void DriverFile::close() {
    std::map<uint64_t, std::shared_ptr<Pending>> pending;
    std::shared_ptr<UsbDeviceHandle> usb;
    {
        std::lock_guard guard(lock_);
        pending.swap(pending_);
        usb.swap(usb_);
    }
    for (auto& [id, p] : pending) {
        const uint64_t transfer = abort(*p);
        if (usb && transfer) usb->cancel(transfer);
    }
}

// Aborts only the requests started on the calling thread and leaves other threads' transfers
// running; returns false once the file is closed. The entries stay in pending_ until their
// completions erase them.
bool DriverFile::cancelIo() {
    const auto self = std::this_thread::get_id();
    std::vector<std::shared_ptr<Pending>> mine;
    std::shared_ptr<UsbDeviceHandle> usb;
    {
        std::lock_guard guard(lock_);
        if (!usb_) return false;
        usb = usb_;
        for (auto& [id, p] : pending_)
            if (p->thread == self) mine.push_back(p);
    }
    for (auto& p : mine) {
        const uint64_t transfer = abort(*p);
        if (transfer) usb->cancel(transfer);
    }
    return true;
}

// Never waits: it answers kErrorIoIncomplete until the event is set, then gives the status and
// byte count that the completion or the abort left.
uint32_t DriverFile::getOverlappedResult(const Overlapped& ov, uint32_t* bytes) const {
    if (!ov.event.isSet()) return kErrorIoIncomplete;
    if (bytes) *bytes = ov.bytes;
    return ov.status;
}

uint32_t DriverFile::startControl(const UsbSetup& setup, std::vector<uint8_t> outData, void* out,
                                  uint32_t outSize, uint32_t* bytesReturned, Overlapped* ov) {
    if (bytesReturned) *bytesReturned = 0;
    // Without a caller's record, a local one carries the result, and the bounded wait below
    // finishes the request before local goes out of scope.
    Overlapped local;
    Overlapped* record = ov ? ov : &local;
    // Reset so that a reused record is not taken as already done.
    record->event.reset();
    auto usb = device();
    if (!usb) return kErrorInvalidHandle;

    // Pending is shared by this call, pending_ and the completion, so it lives as long as the last
    // of them needs it.
    auto p = std::make_shared<Pending>();
    p->out = out;
    p->outSize = outSize;
    p->ov = record;
    p->thread = std::this_thread::get_id();
    uint64_t key;
    {
        std::lock_guard guard(lock_);
        key = nextPending_++;
        pending_[key] = p;
    }
    // The completion holds only a weak reference, so it does not keep the file alive; once the
    // file is gone, it just skips erasing the entry.
    std::weak_ptr<DriverFile> weak = weak_from_this();
    const uint64_t transfer = usb->submitControl(
        setup, std::move(outData), [p, weak, key](UsbStatus status, std::span<const uint8_t> in) {
            {
                std::lock_guard guard(p->lock);
                // Only the first of completion, abort and timeout writes the result. The copy is
                // cut to outSize: 18 bytes received into a 9-byte buffer gives 9.
                if (!p->finished) {
                    p->finished = true;
                    const uint32_t n = uint32_t(std::min<size_t>(in.size(), p->outSize));
                    if (n && p->out) std::memcpy(p->out, in.data(), n);
                    p->ov->bytes = n;
                    p->ov->status = errorOf(status);
                    p->ov->event.set();
                }
            }
            if (auto file = weak.lock()) {
                std::lock_guard guard(file->lock_);
                file->pending_.erase(key);
            }
        });
    {
        // Stored under p->lock, the same lock abort reads it with.
        std::lock_guard guard(p->lock);
        p->transfer = transfer;
    }

    if (!ov) {
        // A caller without an overlapped record waits here, bounded.
        if (ManualResetEvent::waitAny(local.event, nullptr, internalTimeoutMs_) != 0) {
            {
                std::lock_guard guard(p->lock);
                // Marking the request finished before cancelling means a late completion cannot
                // write into out or into local, both of which go away once this call returns.
                if (!p->finished) {
                    p->finished = true;
                    local.status = kErrorSemTimeout;
                    local.event.set();
                }
            }
            if (transfer) usb->cancel(transfer);
        }
    }
    // The event is set when the transfer finished or timed out before this point. Otherwise only a
    // caller's record can still be waiting, and kErrorIoPending tells the caller to collect the
    // result later.
    if (record->event.isSet()) {
        if (bytesReturned) *bytesReturned = record->bytes;
        return record->status;
    }
    return kErrorIoPending;
}

// Runs one transfer synchronously. The reply buffer is sized to wLength for IN transfers (0 for
// OUT) and then cut to the bytes received. Error numbers are mapped back to UsbStatus, with any
// that are not listed, access denied included, as Error.
DriverFile::SyncResult DriverFile::controlAndWait(const UsbSetup& setup, std::vector<uint8_t> outData) {
    SyncResult result;
    result.data.resize(setup.deviceToHost() ? setup.wLength : 0);
    uint32_t got = 0;
    const uint32_t error = startControl(setup, std::move(outData), result.data.data(),
                                        uint32_t(result.data.size()), &got, nullptr);
    result.data.resize(got);
    switch (error) {
    case kErrorSuccess:
        result.status = UsbStatus::Completed;
        break;
    case kErrorDeviceNotConnected:
        result.status = UsbStatus::NoDevice;
        break;
    case kErrorSemTimeout:
        result.status = UsbStatus::TimedOut;
        break;
    case kErrorOperationAborted:
        result.status = UsbStatus::Cancelled;
        break;
    case kErrorBusy:
        result.status = UsbStatus::Busy;
        break;
    default:
        result.status = UsbStatus::Error;
        break;
    }
    return result;
}

uint16_t DriverFile::languageId() {
    if (!languageId_) {
        // String descriptor 0 is the list of LANGIDs. Bytes 0 and 1 are its length and type, so
        // the first LANGID is bytes 2–3 little-endian: 04 03 09 04 gives 0x0409. The result,
        // fallback included, is cached in languageId_, so the device is asked only once.
        const auto r = controlAndWait({0x80, 6, 0x0300, 0, 255});
        // The device's first LANGID; English (United States) when it offers none.
        languageId_ = r.status == UsbStatus::Completed && r.data.size() >= 4
                          ? uint16_t(r.data[2] | r.data[3] << 8)
                          : uint16_t(0x0409);
    }
    return *languageId_;
}

uint32_t DriverFile::getDescriptor(const uint8_t* in, uint32_t inSize, void* out, uint32_t outSize,
                                   uint32_t* bytes) {
    if (!in || inSize < DescriptorRequest::kSize || !out) return kErrorInvalidParameter;
    const DescriptorRequest request = DescriptorRequest::decode(in);
    // wLength is capped at 255 and at outSize. A device descriptor request (type 1) asks for
    // descriptor index 0.
    UsbSetup setup{0x80, 6, 0, 0, uint16_t(std::min<uint32_t>(outSize, 255))};
    if (request.type == 1) {
        setup.wValue = 0x0100;
    } else if (request.type == 3) {
        // Index 2 gives wValue 0x0302. String 0, the LANGID list, is asked for with language 0,
        // and every other string with the device's first language.
        setup.wValue = uint16_t(0x0300 | request.index);
        setup.wIndex = request.index == 0 ? 0 : languageId();
    } else {
        return kErrorInvalidParameter;
    }
    return startControl(setup, {}, out, outSize, bytes, nullptr);
}

uint32_t DriverFile::dfuInfo(void* out, uint32_t outSize, uint32_t* bytes) {
    if (!dfu_) return kErrorNotSupported;
    // The seven bytes are the protocol version (2 only when the interface's protocol is 2, else 1)
    // and the attributes. Then come the detach timeout and transfer size as 16-bit little-endian
    // values, and the interface number.
    uint8_t info[kDfuInfoSize] = {
        uint8_t(dfu_->protocol == 2 ? 2 : 1), dfu_->bmAttributes, 0, 0, 0, 0, dfu_->interfaceNumber};
    writeLe16(info + 2, dfu_->detachTimeout);
    writeLe16(info + 4, dfu_->transferSize);
    // A short buffer gets the first outSize bytes. outSize 0 succeeds with nothing copied, and out
    // may then be null.
    const uint32_t n = std::min<uint32_t>(outSize, kDfuInfoSize);
    if (n && !out) return kErrorInvalidParameter;
    if (n) std::memcpy(out, info, n);
    if (bytes) *bytes = n;
    return kErrorSuccess;
}

uint32_t DriverFile::firmwareQuery(void* out, uint32_t outSize, uint32_t* bytes) {
    // Fails when the stored device descriptor does not parse.
    const auto id = parseDeviceDescriptor(record_.deviceDescriptor);
    if (!id) return kErrorGenFailure;
    uint8_t reply[kFirmwareQuerySize] = {};
    writeLe16(reply + 0, id->vendorId);
    writeLe16(reply + 2, id->productId);
    writeLe16(reply + 4, id->revision);
    writeLe16(reply + 6, id->usbVersion);
    // Bytes 8–11 stay zero for a unit without a DFU interface.
    if (dfu_) {
        reply[8] = dfu_->protocol;
        reply[9] = dfu_->bmAttributes;
        writeLe16(reply + 10, dfu_->transferSize);
    }
    const uint32_t n = std::min<uint32_t>(outSize, kFirmwareQuerySize);
    if (n && !out) return kErrorInvalidParameter;
    if (n) std::memcpy(out, reply, n);
    if (bytes) *bytes = n;
    return kErrorSuccess;
}

uint32_t DriverFile::detach() {
    if (!dfu_) return kErrorNotSupported;
    // DETACH carries the detach timeout in wValue and the DFU interface in wIndex, with no data.
    const auto r = controlAndWait({kClassOut, kDfuDetach, dfu_->detachTimeout, dfu_->interfaceNumber, 0});
    // An answer that did not come in time may still have been a yes: the unit is treated as detaching.
    if (r.status != UsbStatus::Completed && r.status != UsbStatus::TimedOut) return errorOf(r.status);
    // A unit that does not leave the bus by itself is made to by a bus reset.
    if (!(dfu_->bmAttributes & kWillDetach)) return busReset();
    // With bitWillDetach set, a DETACH that timed out still answers kErrorSemTimeout, even though
    // the unit may be leaving.
    return r.status == UsbStatus::Completed ? kErrorSuccess : errorOf(r.status);
}

uint32_t DriverFile::busReset() {
    auto usb = device();
    if (!usb) return kErrorInvalidHandle;
    // reset() reports only success or failure, so every failure becomes kErrorGenFailure.
    return usb->reset() ? kErrorSuccess : kErrorGenFailure;
}

uint32_t DriverFile::deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                     uint32_t outSize, uint32_t* bytesReturned, Overlapped* ov) {
    if (bytesReturned) *bytesReturned = 0;
    // Every code requires an open file; after close, each one answers kErrorInvalidHandle.
    if (!device()) return kErrorInvalidHandle;
    const auto* input = static_cast<const uint8_t*>(in);
    // This is 0 when there is no DFU interface; every DFU code checks dfu_ before it is used.
    const uint8_t iface = dfu_ ? dfu_->interfaceNumber : 0;
    switch (code) {
    case kRequestGetDescriptor:
        return getDescriptor(input, inSize, out, outSize, bytesReturned);
    case kRequestFirmwareQuery:
        return firmwareQuery(out, outSize, bytesReturned);
    case kRequestDfuInfo:
        return dfuInfo(out, outSize, bytesReturned);
    case kRequestDfuDetach:
        return detach();
    case kRequestReset:
        return busReset();
    case kRequestControlTransfer: {
        if (!input || inSize < DriverControlHeader::kSize) return kErrorInvalidParameter;
        const DriverControlHeader h = DriverControlHeader::decode(input);
        const UsbSetup setup{h.requestType(), h.bRequest, h.wValue, h.wIndex, h.wLength};
        if (setup.deviceToHost()) {
            // An IN transfer needs room for all of wLength, and the copy is then limited to
            // wLength rather than outSize.
            if (h.wLength && (!out || outSize < h.wLength)) return kErrorInsufficientBuffer;
            return startControl(setup, {}, out, h.wLength, bytesReturned, ov);
        }
        // An OUT transfer's data follows the 16-byte header. It is copied, so the caller's input
        // is free once this returns, even while the transfer is still pending.
        if (inSize < DriverControlHeader::kSize + h.wLength) return kErrorInvalidParameter;
        std::vector<uint8_t> data(input + DriverControlHeader::kSize,
                                  input + DriverControlHeader::kSize + h.wLength);
        return startControl(setup, std::move(data), nullptr, 0, bytesReturned, ov);
    }
    case kRequestDfuDownload: {
        if (!dfu_) return kErrorNotSupported;
        if (!input || inSize < 4) return kErrorInvalidParameter;
        // The input holds the block number (sent as wValue), the payload length, then a payload of
        // at most kDownloadPayloadMax bytes.
        const uint16_t block = readLe16(input), length = readLe16(input + 2);
        if (length > kDownloadPayloadMax || inSize < 4u + length) return kErrorInvalidParameter;
        std::vector<uint8_t> data(input + 4, input + 4 + length);
        return startControl({kClassOut, kDfuDnload, block, iface, length}, std::move(data), nullptr, 0,
                            bytesReturned, ov);
    }
    case kRequestDfuGetStatus:
        if (!dfu_) return kErrorNotSupported;
        // GETSTATUS answers with kDfuStatusSize bytes and GETSTATE with one, so the buffer must
        // hold at least that many.
        if (!out || outSize < kDfuStatusSize) return kErrorInsufficientBuffer;
        return startControl({kClassIn, kDfuGetStatus, 0, iface, kDfuStatusSize}, {}, out, kDfuStatusSize,
                            bytesReturned, ov);
    case kRequestDfuGetState:
        if (!dfu_) return kErrorNotSupported;
        if (!out || outSize < 1) return kErrorInsufficientBuffer;
        return startControl({kClassIn, kDfuGetState, 0, iface, 1}, {}, out, 1, bytesReturned, ov);
    case kRequestDfuClrStatus:
        if (!dfu_) return kErrorNotSupported;
        return startControl({kClassOut, kDfuClrStatus, 0, iface, 0}, {}, nullptr, 0, bytesReturned, ov);
    case kRequestDfuAbort:
        if (!dfu_) return kErrorNotSupported;
        return startControl({kClassOut, kDfuAbort, 0, iface, 0}, {}, nullptr, 0, bytesReturned, ov);
    default:
        // Unknown codes answer kErrorInvalidFunction.
        return kErrorInvalidFunction;
    }
}

} // namespace Platform
