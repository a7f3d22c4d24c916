#pragma once
// The system half of USBDevice: the driver handle, and every driver request with its time-out and
// cancellation. Each calling thread has its own overlapped record, made on first use and kept.
#include "hwl2/USBDevice.h"
#include "platform/usb/DriverFile.h"
#include "platform/usb/ManualResetEvent.h"

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <thread>

namespace HWL2 {

class USBDevice::OSImpl {
public:
    explicit OSImpl(USBDevice* owner) : owner_(owner) {}
    virtual ~OSImpl();

    virtual bool open(const std::wstring& path);
    virtual void close();
    virtual bool readDeviceInfo(USBDeviceInfo& info);
    virtual bool readFirmwareWord(uint32_t& value);

    // The request wrapper. timeoutMs 0 means the default; abortEvent may end the wait early.
    uint32_t deviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* bytesReturned, uint32_t timeoutMs = 0,
                             const Platform::ManualResetEvent* abortEvent = nullptr);

    bool hasHandle() const { return bool(handle_); }
    // The last request was refused because another program holds the interface (after the claim's
    // retries): nothing of it reached the unit.
    bool heldElsewhere() const { return heldElsewhere_; }
    Platform::DriverFile* handle() const { return handle_.get(); }

private:
    Platform::Overlapped& overlappedForThisThread();
    uint32_t send(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                  uint32_t* bytesReturned, uint32_t timeoutMs, const Platform::ManualResetEvent* abortEvent);

    USBDevice* owner_;
    std::shared_ptr<Platform::DriverFile> handle_;
    uint32_t firmwareWord_ = 0;
    std::atomic<bool> heldElsewhere_{false}; // written by whichever thread sends
    std::shared_mutex overlappedLock_;
    std::map<std::thread::id, std::unique_ptr<Platform::Overlapped>> overlappedByThread_;
};

} // namespace HWL2
