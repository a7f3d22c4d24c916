/*
 * Turns the typed phases and outcomes into the names and numbers that screens and JSON show, and
 * gives the verdict on a unit read after the write. Names come from switches over every
 * enumerator. outcomeNumber is the write's own result, and errorNumber builds on it, so the two
 * agree on -1 and -2. verifyUnit runs its checks in order (found, serial present, same serial,
 * same port, application mode, carried revisions), and the first check that fails decides the
 * finding.
 */
#include "updater/UpdateOutcome.h"

#include "updater/FirmwareImages.h"

const char* phaseName(UpdatePhase phase) {
    switch (phase) {
    case UpdatePhase::Switching:
        return "switching";
    case UpdatePhase::WritingImageB:
        return "writing-image-b";
    case UpdatePhase::WritingImageA:
        return "writing-image-a";
    case UpdatePhase::Installing:
        return "installing";
    case UpdatePhase::Restarting:
        return "restarting";
    case UpdatePhase::Searching:
        return "searching";
    case UpdatePhase::Verifying:
        return "verifying";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

const char* outcomeName(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::NotStarted:
        return "not-started";
    case UpdateOutcome::Verified:
        return "verified";
    case UpdateOutcome::SwitchFailed:
        return "switch-failed";
    case UpdateOutcome::NotReady:
        return "not-ready";
    case UpdateOutcome::WriteFailed:
        return "write-failed";
    case UpdateOutcome::NotBack:
        return "not-back";
    case UpdateOutcome::NotVerified:
        return "not-verified";
    case UpdateOutcome::Stopped:
        return "stopped";
    case UpdateOutcome::UnitBusy:
        return "unit-busy";
    case UpdateOutcome::UpToDate:
        return "up-to-date";
    }
    return "?";
}

int32_t outcomeNumber(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::NotReady:
        return -1;
    case UpdateOutcome::WriteFailed:
        return -2;
    case UpdateOutcome::Verified:
    case UpdateOutcome::NotBack:
    case UpdateOutcome::NotVerified:
    case UpdateOutcome::Stopped:
        return 1;
    // NotStarted, SwitchFailed, UnitBusy and UpToDate get 0 because nothing was written.
    default:
        return 0;
    }
}

int32_t errorNumber(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::NotBack:
        return 3;
    case UpdateOutcome::NotVerified:
        return 4;
    case UpdateOutcome::Stopped:
        return 5;
    default:
        // Verified gets 1 from outcomeNumber and becomes 0 here, meaning no failure. NotReady
        // stays -1 and WriteFailed stays -2.
        return outcomeNumber(outcome) == 1 ? 0 : outcomeNumber(outcome);
    }
}

VerifyFinding verifyUnit(const UnitReading& before, const UnitReading& after) {
    // None here does not mean verified: the workflow reports Verified only when after.found is
    // also true.
    if (!after.found) return VerifyFinding::None;
    // A unit that reports no serial number cannot be told from another one: what answered is not
    // verified as the one we wrote.
    if (after.serial.empty()) return VerifyFinding::Unidentified;
    if (after.serial != before.serial) return VerifyFinding::OtherUnit;
    // Two units may report one serial number: the one written is the one on its port.
    if (!before.port.empty() && !after.port.empty() && after.port != before.port)
        return VerifyFinding::OtherUnit;
    if (after.updateMode) return VerifyFinding::StillUpdateMode;
    // An unread secondary revision fails even when the main revision matches.
    if (after.revision != FirmwareImages::kCarriedRevision || !after.secondaryRead ||
        after.secondary != FirmwareImages::kCarriedSecondaryRevision)
        return VerifyFinding::OtherRevision;
    return VerifyFinding::None;
}
