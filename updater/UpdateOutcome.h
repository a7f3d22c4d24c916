#pragma once
// What an update went through and how it ended, as the update workflow reports it to whoever watches: the
// window, the command line, the diagnostics. Typed here; the numbers the screens and the JSON output show
// are made from them in one place (outcomeNumber).
#include <cstdint>
#include <string>

enum class UpdatePhase {
    Switching,     // DETACH and the search for the unit in update mode
    WritingImageB, // the vendor writes of the secondary image
    WritingImageA, // the DFU download of the main image
    Installing,    // manifestation
    Restarting,    // the unit resets; the final pause
    Searching,     // the search for the unit back in application mode
    Verifying,     // its revisions read and compared
};

enum class UpdateOutcome {
    NotStarted,   // no run has ended (a report nobody filled in)
    Verified,     // written, back, and it reports the carried revisions
    SwitchFailed, // the unit did not come up in update mode
    NotReady,     // no unit open in update mode when the write was to begin
    WriteFailed,  // a step of the write failed (the unit was told to abort)
    NotBack,      // written, but the unit did not come back within the search bound
    NotVerified,  // written and back, but it reports other revisions
    Stopped,      // the user quit and the worker stopped at its final pause
    UnitBusy,     // another program holds this unit: nothing was written to it
    UpToDate,     // read again once the unit was ours, it needs no update (another program wrote it)
};

// What a unit found after the write turned out to be, when it is not the verified unit.
enum class VerifyFinding {
    None,            // verified, or nothing was read
    OtherUnit,       // a unit with another serial number answered where ours was
    Unidentified,    // the unit that answered reports no serial number: it cannot be told for ours
    StillUpdateMode, // our unit, still (or again) in update mode
    OtherRevision,   // our unit in application mode, with other revisions than the carried ones
};

// What the unit reports of itself, as texts: revisions "0.1.9", with " / 6" suffixes where only the
// secondary revision differs.
struct UnitReading {
    bool found = false;
    std::string serial, installed, carried;
    bool updateNeeded = false;
    // What the verdict is made of. In update mode the unit's revision is its loader's: the installed
    // firmware is then unknown ("installed" says so) and an update is always needed.
    bool updateMode = false;
    std::string port; // bus and port path, as --list shows it
    uint16_t revision = 0;
    uint32_t secondary = 0;
    bool secondaryRead = false;
};

// The one rule of success: after the write, the same unit (serial number as before the run) answers in
// application mode with the carried revision and the carried secondary revision.
VerifyFinding verifyUnit(const UnitReading& before, const UnitReading& after);

struct UpdateReport {
    UpdateOutcome outcome = UpdateOutcome::NotStarted;
    UpdatePhase phase = UpdatePhase::Switching;  // the phase it ended in
    UnitReading after;                           // the unit as read after the write, when it was
    VerifyFinding finding = VerifyFinding::None; // why a unit that was read is not verified
    std::string unit;                            // the unit the run held: its serial, else its port
    // UnitBusy: which program holds the unit where the system can tell ("fwupd (process 812)"), and
    // whether this run had already switched it to update mode when that program took it.
    std::string holder;
    bool switched = false;
    bool inUpdateMode = false; // UnitBusy: the unit was in update mode already before this run
    std::string unlocked;      // the run went on without the unit's lock among processes: why (English)
};

const char* phaseName(UpdatePhase phase);
const char* outcomeName(UpdateOutcome outcome);
// The number the failure screen and the command line's JSON show, the write's own result: -1 not ready, -2 a
// write failed, 1 written (whatever came after); 0 when nothing was written (no update mode).
int32_t outcomeNumber(UpdateOutcome outcome);
// The number a person is shown for a failure, one per outcome (the write's own -1 and -2, then 3 the unit
// did not come back, 4 it came back other than written, 5 stopped after the write); 0 for no failure.
int32_t errorNumber(UpdateOutcome outcome);
