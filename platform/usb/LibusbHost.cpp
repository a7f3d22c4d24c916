#include "platform/usb/LibusbHost.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Platform {

namespace {
constexpr uint16_t kUnitVendor = 0x2E6A;

UsbStatus statusOf(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS:
        return UsbStatus::Completed;
    case LIBUSB_ERROR_ACCESS:
        return UsbStatus::AccessDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbStatus::NoDevice;
    case LIBUSB_ERROR_PIPE:
        return UsbStatus::Stall;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbStatus::TimedOut;
    case LIBUSB_ERROR_BUSY:
        return UsbStatus::Busy;
    default:
        return UsbStatus::Error;
    }
}

UsbStatus statusOf(libusb_transfer_status s) {
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::Completed;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::NoDevice;
    case LIBUSB_TRANSFER_STALL:
        return UsbStatus::Stall;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbStatus::TimedOut;
    default:
        return UsbStatus::Error;
    }
}

std::vector<uint8_t> deviceDescriptorBytes(const libusb_device_descriptor& d) {
    return {d.bLength,
            d.bDescriptorType,
            uint8_t(d.bcdUSB),
            uint8_t(d.bcdUSB >> 8),
            d.bDeviceClass,
            d.bDeviceSubClass,
            d.bDeviceProtocol,
            d.bMaxPacketSize0,
            uint8_t(d.idVendor),
            uint8_t(d.idVendor >> 8),
            uint8_t(d.idProduct),
            uint8_t(d.idProduct >> 8),
            uint8_t(d.bcdDevice),
            uint8_t(d.bcdDevice >> 8),
            d.iManufacturer,
            d.iProduct,
            d.iSerialNumber,
            d.bNumConfigurations};
}

// The first configuration as the device sent it, rebuilt from libusb's parse: the descriptors of each
// interface setting with the class-specific bytes that followed them.
std::vector<uint8_t> configBytes(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != 0 || !config) return {};
    std::vector<uint8_t> out{9,
                             2,
                             0,
                             0,
                             config->bNumInterfaces,
                             config->bConfigurationValue,
                             config->iConfiguration,
                             config->bmAttributes,
                             config->MaxPower};
    out.insert(out.end(), config->extra, config->extra + std::max(config->extra_length, 0));
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            out.insert(out.end(),
                       {9, 4, alt.bInterfaceNumber, alt.bAlternateSetting, alt.bNumEndpoints,
                        alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol, alt.iInterface});
            out.insert(out.end(), alt.extra, alt.extra + std::max(alt.extra_length, 0));
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                out.insert(out.end(), {7, 5, ep.bEndpointAddress, ep.bmAttributes, uint8_t(ep.wMaxPacketSize),
                                       uint8_t(ep.wMaxPacketSize >> 8), ep.bInterval});
                out.insert(out.end(), ep.extra, ep.extra + std::max(ep.extra_length, 0));
            }
        }
    }
    libusb_free_config_descriptor(config);
    const size_t total = std::min<size_t>(out.size(), 0xFFFF);
    out[2] = uint8_t(total);
    out[3] = uint8_t(total >> 8);
    return out;
}

std::string locationOf(libusb_device* device) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string location = std::to_string(libusb_get_bus_number(device));
    // The kernel's name of the device ("1-4.2": bus, then the ports from the root hub down), as sysfs
    // and other USB tools write it.
    for (int i = 0; i < n; ++i)
        location += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    // No port path (a root hub): no location, rather than one made of the address, which changes when the
    // device comes back and could read as another device's port.
    if (n <= 0) return {};
    return location;
}
} // namespace

// ---- transfers ----

