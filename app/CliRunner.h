#pragma once
// The update workflow on the command line: the same operations the window uses, with a report, a
// question (unless told --yes), a progress bar and a verification of the result.
#include "app/CommandLine.h"

#include <cstdio>

class UsbSession;

struct CliStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    bool interactive = false; // a terminal that can answer the question
    bool terminalErr = false; // standard error is a terminal: the bar redraws in place
};

enum CliExit : int { kExitOk = 0, kExitNotUpdated = 1, kExitBadUsage = 2, kExitNoUnit = 3 };

// The whole --cli run. How long to wait for a unit that is slow to come back after the write is the
// designed 5 s, times the session's time scale.
int runCli(const CommandLine& cl, UsbSession& session, const CliStreams& streams, double timeScale = 1.0);
// --list.
int listUnits(const CommandLine& cl, UsbSession& session, const CliStreams& streams);
