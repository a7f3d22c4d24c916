/*
 * Puts a simulated unit behind a usbdevfs device node of a umockdev testbed, so code that drives
 * USB through the kernel's usbdevfs ioctls can talk to it. plug builds the device's udev record
 * from the unit's descriptors and attaches an ioctl handler to a fresh node, and unplug removes
 * the record; handle answers each ioctl, passing control transfers to the unit and keeping each
 * client's URBs in per-client queues. Bus changes the unit asks for (resets, re-enumeration) run
 * on helper threads that unplug and may plug again under a new device number and generation, after
 * which older nodes answer ENODEV. lock_ guards the plug state shared by the ioctl and helper
 * threads, and settle must join the helpers before the bridge goes away.
 */
#include "tools/emulated-unit/UsbdevfsBridge.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <endian.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

using Platform::SimulatedUnit;

// What each client (an open device node) has in flight, and the interfaces it has claimed: as in the
// kernel, an interface claimed through one open node is refused (EBUSY) to every other until that node
// releases it or is closed.
struct UsbdevfsClientState {
    // Each entry holds the reference taken by resolve; a reap pops the head and drops it.
    GQueue done = G_QUEUE_INIT; // UMockdevIoctlData* of finished URBs, in order
    // Holds control URBs whose reply neverAnswered(); DISCARDURB moves one to done with -ENOENT,
    // and after unplug each reap moves the head to done with -ENODEV.
    GList* pending = nullptr;   // URBs the unit never answers, until discarded
    // Bit n set means this client holds interface n; handle keeps numbers below 32 before any
    // shift.
    uint32_t claimed = 0;
    std::shared_ptr<UsbdevfsBridge::Claims> claims; // of the device node, once this client has claimed
};

namespace {
// Every node is on bus 1: its node is /dev/bus/usb/001/NNN and its sysfs name "1-<port>".
constexpr int kBus = 1;

// Runs when the client object drops its data: the interfaces this client owned become claimable by
// other clients of the node, then the references of its finished and unanswered URBs are dropped.
void freeClientState(gpointer p) {
    auto* cs = static_cast<UsbdevfsClientState*>(p);
    if (cs->claims) {
        std::lock_guard guard(cs->claims->lock);
        for (auto it = cs->claims->owner.begin(); it != cs->claims->owner.end();)
            it = it->second == cs ? cs->claims->owner.erase(it) : std::next(it);
    }
    g_queue_clear_full(&cs->done, g_object_unref);
    g_list_free_full(cs->pending, g_object_unref);
    delete cs;
}

// Made on a client's first ioctl and tied to the client object, so it lives exactly as long as
// that client.
UsbdevfsClientState& stateOf(UMockdevIoctlClient* client) {
    auto* cs = static_cast<UsbdevfsClientState*>(g_object_get_data(G_OBJECT(client), "taliska-usb"));
    if (!cs) {
        cs = new UsbdevfsClientState;
        g_object_set_data_full(G_OBJECT(client), "taliska-usb", cs, freeClientState);
    }
    return *cs;
}

// Returns a new reference to the memory the caller's pointer at offset names, length bytes long;
// each caller unreferences it.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, gsize offset, gsize length) {
    return umockdev_ioctl_data_resolve(data, offset, length, nullptr);
}
} // namespace

// User data of one node's handler, owned by that handler (deleted when it is finalized).
struct UsbdevfsBridge::Port {
    UsbdevfsBridge* bridge;
    // The bridge's generation_ when this node was plugged; a later plug makes it stale.
    int generation;
    // The claims on this device node (a node that comes back after a re-enumeration is a new one).
    std::shared_ptr<Claims> claims = std::make_shared<Claims>();
};

// devnum_ is bumped before each use, so port 2 first gets device 33 (/dev/bus/usb/001/033), then
// 34 after a re-enumeration.
UsbdevfsBridge::UsbdevfsBridge(UMockdevTestbed* testbed, std::shared_ptr<SimulatedUnit> unit, int port)
    : testbed_(UMOCKDEV_TESTBED(g_object_ref(testbed))), unit_(std::move(unit)), port_(port),
      devnum_(port * 16) {}