class LibusbHost::Handle final : public UsbDeviceHandle {
public:
    Handle(std::shared_ptr<LibusbHost> host, libusb_device_handle* handle)
        : host_(std::move(host)), shared_(std::make_shared<Shared>()) {
        shared_->handle = handle;
        shared_->orphans = host_->orphans_;
    }
    ~Handle() override {
        // Outstanding transfers end (as cancelled) before the handle goes. One whose completion has not
        // come within the wait (or cannot come while this thread is the event thread) leaves the handle to
        // the event thread when it completes: libusb must never see a transfer on a closed handle.
        // Cancelled under the lock: a completion takes the transfer out of the table (under the same lock)
        // before it frees it, so none of these can be freed while it is cancelled.
        std::unique_lock guard(shared_->lock);
        for (auto& [id, t] : shared_->transfers)
            libusb_cancel_transfer(t);
        if (!host_->onEventThread())
            shared_->drained.wait_for(guard, std::chrono::seconds(2),
                                      [&] { return shared_->transfers.empty(); });
        if (!shared_->transfers.empty()) {
            shared_->closeWhenDrained = true;
            return;
        }
        libusb_device_handle* handle = std::exchange(shared_->handle, nullptr);
        guard.unlock();
        for (int number = 0; number < 32; ++number)
            if (claimed_ & (1u << number)) libusb_release_interface(handle, number);
        // Let go in another handle's completion, inside libusb's event handling: closed after that round.
        if (host_->onEventThread()) {
            std::lock_guard orphansGuard(shared_->orphans->lock);
            shared_->orphans->handles.push_back(handle);
            return;
        }
        libusb_close(handle);
    }

    uint64_t submitControl(const UsbSetup& setup, std::vector<uint8_t> outData, Completion done) override {
        if (const UsbStatus claim = claimFor(setup); claim != UsbStatus::Completed) {
            done(claim, {});
            return 0;
        }
        auto* transfer = libusb_alloc_transfer(0);
        auto* buffer = static_cast<unsigned char*>(std::malloc(LIBUSB_CONTROL_SETUP_SIZE + setup.wLength));
        if (!transfer || !buffer) {
            libusb_free_transfer(transfer);
            std::free(buffer);
            done(UsbStatus::Error, {});
            return 0;
        }
        libusb_fill_control_setup(buffer, setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex,
                                  setup.wLength);
        if (!setup.deviceToHost() && setup.wLength)
            std::memcpy(buffer + LIBUSB_CONTROL_SETUP_SIZE, outData.data(),
                        std::min<size_t>(outData.size(), setup.wLength));
        auto* context = new Context{shared_, 0, std::move(done)};
        libusb_fill_control_transfer(transfer, shared_->handle, buffer, &Handle::finished, context, 0);
        transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
        {
            std::lock_guard guard(shared_->lock);
            context->id = shared_->nextId++;
            shared_->transfers[context->id] = transfer;
        }
        const uint64_t id = context->id;
        const int rc = libusb_submit_transfer(transfer);
        if (rc != 0) {
            {
                std::lock_guard guard(shared_->lock);
                shared_->transfers.erase(id);
                shared_->drained.notify_all();
            }
            Completion failed = std::move(context->done);
            delete context;
            libusb_free_transfer(transfer);
            failed(statusOf(rc), {});
            return 0;
        }
        return id;
    }

    void cancel(uint64_t id) override {
        std::lock_guard guard(shared_->lock);
        const auto it = shared_->transfers.find(id);
        if (it != shared_->transfers.end()) libusb_cancel_transfer(it->second);
    }

    bool reset() override {
        const int rc = libusb_reset_device(shared_->handle);
        // A device that comes back as another one (its descriptors changed) has left: that is what a
        // reset asks of it here.
        return rc == 0 || rc == LIBUSB_ERROR_NOT_FOUND || rc == LIBUSB_ERROR_NO_DEVICE;
    }

private:
    // A request to an interface is sent only with that interface claimed: the claim is what keeps a
    // second program (or a second of ours) from sending its requests into our write. Claimed at the
    // first such request and held until the handle closes; the kernel lets go of it if we die.
    UsbStatus claimFor(const UsbSetup& setup) {
        constexpr uint8_t kRecipientMask = 0x1F, kRecipientInterface = 0x01;
        if ((setup.bmRequestType & kRecipientMask) != kRecipientInterface) return UsbStatus::Completed;
        const int number = setup.wIndex & 0xFF;
        if (number >= 32) return UsbStatus::Completed;
        std::lock_guard guard(claimLock_);
        if (claimed_ & (1u << number)) return UsbStatus::Completed;
        const int rc = libusb_claim_interface(shared_->handle, number);
        if (rc != 0) return statusOf(rc);
        claimed_ |= 1u << number;
        return UsbStatus::Completed;
    }

