#pragma once
// The update workflow on the command line: the same operations the window uses, with a report, a
// question (unless told --yes), a progress bar and a verification of the result.
#include "app/CommandLine.h"

#include <cstdio>
#include <functional>
#include <memory>

class UsbSession;
class UpdateWorkflow;
class UpdateHistory;

struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    bool interactive = false; // a terminal that can answer the question
    bool terminalErr = false; // standard error is a terminal: the bar redraws in place
    // A signal asked the program to end: units not yet started are left alone (null: never asked).
    std::function<bool()> endRequested;
};

// kExitSome: several units, and some of them ended well while others did not.
enum CliExit : int { kExitOk = 0, kExitNotUpdated = 1, kExitBadUsage = 2, kExitNoUnit = 3, kExitSome = 4 };

// A workflow of its own for each unit, with the history that records it.
struct CliWorkflow {
    std::shared_ptr<UpdateWorkflow> workflow;
    std::shared_ptr<UpdateHistory> history;
};
using CliWorkflowFactory = std::function<CliWorkflow()>;

// The whole --cli run on the workflow. The waits are the hardware layer's timing (scaled for a simulated
// unit).
// A failure names the log of the update (from the history, when one keeps it) to send to support.
int runCli(const CommandLine& cl, UsbSession& session, UpdateWorkflow& workflow, const CliStreams& streams,
           const UpdateHistory* history = nullptr);
// --list.
int listUnits(const CommandLine& cl, UsbSession& session, const CliStreams& streams);
// --cli with --all, or with several --serial or --port: every chosen unit that needs it is updated at once,
// one workflow and worker per unit (at most --jobs writing), one line per unit while they run, then a
// table (and JSON lines with --json, in the order the units finish).
int runSeveral(const CommandLine& cl, UsbSession& session, const CliWorkflowFactory& makeWorkflow,
               const CliStreams& streams);
