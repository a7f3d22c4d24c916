#pragma once
#include <string>
#include <vector>

// What the command line asks for.
struct CommandLine {
    enum class Action {
        RunWindow,
        RunCli,
        ListUnits,
        ShowHistory,
        CheckSkin,
        ShowVersion,
        ShowHelp,
        BadUsage
    };
    Action action = Action::RunWindow;
    bool yes = false;       // --yes: update without asking
    bool json = false;      // --json: one JSON object on standard output
    bool simulate = false;  // --simulate[=SCENARIO]
    std::string scenario;   // the scenario's name ("outdated" when none is given)
    std::string skinFolder; // --check-skin DIR
    std::string serial;     // --serial SN: the one unit --cli or --list works on
    std::string error;      // for BadUsage

    static CommandLine parse(const std::vector<std::string>& args);
};

// The text of --help.
std::string usageText();
