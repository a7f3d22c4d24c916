#pragma once
// The device-specific half of the update workflow: it owns the program's one device object and offers the
// operations the wizard and the command line build an update from. It knows nothing of windows.
#include "hwl2/DFUDevice.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <memory>
#include <string>

// The cell the worker stores its result in, once, as its last act: 0 running, 1 written, -1 not open in
// update mode, -2 a write step failed. Shared, so that whoever reads it may go away first.
using UpdateResultCell = std::atomic<int32_t>;

class RivetUpdaterUpgradeLogic : public HWL2::DFUDevice,
                                 public std::enable_shared_from_this<RivetUpdaterUpgradeLogic> {
public:
    // Always owned by a shared pointer: the worker keeps the object alive while it writes.
    static std::shared_ptr<RivetUpdaterUpgradeLogic> create();
    ~RivetUpdaterUpgradeLogic() override;

    // Opens the unit in application or else update mode; true when the device object is open.
    bool findDevice();
    // After the write (its final pause over): findDevice now, again after the designed pause, then every
    // retry until the bound after the write. Blocks the calling thread: the command line's search.
    bool findReturningDevice();
    void onDeviceFound(const HWL2::USBDeviceOSHandle& handle, const HWL2::USBDeviceFilter& filter);
    void getDeviceInfo(HWL2::USBDeviceInfo& info, std::string& installed, std::string& carried,
                       bool& updateNeeded);
    // enterUpdateMode and checkUpdateMode are the engine's.
    // Starts the worker; false (cell -1, no thread) unless the unit is open in update mode.
    bool startUpdate(const std::shared_ptr<UpdateResultCell>& result);
    // Waits up to the join time-out for the worker; true while it still runs.
    bool isUpdateRunning();
    // Waits up to the join time-out, then asks a still-running worker to stop at its final pause.
    void stopUpdate();

    bool writeImageB() const { return writeImageB_; }
    // Only the unit with this serial number is found from now on (empty: any unit of the product).
    void setWantedSerialNumber(std::string serial) { wantedSerial_ = std::move(serial); }
    // Workers of any logic object whose bodies have not ended: the process must not tear down the USB
    // layer under them.
    static int workersRunning();

    // "%d.%d.%d" of a bcdDevice value: 0x0019 is "0.1.9", 0x1A5F is "26.5.15".
    static std::string revisionText(uint16_t revision);

protected:
    RivetUpdaterUpgradeLogic() = default;
    // The final pause of the write is where a stop request takes effect.
    void pauseAfterWrite() override;

private:
    static std::atomic<int> workersRunning_;
    boost::thread worker_;
    bool writeImageB_ = false;
    std::string wantedSerial_;
};
