#pragma once
// The update workflow on the command line: the same operations the window uses, with a report, a
// question (unless told --yes), a progress bar and a verification of the result.
#include "app/CommandLine.h"

#include <cstdio>

class UsbSession;
class UpdateWorkflow;
class UpdateHistory;

struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    bool interactive = false; // a terminal that can answer the question
    bool terminalErr = false; // standard error is a terminal: the bar redraws in place
};

enum CliExit : int { kExitOk = 0, kExitNotUpdated = 1, kExitBadUsage = 2, kExitNoUnit = 3 };

// The whole --cli run on the workflow. The waits are the hardware layer's timing (scaled for a simulated
// unit).
// A failure names the log of the update (from the history, when one keeps it) to send to support.
int runCli(const CommandLine& cl, UsbSession& session, UpdateWorkflow& workflow, const CliStreams& streams,
           const UpdateHistory* history = nullptr);
// --list.
int listUnits(const CommandLine& cl, UsbSession& session, const CliStreams& streams);
