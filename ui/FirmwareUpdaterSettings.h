#pragma once
// Everything product-specific the updater window needs: its texts and the operations of the update
// workflow, as plain callables. The application module fills it once; the window only reads it, and reaches
// the workflow through nothing else.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the window starts an update: UPDATE switches the unit; RETRY takes a unit the user power-cycled into
// update mode, or finds it again and asks once more.
enum class WizardStart { Update, Retry };

// How an update ended, as the window shows it.
struct WizardResult {
    // UnitBusy: another program updates the unit and nothing was sent to it; the window goes back to the
    // offer of the update with a box that says so (message). UpToDate: read again before anything was
    // sent, the unit needs no update (another program wrote it meanwhile).
    enum class Screen { Succeeded, BootFailed, Failed, UnitBusy, UpToDate };
    Screen screen = Screen::Failed;
    int32_t error = 0; // %2% of the failure message
    // The unit as read after the write, when it was: the rows show it.
    bool unitRead = false;
    std::string serial, installed, carried;
    std::string message;
    // A failure: what went wrong in one sentence, and the support log of the run (empty when none was
    // written). The Failed screen shows both under its message; COPY puts the log's path on the clipboard.
    std::string detail;
    std::string logPath;
};

// Where an update stands, in the user's words: the phase, and either the percentage of all the bytes to
// send (while bytes move) or the bound in seconds of a phase that waits (the window counts the seconds).
struct WizardProgress {
    std::string label;
    int percent = -1;          // 0 to 100 while bytes move, else -1
    uint32_t boundSeconds = 0; // a phase that waits, at most this long; 0 for none
};

// What the workflow tells the window, on the worker thread: the phases by name as they begin, and the end,
// exactly once.
struct WizardObserver {
    std::function<void(std::string_view phase)> phase;
    // As the label or the percentage changes (not per block).
    std::function<void(const WizardProgress&)> progress;
    std::function<void(const WizardResult&)> finished;
};

// The result cell: what reached the GUI thread of an update in progress, read by the wizard's timer hook.
struct WizardResultCell {
    std::vector<std::string> phases;
    std::optional<WizardProgress> progress;
    int64_t progressSince = 0; // the window clock's microseconds when the label last changed
    std::optional<WizardResult> result;
};

// A unit connected beside others, as the window offers the choice: its serial number, its bus and port path
// and its installed firmware ("unknown" in update mode); chosen is the one the window works on.
struct WizardUnit {
    std::string serial, port, installed;
    bool chosen = false;
};

struct FirmwareUpdaterSettings {
    std::string deviceName;
    std::string productCode;
    std::string updaterName;
    std::string headline;
    std::string notice;
    std::string version;
    std::string credits1, credits2, credits3, credits4, credits5;
    // Where users reach technical support; About shows it below the credits (in place of an empty fifth
    // line).
    std::string supportAddress;
    std::string windowTitle;
    std::string instanceName;

    // Opens the unit in application or update mode; true when it is open. Quick: one search.
    std::function<bool()> findDevice;
    // Starts the update on the workflow's worker (switch, write, wait for the unit, verify), which reports to
    // the observer; false when one is running already.
    std::function<bool(WizardStart how, WizardObserver observer)> startUpdate;
    // The serial number and the installed and carried revisions as texts, and whether an update is due.
    // Without an open unit only the carried revision is filled in.
    std::function<void(std::string& serialNumber, std::string& installed, std::string& carried,
                       bool& updateNeeded)>
        getDeviceInfo;
    // True from the start of an update until its outcome is known; never waits.
    std::function<bool()> isUpdateRunning;
    // Asks a running update to stop at its next safe point.
    std::function<void()> stopUpdate;
    // The units that could be read, in port order (empty where the program cannot tell). Reads the bus.
    std::function<std::vector<WizardUnit>()> listUnits;
    // The unit to work on from now; false while an update runs (the choice then stays as it is).
    std::function<bool(const std::string& serial, const std::string& port)> chooseUnit;
};
