/*
 * Turns the program's arguments into a CommandLine in two passes. The first reads each option in
 * turn, collecting flags, values and repeated --serial and --port choices, and stops with BadUsage
 * at the first unknown option or missing value. The second picks the one action by precedence
 * (help, version, check-skin, history, list, cli, else the window) and refuses options that this
 * action does not take. usageText builds the --help text: option names in one column, their
 * translated descriptions wrapped beside them.
 */
#include "app/CommandLine.h"

#include "app/CliUnits.h"
#include "app/SimulationScenario.h"
#include "gp/src/common/Translation.h"
#include "ui/TextFormat.h"

#include <algorithm>
#include <cstdlib>

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool cli = false, list = false, version = false, help = false, history = false;
    // The reasons are for a person at the terminal, in the user's language; option names stay as they are.
    const auto bad = [&](std::string why) {
        // A fresh object, so a BadUsage result carries only its reason and none of the options
        // read before the error.
        CommandLine b;
        b.action = Action::BadUsage;
        b.error = std::move(why);
        return b;
    };
    bool checkSkin = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--check-skin") {
            // The next argument is taken as the folder whatever it holds, even one that starts
            // with "--".
            if (i + 1 >= args.size()) return bad(GP::tr("--check-skin needs a folder"));
            checkSkin = true;
            cl.skinFolder = args[++i];
        } else if (arg == "--skin") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return bad(GP::tr("--skin needs a folder"));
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
            if (i + 1 >= args.size() || args[i + 1].empty())
                return bad(GP::tr("--serial needs a serial number"));
            // Each repeated --serial adds one more unit to choose; --port below works the same
            // way.
            cl.serials.push_back(args[++i]);
        } else if (arg == "--port") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return bad(GP::tr("--port needs a bus and port path"));
            cl.ports.push_back(args[++i]);
        } else if (arg == "--all") {
            cl.all = true;
        } else if (arg == "--jobs") {
            // When --jobs is the last argument the value is empty and nothing is consumed, so the
            // check below refuses it. "8" gives 8; "8x" leaves end on 'x' and is refused; "0" and
            // "65" fail the range.
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n == 0 || n > 64)
                return bad(GP::tr("--jobs needs a number from 1 to 64"));
            cl.jobs = unsigned(n);
        } else if (arg == "--json") {
            cl.json = true;
        } else if (arg == "--simulate" || arg.rfind("--simulate=", 0) == 0) {
            cl.simulate = true;
            // "--simulate" has 10 characters, so it gets the default scenario, and so does
            // "--simulate=" with nothing after it (11 characters, not more). "--simulate=NAME"
            // gives substr(11) == "NAME", which must be a known scenario.
            cl.scenario = arg.size() > 11 ? arg.substr(11) : std::string(SimulationScenario::kDefault);
            if (!SimulationScenario::find(cl.scenario))
                // TRANSLATORS: %1% is the scenario's name as given, %2% the names there are.
                return bad(format(GP::tr("unknown scenario: %1% (one of: %2%)"), cl.scenario,
                                  SimulationScenario::names()));
        } else {
            // TRANSLATORS: %1% is the option as given.
            return bad(format(GP::tr("unknown option: %1%"), arg));
        }
    }
    // Help, then version, win over every other option, so "--help --cli --list" shows the help.
    // Only errors from the first pass come before them.
    if (help) {
        cl.action = Action::ShowHelp;
    } else if (version) {
        cl.action = Action::ShowVersion;
    } else if (checkSkin) {
        // Nothing else may come with --check-skin; a --skin beside it is refused further down,
        // because the action is not the window.
        if (cli || list || history || cl.yes || cl.json || cl.simulate || cl.chooses() || cl.all || cl.jobs)
            return bad(GP::tr("--check-skin goes alone"));
        cl.action = Action::CheckSkin;
    } else if (history) {
        // --json and --check-skin are the only options not listed here. --check-skin was handled
        // above, so --history takes --json alone.
        if (cli || list || cl.yes || cl.simulate || cl.chooses() || cl.all || cl.jobs)
            return bad(GP::tr("--history goes alone or with --json"));
        cl.action = Action::ShowHistory;
    } else if (list) {
        cl.action = Action::ListUnits;
        // --list still takes --serial, --port and --json.
        if (cl.yes) return bad(GP::tr("--yes goes with --cli, not with --list"));
        if (cl.all || cl.jobs) return bad(GP::tr("--all and --jobs go with --cli"));
    } else if (cli) {
        cl.action = Action::RunCli;
        // cl.jobs is nonzero only when --jobs was given, because the parse refuses 0. "--cli
        // --serial A --jobs 2" is refused; "--cli --serial A --serial B --jobs 2" passes.
        if (cl.jobs && !cl.severalUnits())
            return bad(GP::tr("--jobs goes with --all or several --serial or --port"));
        if (cl.all && cl.chooses())
            return bad(GP::tr("--all takes every unit: give it without --serial and --port"));
    } else if (cl.yes || cl.json || cl.all || cl.jobs) {
        return bad(
            GP::tr("--yes, --json, --all and --jobs go with --cli (--json also with --list and --history)"));
    } else if (cl.serials.size() > 1 || cl.ports.size() > 1) {
        return bad(GP::tr("the window works on one unit: give it one --serial or --port"));
    }
    // This check also applies after help and version, so "--help --skin DIR" is BadUsage too.
    if (!cl.skin.empty() && cl.action != Action::RunWindow) return bad(GP::tr("--skin goes with the window"));
    return cl;
}

