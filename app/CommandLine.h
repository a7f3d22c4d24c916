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
    bool yes = false;                 // --yes: update without asking
    bool json = false;                // --json: one JSON object on standard output
    bool simulate = false;            // --simulate[=SCENARIO]
    std::string scenario;             // the scenario's name ("outdated" when none is given)
    std::string skinFolder;           // --check-skin DIR
    std::string skin;                 // --skin DIR
    std::vector<std::string> serials; // --serial SN (may be given more than once): the units to work on
    std::vector<std::string> ports;   // --port PATH (bus and port path, as --list shows it), likewise
    bool all = false;                 // --all: every connected unit that needs an update, at once
    unsigned jobs = 0;                // --jobs N: at most N units written at once (0: all)
    std::string error;                // for BadUsage

    // One unit chosen by --serial and/or --port (or none): the single-unit path.
    bool severalUnits() const { return all || serials.size() > 1 || ports.size() > 1; }
    bool chooses() const { return !serials.empty() || !ports.empty(); }

    static CommandLine parse(const std::vector<std::string>& args);
};

// The text of --help.
std::string usageText();
