#include "app/OutcomeText.h"

#include "gp/src/common/Translation.h"
#include "ui/TextFormat.h"

std::string outcomeText(const UpdateReport& r) {
    switch (r.outcome) {
    case UpdateOutcome::Verified:
        return "The unit was updated to " + r.after.installed + " and verified.";
    case UpdateOutcome::SwitchFailed:
        return "The unit did not restart in update mode. Switch it off, then hold the update key while "
               "switching it on, and run the updater again.";
    case UpdateOutcome::NotReady:
        return "The unit is not ready for writing.";
    case UpdateOutcome::WriteFailed:
        return "The update failed (error " + std::to_string(errorNumber(r.outcome)) +
               "). Switch the unit off and on, and run the updater again.";
    case UpdateOutcome::NotBack:
        return "The unit did not come back after the update, so it could not be verified.";
    case UpdateOutcome::NotVerified:
        switch (r.finding) {
        case VerifyFinding::OtherUnit:
            return "The update could not be verified: another unit (" +
                   (r.after.serial.empty() ? std::string("without a serial number") : r.after.serial) +
                   ") answered in place of " + r.unit + ".";
        case VerifyFinding::StillUpdateMode:
            return "The update could not be verified: " + r.unit +
                   " is still in update mode. Switch it off and on, and run the updater again.";
        default:
            return "The update could not be verified: the unit reports " + r.after.installed + ", expected " +
                   r.after.carried + ".";
        }
    case UpdateOutcome::UnitBusy:
        return busyText(r.unit) + (r.holder.empty() ? "" : " (" + r.holder + ")") + "." +
               (r.switched ? " It was switched to update mode before that program took it; run the updater "
                             "again once that program has finished."
                           : "");
    case UpdateOutcome::Stopped:
        return "The update was stopped after the write; the unit was not verified.";
    }
    return {};
}

std::string whatWentWrong(const UpdateReport& r) {
    switch (r.outcome) {
    case UpdateOutcome::Verified:
        return {};
    case UpdateOutcome::SwitchFailed:
        return GP::tr("The unit did not restart in update mode.");
    case UpdateOutcome::NotReady:
        return GP::tr("The unit was not ready for writing; nothing was written.");
    case UpdateOutcome::WriteFailed:
        return GP::tr("The unit did not take the firmware; the write was stopped.");
    case UpdateOutcome::NotBack:
        return GP::tr("The unit did not come back after the write.");
    case UpdateOutcome::NotVerified:
        switch (r.finding) {
        case VerifyFinding::OtherUnit:
            // TRANSLATORS: %1% is the serial number of the unit that was updated.
            return format(GP::tr("Another unit answered in place of %1%."), r.unit);
        case VerifyFinding::StillUpdateMode:
            return GP::tr("The unit came back still in update mode.");
        default:
            // TRANSLATORS: %1% is the firmware the unit reports, %2% the one that was written ("0.1.9").
            return format(GP::tr("The unit came back with firmware %1%, not %2%."), r.after.installed,
                          r.after.carried);
        }
    case UpdateOutcome::UnitBusy:
        if (r.unit.empty()) return GP::tr("The unit is being updated by another program.");
        // TRANSLATORS: %1% is the unit's serial number.
        return format(GP::tr("%1% is being updated by another program."), r.unit);
    case UpdateOutcome::Stopped:
        return GP::tr("The update was stopped before the new firmware was checked.");
    }
    return {};
}

std::string busyText(const std::string& unit) {
    return (unit.empty() ? std::string("The unit") : unit) + " is being updated by another program";
}