// Helpers are joined first so none replugs or touches handlers_ during teardown; the handlers of
// every node ever plugged are detached last.
UsbdevfsBridge::~UsbdevfsBridge() {
    settle();
    if (plugged()) unplug();
    for (UMockdevIoctlBase* h : handlers_) {
        umockdev_testbed_detach_ioctl(
            testbed_, static_cast<const char*>(g_object_get_data(G_OBJECT(h), "devnode")), nullptr);
        g_object_unref(h);
    }
    g_object_unref(testbed_);
}

// Locked because helper threads change plugged_.
bool UsbdevfsBridge::plugged() const {
    std::lock_guard guard(lock_);
    return plugged_;
}

std::string UsbdevfsBridge::deviceNode() const {
    std::lock_guard guard(lock_);
    return devnode_;
}

// The threads are taken out under lock_ but joined without it, since they call plug and unplug,
// which take lock_; a helper started after the swap is left for a later call.
void UsbdevfsBridge::settle() {
    std::vector<std::thread> helpers;
    {
        std::lock_guard guard(lock_);
        helpers.swap(helpers_);
    }
    for (auto& t : helpers)
        t.join();
}

// Standard GET_DESCRIPTOR for string descriptor index (type 3, language 0x0409, at most 255
// bytes); keeps the low byte of each UTF-16LE unit up to bLength, e.g. {8,3,'A',0,'B',0,'C',0}
// gives "ABC", and an empty reply gives "".
std::string UsbdevfsBridge::readString(uint8_t index) {
    const auto reply = unit_->control({0x80, 6, uint16_t(0x0300 | index), 0x0409, 255}, {});
    std::string text;
    for (size_t i = 2; i + 1 < reply.data.size() && i < reply.data[0]; i += 2)
        text.push_back(char(reply.data[i]));
    return text;
}