    // What the transfers' completions use: it lives until the last of them, which may come after the
    // handle object has gone.
    struct Shared {
        std::mutex lock;
        std::condition_variable drained;
        uint64_t nextId = 1;
        std::map<uint64_t, libusb_transfer*> transfers;
        libusb_device_handle* handle = nullptr;
        bool closeWhenDrained = false;
        std::shared_ptr<Orphans> orphans; // the host's, where a handle left to close goes
    };
    struct Context {
        std::shared_ptr<Shared> shared;
        uint64_t id;
        Completion done;
    };

    static void LIBUSB_CALL finished(libusb_transfer* transfer) {
        std::unique_ptr<Context> context(static_cast<Context*>(transfer->user_data));
        const UsbStatus status = statusOf(transfer->status);
        std::span<const uint8_t> in;
        if (status == UsbStatus::Completed && (transfer->buffer[0] & 0x80))
            in = std::span<const uint8_t>(libusb_control_transfer_get_data(transfer),
                                          size_t(transfer->actual_length));
        context->done(status, in);
        Shared& shared = *context->shared;
        libusb_device_handle* orphan = nullptr;
        {
            std::lock_guard guard(shared.lock);
            shared.transfers.erase(context->id);
            if (shared.transfers.empty() && shared.closeWhenDrained)
                orphan = std::exchange(shared.handle, nullptr);
            shared.drained.notify_all();
        }
        // Out of the table first, so that no cancel can reach it once it is freed.
        libusb_free_transfer(transfer);
        // Not closed here: this runs inside libusb's event handling, under the lock libusb_close takes.
        if (orphan) {
            std::lock_guard guard(shared.orphans->lock);
            shared.orphans->handles.push_back(orphan);
        }
    }

    std::shared_ptr<LibusbHost> host_;
    std::shared_ptr<Shared> shared_;
    std::mutex claimLock_;
    uint32_t claimed_ = 0; // one bit per interface number
};

// ---- the host ----

// Marked for the program's catalogue (this layer translates nothing; the program shows GP::tr() of it).
#define N_(text) text
const char* LibusbHost::accessAdvice() {
    return N_("This user may not open the Taliska+ on USB. Install the udev rule that grants access "
              "(sudo cmake --install build, or copy packaging/70-taliska-updater.rules to /etc/udev/rules.d/ "
              "and run "
              "sudo udevadm control --reload && sudo udevadm trigger), then unplug the unit and plug it in "
              "again.");
}
#undef N_

std::shared_ptr<LibusbHost> LibusbHost::create(std::string* error) {
    std::shared_ptr<LibusbHost> host(new LibusbHost);
    if (!host->start(error)) return nullptr;
    return host;
}

bool LibusbHost::start(std::string* error) {
    const int rc = libusb_init(&context_);
    if (rc != 0) {
        context_ = nullptr;
        if (error) *error = std::string("cannot start USB access: ") + libusb_strerror(libusb_error(rc));
        return false;
    }
    events_ = std::thread([this] {
        while (!stopping_) {
            timeval tv{0, 200'000};
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
            closeOrphans();
        }
    });
    hotplugThread_ = std::thread([this] { runHotplugQueue(); });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        hotplugRegistered_ =
            libusb_hotplug_register_callback(
                context_,
                libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) -> int {
                    static_cast<LibusbHost*>(user)->onHotplug(device,
                                                              event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
                    return 0;
                },
                this, &hotplugHandle_) == LIBUSB_SUCCESS;
    }
    return true;
}

LibusbHost::~LibusbHost() {
    if (!context_) return;
    if (hotplugRegistered_) libusb_hotplug_deregister_callback(context_, hotplugHandle_);
    {
        // Under the queue's lock, so that the hotplug thread cannot miss it between its look and its wait.
        std::lock_guard guard(queueLock_);
        stopping_ = true;
    }
    queueWake_.notify_all();
    libusb_interrupt_event_handler(context_);
    if (events_.joinable()) events_.join();
    if (hotplugThread_.joinable()) hotplugThread_.join();
    closeOrphans();
    for (auto& [device, known] : known_)
        libusb_unref_device(device);
    known_.clear();
    libusb_exit(context_);
}

