#pragma once
// The real USB host, over libusb-1.0: device lists with descriptors, asynchronous control transfers with
// cancel, bus reset, and hotplug notices. One event thread serves the transfers; a second thread turns
// hotplug notices into records (reading a unit's serial number needs transfers of its own, which the event
// thread must not wait for).
#include "platform/usb/UsbHost.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace Platform {

class LibusbHost final : public UsbHost, public std::enable_shared_from_this<LibusbHost> {
public:
    // Null, with the reason, when libusb cannot start.
    static std::shared_ptr<LibusbHost> create(std::string* error);
    ~LibusbHost() override;

    std::vector<UsbDeviceRecord> devices() override;
    std::shared_ptr<UsbDeviceHandle> open(uint64_t id, UsbStatus* why) override;
    void setHotplugHandler(Hotplug handler) override;

    libusb_context* context() const { return context_; }
    // Whether the caller is the thread that runs libusb's events (and so every transfer's completion).
    bool onEventThread() const;
    // What to tell a user whose unit the system will not let this program open.
    static const char* accessAdvice();

private:
    class Handle;
    struct Known {
        libusb_device* device = nullptr; // referenced while known
        UsbDeviceRecord record;
    };

    LibusbHost() = default;
    bool start(std::string* error);
    // The record of a device, made once per attachment.
    UsbDeviceRecord recordOf(libusb_device* device);
    void onHotplug(libusb_device* device, bool arrived);
    void runHotplugQueue();
    // Closes the device handles that their last transfer's completion left to close.
    void closeOrphans();

    libusb_context* context_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread events_;
    int hotplugHandle_ = 0;
    bool hotplugRegistered_ = false;

    std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<libusb_device*, Known> known_;
    Hotplug hotplug_;

    std::mutex queueLock_;
    std::condition_variable queueWake_;
    std::deque<std::pair<libusb_device*, bool>> queue_;
    std::thread hotplugThread_;

    // Device handles whose transfers outlived the handle object. Never closed inside a completion: libusb
    // runs completions holding its lock of the open devices, which libusb_close takes (the thread would
    // wait for itself). The event thread closes them between its rounds, the destructor the last ones.
    struct Orphans {
        std::mutex lock;
        std::vector<libusb_device_handle*> handles;
    };
    std::shared_ptr<Orphans> orphans_ = std::make_shared<Orphans>();
};

} // namespace Platform
