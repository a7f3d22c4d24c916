#pragma once
// Everything product-specific the updater window needs: its texts and the operations of the update
// workflow, as plain callables. The application module fills it once; the window only reads it, and reaches
// the workflow through nothing else.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace UIA {
class WindowBase;
}

// The worker's outcome: 0 running, 1 written, -1 not started, -2 a write step failed. Written once by the
// worker, read by the window; shared so that either side may go away first.
using WizardResultCell = std::atomic<int32_t>;

struct FirmwareUpdaterSettings {
    std::string deviceName;
    std::string productCode;
    std::string productCode2;
    std::string updaterName;
    std::string headline;
    std::string notice;
    std::string version;
    std::string credits1, credits2, credits3, credits4, credits5;
    std::string windowTitle;
    std::string instanceName;

    // Opens the unit in application or update mode; true when it is open.
    std::function<bool()> findDevice;
    // Asks an open unit in application mode to restart in update mode; true when it is in update mode.
    std::function<bool()> enterUpdateMode;
    // True when the open unit is in update mode.
    std::function<bool()> checkUpdateMode;
    // Starts the writes on a worker that stores its outcome in the cell; false when it could not start.
    std::function<bool(const std::shared_ptr<WizardResultCell>&)> startUpdate;
    // The serial number and the installed and carried revisions as texts, and whether an update is due.
    // Without an open unit only the carried revision is filled in.
    std::function<void(std::string& serialNumber, std::string& installed, std::string& carried,
                       bool& updateNeeded)>
        getDeviceInfo;
    // Waits briefly for the worker; true while it still writes.
    std::function<bool()> isUpdateRunning;
    std::function<void(UIA::WindowBase*)> windowHook;
    // Asks a running worker to stop at its next safe point.
    std::function<void()> stopUpdate;
};
