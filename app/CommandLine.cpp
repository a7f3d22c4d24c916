#include "app/CommandLine.h"

#include "app/SimulationScenario.h"

#include <cstdlib>

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool cli = false, list = false, version = false, help = false, history = false;
    const auto bad = [&](std::string why) {
        CommandLine b;
        b.action = Action::BadUsage;
        b.error = std::move(why);
        return b;
    };
    bool checkSkin = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--check-skin") {
            if (i + 1 >= args.size()) return bad("--check-skin needs a folder");
            checkSkin = true;
            cl.skinFolder = args[++i];
        } else if (arg == "--skin") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return bad("--skin needs a folder");
            cl.skin = args[++i];
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--cli") {
            cli = true;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--history") {
            history = true;
        } else if (arg == "--yes" || arg == "-y") {
            cl.yes = true;
        } else if (arg == "--serial") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return bad("--serial needs a serial number");
            cl.serials.push_back(args[++i]);
        } else if (arg == "--port") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return bad("--port needs a bus and port path");
            cl.ports.push_back(args[++i]);
        } else if (arg == "--all") {
            cl.all = true;
        } else if (arg == "--jobs") {
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n == 0 || n > 64)
                return bad("--jobs needs a number from 1 to 64");
            cl.jobs = unsigned(n);
        } else if (arg == "--json") {
            cl.json = true;
        } else if (arg == "--simulate" || arg.rfind("--simulate=", 0) == 0) {
            cl.simulate = true;
            cl.scenario = arg.size() > 11 ? arg.substr(11) : std::string(SimulationScenario::kDefault);
            if (!SimulationScenario::find(cl.scenario))
                return bad("unknown scenario: " + cl.scenario + " (one of: " + SimulationScenario::names() +
                           ")");
        } else {
            return bad("unknown option: " + arg);
        }
    }
    if (help) {
        cl.action = Action::ShowHelp;
    } else if (version) {
        cl.action = Action::ShowVersion;
    } else if (checkSkin) {
        if (cli || list || history || cl.yes || cl.json || cl.simulate || cl.chooses() || cl.all || cl.jobs)
            return bad("--check-skin goes alone");
        cl.action = Action::CheckSkin;
    } else if (history) {
        if (cli || list || cl.yes || cl.simulate || cl.chooses() || cl.all || cl.jobs)
            return bad("--history goes alone or with --json");
        cl.action = Action::ShowHistory;
    } else if (list) {
        cl.action = Action::ListUnits;
        if (cl.yes) return bad("--yes goes with --cli, not with --list");
        if (cl.all || cl.jobs) return bad("--all and --jobs go with --cli");
    } else if (cli) {
        cl.action = Action::RunCli;
        if (cl.jobs && !cl.severalUnits()) return bad("--jobs goes with --all or several --serial or --port");
        if (cl.all && cl.chooses()) return bad("--all takes every unit: give it without --serial and --port");
    } else if (cl.yes || cl.json || cl.all || cl.jobs) {
        return bad("--yes, --json, --all and --jobs go with --cli (--json also with --list and --history)");
    } else if (cl.serials.size() > 1 || cl.ports.size() > 1) {
        return bad("the window works on one unit: give it one --serial or --port");
    }
    if (!cl.skin.empty() && cl.action != Action::RunWindow) return bad("--skin goes with the window");
    return cl;
}

std::string usageText() {
    return "Usage: taliska-updater [OPTION]...\n"
           "Brings the firmware of a Taliska+ up to date.\n"
           "\n"
           "Without options the updater window opens.\n"
           "\n"
           "  --cli               update from the command line, without a window\n"
           "  --yes, -y           with --cli: update without asking\n"
           "  --json              with --cli: print the result as one JSON object (one line per unit\n"
           "                      with several); with --list: one JSON array\n"
           "  --list              list the units that are connected\n"
           "  --history           list the updates made so far, newest first (with --json: JSON lines)\n"
           "  --serial SN         only the unit with this serial number (with --cli or --list more than\n"
           "                      once: each of these units)\n"
           "  --port PATH         only the unit on this bus and port path, as --list shows it (\"1-2.1\");\n"
           "                      more than once with --cli or --list\n"
           "  --all               with --cli: update every connected unit that needs it, all at once\n"
           "  --jobs N            with --cli and several units: write at most N units at once\n"
           "  --simulate[=NAME]   use a simulated unit instead of USB; NAME is one of\n"
           "                      " +
           SimulationScenario::names() +
           "\n"
           "  --skin DIR          the window takes its look from this skin folder\n"
           "  --check-skin DIR    check a skin folder: its stylesheet, pictures and fonts\n"
           "  --version           print the version and exit\n"
           "  --help, -h          print this help and exit\n"
           "\n"
           "Exit codes of --cli: 0 up to date, or updated and verified (every unit, with several); 1 update\n"
           "not done, failed or not verified (every unit, with several); 2 bad usage; 3 no unit found;\n"
           "4 several units, some updated or up to date and some not.\n"
           "\n"
           "Every update that writes to a unit is recorded in $XDG_STATE_HOME/taliska-updater/history.jsonl\n"
           "(else ~/.local/state/taliska-updater/), with a log of each beside it for technical support.\n";
}
