#pragma once
// One open interface of the vendor driver: the requests of the driver contract, completed at once or
// later through an overlapped record whose event the driver sets.
#include "platform/usb/ManualResetEvent.h"
#include "platform/usb/UsbDescriptors.h"
#include "platform/usb/UsbHost.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {

// The record of one request in flight. The caller keeps it alive until the request has ended (its event
// set) or has been cancelled.
struct Overlapped {
    ManualResetEvent event;
    uint32_t status = 0; // the request's result once the event is set
    uint32_t bytes = 0;
};

class DriverFile : public std::enable_shared_from_this<DriverFile> {
public:
    DriverFile(std::wstring path, std::shared_ptr<UsbDeviceHandle> usb, UsbDeviceRecord record);
    ~DriverFile();
    DriverFile(const DriverFile&) = delete;
    DriverFile& operator=(const DriverFile&) = delete;

    // 0 when the request completed within the call; kErrorIoPending when it will end later (through ov);
    // any other value is the error it ended with. Without an overlapped record the call waits (bounded).
    uint32_t deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* bytesReturned, Overlapped* ov);
    // The result of an ended request; kErrorIoIncomplete while it runs.
    uint32_t getOverlappedResult(const Overlapped& ov, uint32_t* bytes) const;
    // Ends this thread's requests on this file with kErrorOperationAborted. False when the file is closed.
    bool cancelIo();
    // Ends every request and lets go of the device.
    void close();

    const std::wstring& path() const { return path_; }
    // Where the device sits on the bus, as the host named it when it was opened.
    const std::string& location() const { return record_.location; }
    static uint32_t errorOf(UsbStatus status);

    // How long the driver waits for the bus inside a request it completes itself: twice the request
    // wrapper's time-out, which the hardware layer's timing sets (and tests shorten).
    static constexpr uint32_t kInternalTimeoutMs = 1000;
    static void setInternalTimeout(uint32_t ms) { internalTimeoutMs_ = ms; }
    static uint32_t internalTimeout() { return internalTimeoutMs_; }

private:
    static inline std::atomic<uint32_t> internalTimeoutMs_{kInternalTimeoutMs};
    struct Pending {
        std::mutex lock;
        bool finished = false;
        void* out = nullptr;
        uint32_t outSize = 0;
        Overlapped* ov = nullptr;
        std::thread::id thread;
        uint64_t transfer = 0;
    };
    // Completes a request as aborted unless it has finished; the transfer to cancel, or 0.
    static uint64_t abort(Pending& p);
    struct SyncResult {
        UsbStatus status = UsbStatus::Error;
        std::vector<uint8_t> data;
    };

    uint32_t startControl(const UsbSetup& setup, std::vector<uint8_t> outData, void* out, uint32_t outSize,
                          uint32_t* bytesReturned, Overlapped* ov);
    SyncResult controlAndWait(const UsbSetup& setup, std::vector<uint8_t> outData = {});
    uint32_t getDescriptor(const uint8_t* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* bytes);
    uint32_t dfuInfo(void* out, uint32_t outSize, uint32_t* bytes);
    uint32_t firmwareQuery(void* out, uint32_t outSize, uint32_t* bytes);
    uint32_t detach();
    uint32_t busReset();
    uint16_t languageId();
    std::shared_ptr<UsbDeviceHandle> device() const;

    std::wstring path_;
    UsbDeviceRecord record_;
    std::optional<DfuInterface> dfu_;
    std::optional<uint16_t> languageId_;
    mutable std::mutex lock_;
    std::shared_ptr<UsbDeviceHandle> usb_;
    uint64_t nextPending_ = 1;
    std::map<uint64_t, std::shared_ptr<Pending>> pending_;
};

} // namespace Platform
