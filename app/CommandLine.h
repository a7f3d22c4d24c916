#pragma once
#include <string>
#include <vector>

// What the command line asks for.
struct CommandLine {
    enum class Action { RunWindow, ShowVersion, ShowHelp, BadUsage };
    Action action = Action::RunWindow;
    std::string error; // for BadUsage

    static CommandLine parse(const std::vector<std::string>& args);
};

// The text of --help.
std::string usageText();
