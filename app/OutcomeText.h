#pragma once
// What the program says of an update's outcome in words, on the command line and wherever the result must
// reach a user without the window (standard error, the system log).
#include "updater/UpdateOutcome.h"

#include <string>

// One sentence, or two for a failure (what happened, what to do), in the user's language (in English inside
// a GP::EnglishScope, for the system log).
std::string outcomeText(const UpdateReport& report);
// What went wrong, in one short sentence for the window (the line under its failure message, which says
// what to do), in the user's language; empty for a success or a unit found up to date.
std::string whatWentWrong(const UpdateReport& report);
// That the run went on without the unit's lock, and why; empty when it had the lock.
std::string unlockedText(const UpdateReport& report);
// "SN0001 is being updated by another program": a unit another process holds (no full stop).
std::string busyText(const std::string& unit);
