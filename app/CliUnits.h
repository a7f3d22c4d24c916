#pragma once
// What the command line's runs for one unit and for several share: the units of the product on the bus and
// where they sit, which of them the command line chose, the phases in words, and text from a unit made safe
// for a terminal.
#include "app/CommandLine.h"
#include "hwl2/USBDeviceTypes.h"
#include "ui/FirmwareUpdaterSettings.h"
#include "updater/UpdateOutcome.h"
#include "updater/UpdateWorkflow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class UsbSession;

// A unit of the product on the bus, as lsusb names its place (bus and port path, bus and device numbers),
// with the driver's interface path for support.
struct ConnectedUnit {
    HWL2::USBDeviceInfo info;
    std::string location;
    int busNumber = 0, deviceAddress = 0;
    std::wstring path;
    // False when its descriptors could not be read (no access, or no answer in time): info then holds
    // only what the bus knows of it (ids, serial number).
    bool readable = true;
    bool accessible = true; // false when the system refused this user
};

// Every unit of the product on the bus, also those that could not be read (all: a unit nobody could read
// still has a row wherever units are counted).
std::vector<ConnectedUnit> connectedUnits(UsbSession& session);
// Those of them that could be read.
std::vector<ConnectedUnit> readableUnits(UsbSession& session);
// The revision a listing shows of a unit from what the bus knows: "unknown" where the unit could not be read
// or is in update mode (its bcdDevice is then its loader's).
std::string listedRevision(const ConnectedUnit& unit);
// Those that could be read as the window offers them: serial number, port and installed firmware ("unknown"
// in update mode, where the unit reports its loader's revision).
std::vector<WizardUnit> windowUnits(UsbSession& session);
// Why a unit could not be read, in English for JSON ("no access", "no answer") or in the user's words.
std::string unreadableReason(const ConnectedUnit& unit, bool english = false);
// "Taliska+ SN0002 on port 1-2: could not be read: it did not answer", made printable for a terminal.
std::string unreadableLine(const ConnectedUnit& unit);
// How many units are on the bus, from what the bus already knows (no unit is opened).
size_t unitCount(UsbSession& session);
// Whether the unit matches every kind of choice given: one of the --serial values (when any) and one of
// the --port values (when any).
bool chosen(const CommandLine& cl, const ConnectedUnit& unit);
// A serial number that two of these units report, when one does (empty otherwise).
std::string sharedSerial(const std::vector<ConnectedUnit>& units);
// How many of these units report this serial number.
size_t unitsReporting(const std::vector<ConnectedUnit>& units, const std::string& serial);
// "two units report SN0001; choose one with --port"
std::string sharedSerialText(const std::string& serial);

// The firmware revision a unit reported, as a person reads it: a unit in update mode cannot tell it
// ("unknown", in the user's language).
std::string shownRevision(const std::string& installed);
// The phase in the user's words: the two images are one "Writing the firmware", the restart and the search
// one "Waiting for the unit to restart". English (its identity, compared to tell phases apart); the window
// and the command line show GP::tr() of it.
const char* phaseLabel(UpdatePhase phase);
// What the restart after a failed write is called where the phases are shown (the window, --cli).
const char* failedWriteLabel();
// The bound of a phase that waits (seconds, on the hardware layer's timing); 0 for a phase that moves bytes
// or takes no time worth showing.
uint32_t phaseBoundSeconds(UpdatePhase phase);
// How much of all the bytes of a write are sent: image B (when written) and then image A.
class WriteFraction {
public:
    WriteFraction(uint32_t imageBBytes, uint32_t imageABytes);
    int percent(UpdatePhase phase, uint32_t doneInPhase) const;

private:
    uint32_t imageB_, imageA_;
};
// What the workflow last reported of one write: set on its worker, read where the progress is drawn.
struct WriteProgress {
    std::atomic<UpdatePhase> phase{UpdatePhase::Switching};
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> entered{0}; // a bit per phase entered: one quicker than a redraw is still told
    std::atomic<bool> failed{false};  // the write failed: the restart that follows is said as such
    // When the phase, in the user's words, began (steady clock): the seconds a wait has taken.
    std::atomic<std::chrono::steady_clock::rep> since{
        std::chrono::steady_clock::now().time_since_epoch().count()};

    std::chrono::steady_clock::time_point phaseBegan() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since.load()));
    }
    // The observer that keeps it; it holds the progress alive.
    static UpdateObserver observer(std::shared_ptr<WriteProgress> progress);
};

// Control characters (C0, DEL, and C1 as UTF-8) shown as \xNN: a unit's serial number or a file's text
// must not move the cursor or retitle the terminal.
std::string printable(const std::string& text);
// Whether the answer to a yes-or-no question is yes: the whole answer (spaces and case aside) is one of the
// English answers or one of the user's language's ("j" or "ja" in German). Anything else is no.
bool isYes(std::string_view answer);
// The columns a terminal gives the UTF-8 text: East Asian wide characters take two, combining marks none.
int displayWidth(std::string_view text);
// The text followed by spaces to fill the columns (never cut): table columns that hold in every language.
std::string padded(std::string_view text, int columns);
// The text broken into lines of at most the columns (at spaces, and between wide characters; a longer word
// keeps its own line), each line after the first indented; for translated help texts, whose length nobody
// can foresee.
std::string wrapped(std::string_view text, int columns, int indent);
