#pragma once
// Puts a simulated unit behind umockdev's emulation of the kernel's usbdevfs, so that the unmodified libusb
// (ours, or any program's) finds it in a testbed, reads its descriptors and strings, and talks to it. The
// bridge answers the usbdevfs requests libusb makes and hands every control transfer to the unit model; it
// carries out the bus changes the unit asks for by taking the device out of the testbed and putting it in
// again as a new device node.
#include "platform/usb/SimulatedUnit.h"

#include <umockdev.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct UsbdevfsClientState;

class UsbdevfsBridge {
public:
    // port: the hub port it hangs on ("1-<port>"); several bridges in one testbed need different ones.
    UsbdevfsBridge(UMockdevTestbed* testbed, std::shared_ptr<Platform::SimulatedUnit> unit, int port = 1);
    ~UsbdevfsBridge();
    UsbdevfsBridge(const UsbdevfsBridge&) = delete;
    UsbdevfsBridge& operator=(const UsbdevfsBridge&) = delete;

    // Adds the device to the testbed (an "add" uevent when the process runs under the preload).
    bool plug(std::string* error);
    // Removes it (a "remove" uevent); its open device nodes answer ENODEV from now on.
    void unplug();
    bool plugged() const;
    std::string deviceNode() const;
    // Waits for bus changes in progress (re-enumerations) to finish.
    void settle();

    Platform::SimulatedUnit& unit() { return *unit_; }

    // Which open node (client) holds each interface of one device node.
    struct Claims {
        std::mutex lock;
        std::map<unsigned, const void*> owner;
    };

private:
    struct Port;
    static gboolean onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer port);
    gboolean handle(Port& port, UMockdevIoctlClient* client);
    // Runs the change on a helper thread (plugging needs the testbed's worker, which runs the handlers);
    // completes the client, if any, with ENODEV once the unit is back.
    void carryOut(Platform::SimulatedUnit::BusChange change, UMockdevIoctlClient* pendingClient);
    std::string readString(uint8_t index);
    // Claims an interface for a client; false when another client of the node holds it.
    static bool claim(Port& port, UsbdevfsClientState& cs, unsigned number);
    static void release(UsbdevfsClientState& cs, unsigned number);

    UMockdevTestbed* testbed_;
    std::shared_ptr<Platform::SimulatedUnit> unit_;
    mutable std::mutex lock_;
    bool plugged_ = false;
    int generation_ = 0;
    int port_;
    int devnum_;
    int configValue_ = 1;
    std::string devnode_;
    std::string syspath_;
    std::vector<UMockdevIoctlBase*> handlers_;
    std::vector<std::thread> helpers_;
};
