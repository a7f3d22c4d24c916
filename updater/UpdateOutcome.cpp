#include "updater/UpdateOutcome.h"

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
    return "?";
}

const char* outcomeName(UpdateOutcome outcome) {
    switch (outcome) {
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
    default:
        return 0;
    }
}