std::string usageText() {
    // The options' names in one column, their descriptions wrapped beside it in whatever length the
    // user's language gives them.
    constexpr int kColumn = 22, kWidth = 100;
    struct Option {
        const char* name;
        std::string text;
    };
    const Option options[] = {
        {"--cli", GP::tr("update from the command line, without a window")},
        {"--yes, -y", GP::tr("with --cli: update without asking")},
        {"--json", GP::tr("with --cli: print the result as one JSON object (one line per unit with several); "
                          "with --list: one JSON array")},
        {"--list", GP::tr("list the units that are connected")},
        {"--history", GP::tr("list the updates made so far, newest first (with --json: JSON lines)")},
        {"--serial SN", GP::tr("only the unit with this serial number (with --cli or --list more than once: "
                               "each of these units)")},
        {"--port PATH",
         GP::tr("only the unit on this bus and port path, as --list shows it (\"1-2.1\"); more "
                "than once with --cli or --list")},
        {"--all", GP::tr("with --cli: update every connected unit that needs it, all at once")},
        {"--jobs N", GP::tr("with --cli and several units: write at most N units at once")},
        // TRANSLATORS: %1% is the list of the scenarios' names.
        {"--simulate[=NAME]", format(GP::tr("use a simulated unit instead of USB; NAME is one of %1%"),
                                     SimulationScenario::names())},
        {"--skin DIR", GP::tr("the window takes its look from this skin folder")},
        {"--check-skin DIR", GP::tr("check a skin folder: its stylesheet, pictures and fonts")},
        {"--version", GP::tr("print the version and exit")},
        {"--help, -h", GP::tr("print this help and exit")},
    };
    std::string text = GP::tr("Usage: taliska-updater [OPTION]...");
    text += "\n";
    text += GP::tr("Brings the firmware of a Taliska+ up to date.");
    text += "\n\n";
    text += GP::tr("Without options the updater window opens.");
    text += "\n\n";
    for (const Option& o : options) {
        std::string line = "  " + std::string(o.name);
        // Pads the name to column 22, with at least one space. "  --simulate[=NAME]" is 19 bytes
        // and gets 3 spaces. Byte size serves because the names are ASCII.
        line.append(size_t(std::max<int>(1, kColumn - int(line.size()))), ' ');
        // Descriptions get the 78 columns left of 100. Their continuation lines are indented 22,
        // so they stay under the first line.
        text += line + wrapped(o.text, kWidth - kColumn, kColumn) + "\n";
    }
    text += "\n";
    // The closing paragraphs are wrapped at the full width with no indent.
    text += wrapped(
        GP::tr("Exit codes of --cli: 0 up to date, or updated and verified (every unit, with "
               "several); 1 update not done, failed or not verified (every unit, with several); 2 bad "
               "usage; 3 no unit found; 4 several units, some updated or up to date and some not."),
        kWidth, 0);
    text += "\n\n";
    text += wrapped(
        GP::tr("Every update that writes to a unit is recorded in "
               "$XDG_STATE_HOME/taliska-updater/history.jsonl (else "
               "~/.local/state/taliska-updater/), with a log of each beside it for technical support."),
        kWidth, 0);
    text += "\n";
    return text;
}
