#pragma once
// The device-specific half of the update workflow: the program's one device object, and the operations the
// workflow builds an update from (find, read, switch, write, find again). It knows nothing of windows or
// threads; UpdateWorkflow runs it.
#include "hwl2/DFUDevice.h"

#include <memory>
#include <string>

class RivetUpdaterUpgradeLogic : public HWL2::DFUDevice,
                                 public std::enable_shared_from_this<RivetUpdaterUpgradeLogic> {
public:
    // Always owned by a shared pointer: the worker keeps the object alive while it writes.
    static std::shared_ptr<RivetUpdaterUpgradeLogic> create();

    // Opens the unit in application or else update mode; true when the device object is open.
    bool findDevice();
    // After the write (its final pause over): findDevice now, again after the designed pause, then every
    // retry until the bound after the write. Blocks the calling thread: the command line's search.
    bool findReturningDevice();
    void onDeviceFound(const HWL2::USBDeviceOSHandle& handle, const HWL2::USBDeviceFilter& filter);
    void getDeviceInfo(HWL2::USBDeviceInfo& info, std::string& installed, std::string& carried,
                       bool& updateNeeded);
    // enterUpdateMode, checkUpdateMode and writeFirmware are the engine's.

    bool writeImageB() const { return writeImageB_; }

    // Which units a search may open. A choice (the user's --serial and --port) admits only units that
    // match every part given; a held unit (the one a run works on) admits the unit the hardware layer
    // takes for it (DFUDevice::sameUnit: its serial number where both report one, never another port).
    // Only the search for the unit returning after the write also admits another serial number on the
    // held port, so that the verdict can name what answered there. Empty parts admit anything.
    struct UnitChoice {
        std::string serial, port;
        bool empty() const { return serial.empty() && port.empty(); }
    };
    void setChoice(UnitChoice choice);
    void hold(UnitChoice unit);
    // The run has its verdict: searches admit by the choice alone again.
    void release() { held_ = {}; }
    const UnitChoice& choice() const { return choice_; }
    const UnitChoice& held() const { return held_; }
    bool admits(const HWL2::USBDeviceInfo& unit) const;
    // The secondary revision of a unit open in application mode; false when it cannot be read.
    bool readSecondary(uint32_t& value);
    // The installed revision of a unit in update mode, which cannot tell it.
    static constexpr const char* kUnknownRevision = "unknown";
    // "%d.%d.%d" of a bcdDevice value: 0x0019 is "0.1.9", 0x1A5F is "26.5.15".
    static std::string revisionText(uint16_t revision);

protected:
    RivetUpdaterUpgradeLogic() = default;
    // The final pause of the write is where a stop request to the worker takes effect.
    void pauseAfterWrite() override;

private:
    bool writeImageB_ = false;
    bool returning_ = false; // findReturningDevice is looking
    UnitChoice choice_, held_;
};