UsbDeviceRecord LibusbHost::recordOf(libusb_device* device) {
    {
        std::lock_guard guard(lock_);
        const auto it = known_.find(device);
        if (it != known_.end()) return it->second.record;
    }
    UsbDeviceRecord record;
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) == 0) {
        record.deviceDescriptor = deviceDescriptorBytes(d);
        record.configDescriptor = configBytes(device);
        record.location = locationOf(device);
        record.busNumber = libusb_get_bus_number(device);
        record.deviceAddress = libusb_get_device_address(device);
        // Only the units' serial numbers matter; reading one needs the device opened.
        if (d.idVendor == kUnitVendor && d.iSerialNumber) {
            libusb_device_handle* h = nullptr;
            const int rc = libusb_open(device, &h);
            record.accessible = rc != LIBUSB_ERROR_ACCESS;
            if (rc == 0) {
                unsigned char text[128] = {};
                const int n = libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text - 1);
                if (n > 0) record.serialNumber.assign(reinterpret_cast<char*>(text), size_t(n));
                libusb_close(h);
            }
        }
    }
    std::lock_guard guard(lock_);
    const auto it = known_.find(device);
    if (it != known_.end()) return it->second.record;
    record.id = nextId_++;
    libusb_ref_device(device);
    known_[device] = Known{device, record};
    return record;
}

void LibusbHost::closeOrphans() {
    std::vector<libusb_device_handle*> handles;
    {
        std::lock_guard guard(orphans_->lock);
        handles.swap(orphans_->handles);
    }
    for (libusb_device_handle* handle : handles)
        libusb_close(handle);
}

bool LibusbHost::onEventThread() const {
    return events_.get_id() == std::this_thread::get_id();
}

std::vector<UsbDeviceRecord> LibusbHost::devices() {
    std::vector<UsbDeviceRecord> out;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    if (n < 0) return out;
    for (ssize_t i = 0; i < n; ++i) {
        UsbDeviceRecord r = recordOf(list[i]);
        if (!r.deviceDescriptor.empty()) out.push_back(std::move(r));
    }
    libusb_free_device_list(list, 1);
    return out;
}

std::shared_ptr<UsbDeviceHandle> LibusbHost::open(uint64_t id, UsbStatus* why) {
    libusb_device* device = nullptr;
    {
        std::lock_guard guard(lock_);
        for (auto& [dev, known] : known_)
            if (known.record.id == id) device = dev;
    }
    if (!device) {
        if (why) *why = UsbStatus::NoDevice;
        return nullptr;
    }
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(device, &handle);
    if (rc != 0) {
        if (why) *why = statusOf(rc);
        return nullptr;
    }
    // A kernel driver on the interface we claim steps aside while we hold it (not every system has one).
    libusb_set_auto_detach_kernel_driver(handle, 1);
    return std::make_shared<Handle>(shared_from_this(), handle);
}

void LibusbHost::setHotplugHandler(Hotplug handler) {
    std::lock_guard guard(lock_);
    hotplug_ = std::move(handler);
}

void LibusbHost::onHotplug(libusb_device* device, bool arrived) {
    // On the event thread: hand over to the hotplug thread, which may do transfers.
    libusb_ref_device(device);
    {
        std::lock_guard guard(queueLock_);
        queue_.emplace_back(device, arrived);
    }
    queueWake_.notify_all();
}

void LibusbHost::runHotplugQueue() {
    for (;;) {
        std::pair<libusb_device*, bool> item;
        {
            std::unique_lock guard(queueLock_);
            queueWake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            item = queue_.front();
            queue_.pop_front();
        }
        auto [device, arrived] = item;
        UsbDeviceRecord record;
        bool report = true;
        if (arrived) {
            record = recordOf(device);
        } else {
            std::lock_guard guard(lock_);
            const auto it = known_.find(device);
            if (it == known_.end()) {
                report = false;
            } else {
                record = it->second.record;
                libusb_unref_device(it->first);
                known_.erase(it);
            }
        }
        Hotplug handler;
        {
            std::lock_guard guard(lock_);
            handler = hotplug_;
        }
        if (report && handler && !record.deviceDescriptor.empty()) handler(arrived, record);
        libusb_unref_device(device);
    }
}

} // namespace Platform
