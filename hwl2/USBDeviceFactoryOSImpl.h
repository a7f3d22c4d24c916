/*
 * Declares the factory's system half, which receives device-interface broadcasts as a listener and
 * keeps the filter, interface class and per-path outcome between enumerate and later broadcasts.
 */
#pragma once
#include "gp/src/common/DeviceNotificationWindow.h"
#include "hwl2/USBDeviceFactory.h"
#include "platform/Guid.h"

#include <map>
#include <optional>
#include <string>

namespace HWL2 {

class USBDeviceFactory::OSImpl final : public GP::DeviceNotificationListener {
public:
    explicit OSImpl(USBDeviceFactory* owner) : owner_(owner) {}
    ~OSImpl() override { clear(); }

    bool enumerate(const USBDeviceFilter& filter, bool watch);
    void clear();

    void onDeviceInterfaceChange(int kind, const Platform::DeviceBroadcastInterface* record) override;

    // The interface class of a key: the magic keys' classes, or a GUID text.
    static std::optional<Platform::Guid> interfaceClassOf(const std::string& key);

private:
    void arrival(const std::wstring& path);
    void removal(const std::wstring& path);

    USBDeviceFactory* owner_;
    USBDeviceFilter filter_;
    Platform::Guid interfaceGuid_;
    bool matchIds_ = false;
    bool listening_ = false;
    // Lowered path mapped to whether it was accepted and reported; removal reports only true
    // entries.
    std::map<std::wstring, bool> knownPaths_;
};

} // namespace HWL2
