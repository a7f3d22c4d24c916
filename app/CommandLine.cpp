#include "app/CommandLine.h"

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const std::string& arg : args) {
        if (arg == "--version") {
            cl.action = Action::ShowVersion;
        } else if (arg == "--help" || arg == "-h") {
            cl.action = Action::ShowHelp;
        } else {
            cl.action = Action::BadUsage;
            cl.error = "unknown option: " + arg;
            return cl;
        }
    }
    return cl;
}

std::string usageText() {
    return "Usage: taliska-updater [OPTION]\n"
           "Brings the firmware of a Taliska+ up to date.\n"
           "\n"
           "Options:\n"
           "  --version  print the version and exit\n"
           "  --help     print this help and exit\n";
}