// Bumping generation_ makes every earlier node stale; the new node gets the next device number.
// Returns false with a message in *error if the handler or the device record cannot be added.
bool UsbdevfsBridge::plug(std::string* error) {
    const auto device = unit_->deviceDescriptor();
    const auto config = unit_->configDescriptor();
    Port* port;
    {
        std::lock_guard guard(lock_);
        ++generation_;
        ++devnum_;
        // Byte 5 of a configuration descriptor is bConfigurationValue; a descriptor too short for
        // it gives 1.
        configValue_ = config.size() > 5 ? config[5] : 1;
        char node[64];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", kBus, devnum_);
        devnode_ = node;
        port = new Port{this, generation_, std::make_shared<Claims>()};
    }
    // The handler must be attached before the node exists.
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    // If attaching fails, the unref at the failure return deletes this Port with the handler.
    g_object_set_data_full(G_OBJECT(handler), "port", port, [](gpointer p) { delete static_cast<Port*>(p); });
    // Kept for the destructor, which detaches by node name.
    g_object_set_data_full(G_OBJECT(handler), "devnode", g_strdup(devnode_.c_str()), g_free);
    // The Port rides along as user data so onIoctl reaches this bridge with the node's generation.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), port);
    GError* err = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler, &err)) {
        if (error) *error = err ? err->message : "cannot attach";
        g_clear_error(&err);
        g_object_unref(handler);
        return false;
    }
    // Handlers stay attached after unplug, so clients of an old node keep getting ENODEV answers
    // instead of losing their node.
    handlers_.push_back(handler);

    const std::string sysname = std::to_string(kBus) + "-" + std::to_string(port_);
    std::string hex;
    char byte[3];
    // Two lowercase hex digits per byte, device descriptor then configuration descriptor, for the
    // record's descriptors line.
    for (uint8_t b : device)
        hex += (std::snprintf(byte, sizeof byte, "%02x", b), byte);
    for (uint8_t b : config)
        hex += (std::snprintf(byte, sizeof byte, "%02x", b), byte);
    // Little-endian fields of the device descriptor read without a size check, so it must hold at
    // least 14 bytes; bytes 8 and 9 of 0x34, 0x12 give vendor 0x1234.
    const int vid = device[8] | device[9] << 8, pid = device[10] | device[11] << 8,
              bcd = device[12] | device[13] << 8;
    // umockdev record text: P is the device path, N the node, E the udev properties and A sysfs
    // attributes (the escaped \n makes each attribute end in a newline); speed 480 agrees with the
    // high speed that GET_SPEED reports.
    gchar* text = g_strdup_printf("P: /devices/pci0000:00/0000:00:14.0/usb%d/%s\n"
                                  "N: bus/usb/%03d/%03d\n"
                                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                                  "E: DEVNAME=/dev/bus/usb/%03d/%03d\nE: BUSNUM=%03d\nE: DEVNUM=%03d\n"
                                  "E: PRODUCT=%x/%x/%x\n"
                                  "A: busnum=%d\\n\nA: devnum=%d\\n\nA: speed=480\\n\n"
                                  "A: bConfigurationValue=%d\\n\nA: bNumConfigurations=1\\n\n"
                                  "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: bcdDevice=%04x\\n\n"
                                  "A: manufacturer=%s\\n\nA: product=%s\\n\nA: serial=%s\\n\n"
                                  "H: descriptors=%s\n",
                                  kBus, sysname.c_str(), kBus, devnum_, kBus, devnum_, kBus, devnum_, vid,
                                  pid, bcd, kBus, devnum_, configValue_, vid, pid, bcd, readString(1).c_str(),
                                  readString(2).c_str(), readString(3).c_str(), hex.c_str());
    const gboolean added = umockdev_testbed_add_from_string(testbed_, text, &err);
    g_free(text);
    if (!added) {
        if (error) *error = err ? err->message : "cannot add the device";
        g_clear_error(&err);
        return false;
    }
    std::lock_guard guard(lock_);
    // The P: path under /sys, which unplug needs to remove the device.
    syspath_ = std::string("/sys/devices/pci0000:00/0000:00:14.0/usb") + std::to_string(kBus) + "/" + sysname;
    plugged_ = true;
    return true;
}

// Repeated calls do nothing, since plugged_ is tested and cleared under lock_; the uevent and
// removal then happen outside the lock.
void UsbdevfsBridge::unplug() {
    std::string syspath;
    {
        std::lock_guard guard(lock_);
        if (!plugged_) return;
        plugged_ = false;
        syspath = syspath_;
    }
    umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, syspath.c_str());
}

// The change runs on its own thread, so the ioctl that triggered it is answered first; the thread
// waits afterMs, unplugs, and on a re-enumeration the unit accepts plugs again at a new node and
// generation.
void UsbdevfsBridge::carryOut(SimulatedUnit::BusChange change, UMockdevIoctlClient* pendingClient) {
    std::lock_guard guard(lock_);
    helpers_.emplace_back([this, change, pendingClient] {
        std::this_thread::sleep_for(std::chrono::milliseconds(change.afterMs));
        unplug();
        if (change.kind == SimulatedUnit::BusChange::Reenumerate && unit_->reattach()) {
            // A unit slow to come back (its return delay) appears only then.
            std::this_thread::sleep_for(std::chrono::milliseconds(unit_->msUntilPresent()));
            std::string error;
            if (!plug(&error)) g_printerr("emulated unit: cannot come back: %s\n", error.c_str());
        }
        // A client handed in is answered only after the change, and the reference it came with is
        // dropped.
        if (pendingClient) {
            umockdev_ioctl_client_complete(pendingClient, -1, ENODEV);
            g_object_unref(pendingClient);
        }
    });
}

