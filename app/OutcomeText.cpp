#include "app/OutcomeText.h"

#include "gp/src/common/Translation.h"
#include "ui/TextFormat.h"

std::string outcomeText(const UpdateReport& r) {
    switch (r.outcome) {
    case UpdateOutcome::NotStarted:
        return GP::tr("The update could not be started.");
    case UpdateOutcome::UpToDate:
        return GP::tr("The unit is up to date.");
    case UpdateOutcome::Verified:
        // TRANSLATORS: %1% is the firmware the unit now has ("0.1.9").
        return format(GP::tr("The unit was updated to %1% and verified."), r.after.installed);
    case UpdateOutcome::SwitchFailed:
        // The window's step too: power-cycle the unit, then RETRY.
        return whatWentWrong(r) + " " +
               GP::tr("Power-cycle it (switch it off and on again) and run the updater again.");
    case UpdateOutcome::NotReady:
        return GP::tr("The unit is not ready for writing.");
    case UpdateOutcome::WriteFailed:
        // The window's cause sentence, then the number and the next step.
        // TRANSLATORS: %1% is the failure's number, as the window shows it.
        return whatWentWrong(r) + " " +
               format(GP::tr("The update failed (error %1%). Switch the unit off and on, and run the updater "
                             "again."),
                      errorNumber(r.outcome));
    case UpdateOutcome::NotBack:
        return GP::tr("The unit did not come back after the update, so it could not be verified.");
    case UpdateOutcome::NotVerified:
        switch (r.finding) {
        case VerifyFinding::Unidentified:
            return GP::tr("The update could not be verified: the unit that answered reports no serial "
                          "number, so it cannot be identified.");
        case VerifyFinding::OtherUnit:
            // TRANSLATORS: %1% is the serial number of the unit that answered, %2% that of the unit updated.
            return format(GP::tr("The update could not be verified: another unit (%1%) answered in place of "
                                 "%2%."),
                          r.after.serial, r.unit);
        case VerifyFinding::StillUpdateMode:
            return format(
                // TRANSLATORS: %1% is the unit's serial number.
                GP::tr("The update could not be verified: %1% is still in update mode. Switch it off "
                       "and on, and run the updater again."),
                r.unit);
        default:
            // TRANSLATORS: %1% is the firmware the unit reports, %2% the one that was written.
            return format(GP::tr("The update could not be verified: the unit reports %1%, expected %2%."),
                          r.after.installed, r.after.carried);
        }
    case UpdateOutcome::UnitBusy: {
        std::string text = busyText(r.unit);
        // TRANSLATORS: the program that holds the unit, after the sentence that says it is held.
        if (!r.holder.empty()) text += " " + format(GP::tr("(%1%)"), r.holder);
        text += ".";
        // What state the unit was left in, and what to do next.
        if (r.switched)
            text +=
                " " + std::string(GP::tr("It was switched to update mode before that program took it; run "
                                         "the updater again once that program has finished."));
        else if (r.inUpdateMode)
            text += " " + std::string(GP::tr("It stays in update mode; run the updater again once that "
                                             "program has finished."));
        else
            text += " " + std::string(GP::tr("Nothing was sent to it; run the updater again once that "
                                             "program has finished."));
        return text;
    }
    case UpdateOutcome::Stopped:
        return GP::tr("The update was stopped after the write; the unit was not verified.");
    }
    return {};
}

std::string whatWentWrong(const UpdateReport& r) {
    switch (r.outcome) {
    case UpdateOutcome::Verified:
    case UpdateOutcome::UpToDate:
        return {};
    case UpdateOutcome::NotStarted:
        return GP::tr("The update could not be started.");
    case UpdateOutcome::SwitchFailed:
        return GP::tr("The unit did not restart in update mode.");
    case UpdateOutcome::NotReady:
        return GP::tr("The unit was not ready for writing; nothing was written.");
    case UpdateOutcome::WriteFailed:
        return GP::tr("The unit did not take the firmware.");
    case UpdateOutcome::NotBack:
        return GP::tr("The unit did not come back after the write.");
    case UpdateOutcome::NotVerified:
        switch (r.finding) {
        case VerifyFinding::Unidentified:
            return GP::tr("The unit that answered cannot be identified.");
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
        return GP::tr("The update was stopped before the check.");
    }
    return {};
}

std::string unlockedText(const UpdateReport& r) {
    if (r.unlocked.empty()) return {};
    // TRANSLATORS: %1% says why (English, from the system).
    return format(GP::tr("the unit cannot be locked against a second updater (%1%); the update goes on "
                         "without the lock"),
                  r.unlocked);
}

std::string busyText(const std::string& unit) {
    if (unit.empty()) return GP::tr("The unit is being updated by another program");
    // TRANSLATORS: %1% is the unit's serial number; a sentence whose full stop follows it.
    return format(GP::tr("%1% is being updated by another program"), unit);
}