// The first claim ties the client to the node's Claims, so release and freeClientState edit the
// same map; an interface already owned by another client of the node gives false, which handle
// reports as EBUSY.
bool UsbdevfsBridge::claim(Port& port, UsbdevfsClientState& cs, unsigned number) {
    if (cs.claimed & (1u << number)) return true;
    if (!cs.claims) cs.claims = port.claims;
    std::lock_guard guard(port.claims->lock);
    const auto [it, fresh] = port.claims->owner.try_emplace(number, &cs);
    if (!fresh && it->second != &cs) return false;
    cs.claimed |= 1u << number;
    return true;
}

// Only an entry this client owns is erased, so releasing an interface held by another client
// leaves that claim alone.
void UsbdevfsBridge::release(UsbdevfsClientState& cs, unsigned number) {
    cs.claimed &= ~(1u << number);
    if (!cs.claims) return;
    std::lock_guard guard(cs.claims->lock);
    const auto it = cs.claims->owner.find(number);
    if (it != cs.claims->owner.end() && it->second == &cs) cs.claims->owner.erase(it);
}

// The signal's user data is the Port set up in plug.
gboolean UsbdevfsBridge::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer p) {
    auto* port = static_cast<Port*>(p);
    return port->bridge->handle(*port, client);
}

// lock_ is held only for reading or writing the plug state, never around calls into the unit;
// returns TRUE when the request was answered here.
gboolean UsbdevfsBridge::handle(Port& port, UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UsbdevfsClientState& cs = stateOf(client);
    long ret = 0;
    int err = 0;
    {
        std::lock_guard guard(lock_);
        // Stale means unplugged, or a node from an earlier plug after a re-enumeration.
        if (!plugged_ || port.generation != generation_) {
            // A node of a device that is gone. As the kernel does, what was in flight can still be reaped:
            // the unanswered URBs end with ENODEV.
            if ((request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) && cs.pending) {
                auto* urbData = static_cast<UMockdevIoctlData*>(cs.pending->data);
                cs.pending = g_list_delete_link(cs.pending, cs.pending);
                reinterpret_cast<usbdevfs_urb*>(urbData->data)->status = -ENODEV;
                g_queue_push_tail(&cs.done, urbData);
            }
            UMockdevIoctlData* urbData = nullptr;
            if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB)
                urbData = static_cast<UMockdevIoctlData*>(g_queue_pop_head(&cs.done));
            if (!urbData) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return TRUE;
            }
            // Hands the finished URB back through the caller's pointer argument; the second unref
            // drops the queue's reference.
            UMockdevIoctlData* ptr = resolve(arg, 0, sizeof(gpointer));
            umockdev_ioctl_data_set_ptr(ptr, 0, urbData);
            g_object_unref(ptr);
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
    }
    // Byte 4 of the configuration descriptor is bNumInterfaces and bounds the interface numbers
    // below; a descriptor shorter than 5 bytes makes every claim ENOENT.
    const auto config = unit_->configDescriptor();
    const unsigned interfaces = config.size() > 4 ? config[4] : 0;

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(guint32));
        *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                               USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                               USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        g_object_unref(d);
        break;
    }
    case USBDEVFS_GET_SPEED:
        ret = 3;
        break; // high speed
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
        auto* info = reinterpret_cast<usbdevfs_connectinfo*>(d->data);
        {
            std::lock_guard guard(lock_);
            // devnum_ changes on a helper thread when the unit comes back.
            info->devnum = unsigned(devnum_);
        }
        info->slow = 0;
        g_object_unref(d);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(unsigned int));
        const unsigned number = *reinterpret_cast<unsigned*>(d->data);
        g_object_unref(d);
        // With two interfaces, claiming 2 gives ENOENT; the limit of 32 keeps the bit shifts in
        // claim and release defined.
        if (number >= interfaces || number >= 32) {
            ret = -1;
            err = ENOENT;
        } else if (request == USBDEVFS_RELEASEINTERFACE) {
            // Releasing an interface this client does not hold reports EINVAL; DISCONNECT_CLAIM is
            // treated as a plain claim.
            if (!(cs.claimed & (1u << number))) {
                ret = -1;
                err = EINVAL;
            }
            release(cs, number);
        } else if (!claim(port, cs, number)) {
            ret = -1;
            err = EBUSY;
        }
        break;
    }
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_setinterface));
        const auto* si = reinterpret_cast<usbdevfs_setinterface*>(d->data);
        // The alternate setting is not stored; the interface is claimed for this client, and
        // numbers of 32 or more pass unchecked.
        if (si->interface < 32 && !claim(port, cs, si->interface)) {
            ret = -1;
            err = EBUSY;
        }
        g_object_unref(d);
        break;
    }
    case USBDEVFS_SETCONFIGURATION: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(unsigned int));
        {
            std::lock_guard guard(lock_);
            // Only recorded; the unit is not told.
            configValue_ = *reinterpret_cast<int*>(d->data);
        }
        g_object_unref(d);
        break;
    }
    case USBDEVFS_RESET:
        // With no change from the unit the reset simply succeeds.
        if (auto change = unit_->busReset()) {
            // Like the kernel when a device comes back as another, the reset ends with ENODEV. It ends at
            // once here: the preload carries one process's requests one at a time, and a reset held open
            // until the unit is back would stall that process's requests to every other unit.
            carryOut(*change, nullptr);
            ret = -1;
            err = ENODEV;
        }
        break;
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        break;
    case USBDEVFS_GETDRIVER:
        ret = -1;
        err = ENODATA; // no kernel driver on any interface
        break;
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_ioctl));
        const int code = reinterpret_cast<usbdevfs_ioctl*>(d->data)->ioctl_code;
        g_object_unref(d);
        // Of the wrapped requests only CONNECT succeeds; DISCONNECT finds no driver and anything
        // else is ENOTTY.
        if (code == int(USBDEVFS_DISCONNECT)) {
            ret = -1;
            err = ENODATA;
        } else if (code != int(USBDEVFS_CONNECT)) {
            ret = -1;
            err = ENOTTY;
        }
        break;
    }
    case USBDEVFS_CONTROL: {
        // Synchronous control transfer: an OUT data stage goes to the unit, an IN reply is cut to
        // wLength (reply 64 bytes, wLength 18 gives 18), and the count is returned; a requested
        // bus change starts after the answer is built.
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
        auto* ct = reinterpret_cast<usbdevfs_ctrltransfer*>(d->data);
        UMockdevIoctlData* buffer =
            ct->wLength ? resolve(d, G_STRUCT_OFFSET(usbdevfs_ctrltransfer, data), ct->wLength) : nullptr;
        const Platform::UsbSetup setup{ct->bRequestType, ct->bRequest, ct->wValue, ct->wIndex, ct->wLength};
        std::vector<uint8_t> out;
        if (!setup.deviceToHost() && buffer) out.assign(buffer->data, buffer->data + ct->wLength);
        auto reply = unit_->control(setup, out);
        if (reply.status == Platform::UsbStatus::Stall) {
            ret = -1;
            err = EPIPE;
        } else if (reply.neverAnswered()) {
            ret = -1;
            err = ETIMEDOUT;
        } else {
            if (setup.deviceToHost()) {
                const size_t n = std::min<size_t>(reply.data.size(), ct->wLength);
                if (n && buffer) std::memcpy(buffer->data, reply.data.data(), n);
                ret = long(n);
            } else {
                ret = ct->wLength;
            }
        }
        if (buffer) g_object_unref(buffer);
        g_object_unref(d);
        if (reply.change) carryOut(*reply.change, nullptr);
        break;
    }
    case USBDEVFS_SUBMITURB: {
        // Every URB ends at once with -EPIPE and no data unless it is a control URB the unit
        // completes.
        UMockdevIoctlData* urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        UMockdevIoctlData* buffer =
            urb->buffer_length > 0
                ? resolve(urbData, G_STRUCT_OFFSET(usbdevfs_urb, buffer), urb->buffer_length)
                : nullptr;
        urb->actual_length = 0;
        urb->status = -EPIPE; // the unit has no bulk, interrupt or isochronous endpoints
        std::optional<SimulatedUnit::BusChange> change;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control URB's buffer starts with the 8-byte setup packet, so a shorter one is
            // refused and never queued.
            if (!buffer || urb->buffer_length < 8) {
                if (buffer) g_object_unref(buffer);
                g_object_unref(urbData);
                ret = -1;
                err = EINVAL;
                break;
            }
            const auto* s = reinterpret_cast<const usb_ctrlrequest*>(buffer->data);
            const Platform::UsbSetup setup{s->bRequestType, s->bRequest, le16toh(s->wValue),
                                           le16toh(s->wIndex), le16toh(s->wLength)};
            // Data stage space after the setup packet: a 26-byte buffer gives 18, so an OUT with
            // wLength 30 sends only 18 bytes.
            const size_t room = size_t(urb->buffer_length) - 8;
            std::vector<uint8_t> out;
            if (!setup.deviceToHost())
                out.assign(buffer->data + 8, buffer->data + 8 + std::min<size_t>(room, setup.wLength));
            auto reply = unit_->control(setup, out);
            // Left unanswered: the pending list keeps urbData's reference until a discard or the
            // unplug.
            if (reply.neverAnswered()) {
                cs.pending = g_list_append(cs.pending, urbData);
                g_object_unref(buffer);
                break;
            }
            // An IN copies the least of reply size, wLength and room; an OUT reports wLength as
            // sent. Any other status keeps -EPIPE.
            if (reply.status == Platform::UsbStatus::Completed) {
                size_t n = setup.wLength;
                if (setup.deviceToHost()) {
                    n = std::min({reply.data.size(), size_t(setup.wLength), room});
                    std::memcpy(buffer->data + 8, reply.data.data(), n);
                }
                urb->actual_length = int(n);
                urb->status = 0;
            }
            change = reply.change;
        }
        if (buffer) g_object_unref(buffer);
        g_queue_push_tail(&cs.done, urbData); // finished at once
        if (change) carryOut(*change, nullptr);
        break;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // Both forms are non-blocking here: with nothing finished the answer is EAGAIN at once.
        UMockdevIoctlData* urbData = static_cast<UMockdevIoctlData*>(g_queue_pop_head(&cs.done));
        if (!urbData) {
            ret = -1;
            err = EAGAIN;
            break;
        }
        UMockdevIoctlData* ptr = resolve(arg, 0, sizeof(gpointer));
        umockdev_ioctl_data_set_ptr(ptr, 0, urbData); // copies the URB and its buffer back
        g_object_unref(ptr);
        g_object_unref(urbData);
        break;
    }
    case USBDEVFS_DISCARDURB: {
        // The argument is the URB's address in the caller, matched against the address each
        // pending URB was resolved from; only unanswered URBs can be discarded.
        const gulong address = *reinterpret_cast<gulong*>(arg->data);
        GList* l = cs.pending;
        while (l && static_cast<UMockdevIoctlData*>(l->data)->client_addr != address)
            l = l->next;
        if (!l) {
            ret = -1;
            err = EINVAL;
            break;
        }
        auto* urbData = static_cast<UMockdevIoctlData*>(l->data);
        cs.pending = g_list_delete_link(cs.pending, l);
        reinterpret_cast<usbdevfs_urb*>(urbData->data)->status = -ENOENT;
        // Queued with -ENOENT so the next reap returns it.
        g_queue_push_tail(&cs.done, urbData);
        break;
    }
    default:
        g_printerr("emulated unit: unhandled usbdevfs request 0x%lx\n", request);
        return FALSE; // umockdev answers ENOTTY
    }
    // One completion for every case that breaks out of the switch.
    umockdev_ioctl_client_complete(client, ret, err);
    return TRUE;
}
