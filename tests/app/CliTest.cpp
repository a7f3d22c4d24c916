// The command line on simulated units: in process for the question, and the real program for the exit
// codes and the JSON of every scenario.
#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/SimulationScenario.h"
#include "app/UsbSession.h"
#include "hwl2/Timing.h"
#include "tests/app/CliScenarioCases.h"
#include "updater/UpdateWorkflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Captured {
    int code;
    std::string out, err;
};

// Runs one command-line run on a scenario's simulated bus (its time shortened), with standard output and
// error captured and the given text on standard input.
Captured runOnScenario(const std::string& scenarioName, const std::string& answer,
                       const std::function<void(CliStreams&)>& setUp,
                       const std::function<int(UsbSession&, const CliStreams&)>& run,
                       const std::function<void(SimulationScenario&)>& shape = nullptr) {
    auto scenario = *SimulationScenario::find(scenarioName);
    if (shape) shape(scenario);
    scenario.scaleTime(0.0);
    const HWL2::Timing saved = HWL2::timing();
    HWL2::setTiming(saved.scaled(0.001));
    auto session = UsbSession::openSimulated(scenario);
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    CliStreams s;
    s.out = open_memstream(&outText, &outSize);
    s.err = open_memstream(&errText, &errSize);
    std::string input = answer;
    s.in = fmemopen(input.data(), input.size() + 1, "r");
    if (setUp) setUp(s);
    Captured c;
    c.code = run(*session, s);
    std::fclose(s.out);
    std::fclose(s.err);
    std::fclose(s.in);
    c.out = outText;
    c.err = errText;
    std::free(outText);
    std::free(errText);
    HWL2::setTiming(saved);
    return c;
}

// runCli with the given answer on standard input.
Captured runInProcess(const std::string& scenarioName, CommandLine cl, const std::string& answer,
                      bool interactive) {
    return runOnScenario(
        scenarioName, answer, [interactive](CliStreams& s) { s.interactive = interactive; },
        [&cl](UsbSession& session, const CliStreams& s) {
            UpdateWorkflow workflow;
            return runCli(cl, session, workflow, s);
        });
}

// runSeveral; endRequested stands for the signal thread.
Captured runSeveralInProcess(const std::string& scenarioName, const std::vector<std::string>& args,
                             std::function<bool()> endRequested = nullptr) {
    return runOnScenario(
        scenarioName, "", [&endRequested](CliStreams& s) { s.endRequested = std::move(endRequested); },
        [&args](UsbSession& session, const CliStreams& s) {
            return runSeveral(
                CommandLine::parse(args), session,
                [] {
                    return CliWorkflow{std::make_shared<UpdateWorkflow>(), nullptr};
                },
                s);
        });
}

// The program's update history goes to a folder of the test's own, never to the user's.
const std::string& stateFolder() {
    static const std::string folder = "/tmp/taliska-cli-state-" + std::to_string(getpid());
    return folder;
}

// Runs the program; standard error goes to errFile (and into err) when one is given, else nowhere.
Captured runProgram(const std::string& args, const std::string& errFile = {}) {
    const std::string command = "XDG_STATE_HOME=" + stateFolder() + " TALISKA_SIMULATION_TIME_SCALE=0.01 " +
                                std::string(TALISKA_PROGRAM) + " " + args + " 2>" +
                                (errFile.empty() ? std::string("/dev/null") : errFile);
    Captured c{-1, "", ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return c;
    std::array<char, 512> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        c.out.append(buf.data(), n);
    const int status = pclose(pipe);
    c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!errFile.empty()) {
        std::ifstream in(errFile);
        c.err.assign(std::istreambuf_iterator<char>(in), {});
    }
    return c;
}

} // namespace

TEST(Cli, AsksBeforeWritingAndTakesNoForAnAnswer) {
    CommandLine cl = CommandLine::parse({"--cli", "--json"});
    const Captured no = runInProcess("outdated", cl, "n\n", true);
    EXPECT_EQ(no.code, kExitNotUpdated);
    EXPECT_NE(no.err.find("Update the unit now? [y/N]"), std::string::npos);
    EXPECT_NE(no.out.find("\"state\": \"update-available\""), std::string::npos) << no.out;

    const Captured yes = runInProcess("outdated", cl, "y\n", true);
    EXPECT_EQ(yes.code, kExitOk) << yes.err;
    EXPECT_NE(yes.out.find("\"state\": \"updated\""), std::string::npos) << yes.out;

    const Captured script = runInProcess("outdated", cl, "y\n", false);
    EXPECT_EQ(script.code, kExitNotUpdated) << "not a terminal: nobody is asked, nothing is written";
    EXPECT_EQ(script.err.find("[y/N]"), std::string::npos);
}

TEST(Cli, EveryScenarioEndsAsItShould) {
    for (const CliScenarioCase& c : kCliScenarioCases) {
        const Captured r = runProgram(std::string("--cli --yes --json --simulate=") + c.scenario);
        EXPECT_EQ(r.code, c.code) << c.scenario;
        // The log's name holds the time: any path of the history's folder stands for it.
        const std::string out = std::regex_replace(
            r.out, std::regex(R"("log": "[^"]*taliska-updater/[^"]+\.log")"), R"("log": "PATH")");
        EXPECT_EQ(out, std::string(c.json) + "\n") << c.scenario;
    }
}

TEST(Cli, ListsUnitsAndRejectsBadUsage) {
    const Captured list = runProgram("--list --simulate=busy");
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "MODE        IDS        FIRMWARE  SERIAL        PORT       BUS AND DEVICE\n"
                        "application 2e6a:1820  0.1.8     SN0001        1-1        Bus 001 Device 002\n");
    const Captured json = runProgram("--list --json --simulate=absent");
    EXPECT_EQ(json.code, 3);
    EXPECT_EQ(json.out, "[]\n");
    EXPECT_EQ(runProgram("--cli --simulate=sideways").code, 2);
    EXPECT_EQ(runProgram("--frobnicate").code, 2);
}

// The result on standard output, progress and diagnostics on standard error; a usage error is one line
// and a pointer to --help.
TEST(Cli, WhatGoesToStandardOutputAndWhatToStandardError) {
    const struct {
        const char* args;
        int code;
        const char* out;      // all of standard output
        const char* errHas;   // in standard error
        const char* errLacks; // not in standard error
    } cases[] = {
        {"--cli --yes --simulate", 0, "The unit was updated to 0.1.9 and verified.\n", "Writing the firmware",
         "verified."},
        {"--cli --simulate=current", 0, "The unit is up to date.\n", "installed firmware: 0.1.9",
         "up to date."},
        {"--cli --yes --simulate=no-return", 1,
         "The unit did not come back after the update, so it could not be verified.\n",
         "Waiting for the unit to restart", "did not come back"},
        // A failed write is said as one as the unit restarts: no wait for a good end before the failure.
        {"--cli --yes --simulate=write-fails", 1,
         "The unit did not take the firmware. The update failed (error -2). Switch the unit off and on, and "
         "run "
         "the updater again.\n",
         "The write failed; the unit restarts...", "Waiting for the unit to restart"},
        {"--frobnicate", 2, "",
         "taliska-updater: unknown option: --frobnicate\nTry 'taliska-updater --help'.\n",
         "--simulate[=NAME]"},
        {"--check-skin /nonexistent", 1, "", "taliska-updater: /nonexistent", "\n\n"},
    };
    for (const auto& c : cases) {
        const std::string errFile = stateFolder() + "-stderr.txt";
        const Captured r = runProgram(c.args, errFile);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.args << ":\n" << r.err;
        EXPECT_EQ(r.err.find(c.errLacks), std::string::npos) << c.args << ":\n" << r.err;
        std::filesystem::remove(errFile);
    }
}

// Several units on one desk: --serial chooses one for --cli and --list; without it --cli says which it takes.
TEST(Cli, SerialNumberChoosesTheUnit) {
    const Captured both = runProgram("--list --json --simulate=two-units");
    EXPECT_NE(both.out.find("\"serial\": \"SN0001\", \"port\": \"1-1\", \"bus\": 1, \"device\": 2"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("\"serial\": \"SN0002\""), std::string::npos) << both.out;
    const struct {
        const char* args;
        int code;
        const char* contains;
    } cases[] = {
        {"--list --serial SN0002 --simulate=two-units", 0, "SN0002"},
        {"--list --serial SN0009 --simulate=two-units", 3, ""},
        {"--cli --yes --json --serial SN0001 --simulate=two-units", 0,
         "\"state\": \"updated\", \"serial\": \"SN0001\""},
        {"--cli --yes --json --serial SN0009 --simulate=two-units", 3, "\"state\": \"no-device\""},
        {"--cli --yes --json --port 1-2 --simulate=two-units", 0,
         "\"state\": \"updated\", \"serial\": \"SN0002\""},
        {"--list --port 1-2 --simulate=two-units", 0, "SN0002        1-2"},
        {"--cli --yes --json --port 1-9 --simulate=two-units", 3, "\"state\": \"no-device\""},
    };
    for (const auto& c : cases) {
        const Captured r = runProgram(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.out.find(c.contains), std::string::npos) << c.args << ": " << r.out;
        if (std::string(c.args).rfind("--list --serial SN0002", 0) == 0) {
            EXPECT_EQ(r.out.find("SN0001"), std::string::npos) << r.out;
        }
    }
    const std::string command = "XDG_STATE_HOME=" + stateFolder() + " TALISKA_SIMULATION_TIME_SCALE=0.01 " +
                                std::string(TALISKA_PROGRAM) +
                                " --cli --yes --simulate=two-units 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string err;
    std::array<char, 512> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        err.append(buf.data(), n);
    pclose(pipe);
    EXPECT_NE(
        err.find("2 units are connected; this run takes SN0001 on port 1-1. Choose one with --serial or "
                 "--port, or update them all with --all."),
        std::string::npos)
        << err;
}

// --all on a desk of four: each unit ends as it really did, one JSON line per unit, and the exit code says
// that some but not all ended well.
TEST(Cli, AllUnitsAtOnceEachEndsAsItDid) {
    const Captured r = runProgram("--cli --all --yes --json --simulate=lab");
    EXPECT_EQ(r.code, kExitSome) << r.out;
    const struct {
        const char* serial;
        const char* line;
    } expected[] = {
        {"SN0001",
         R"({"state": "updated", "serial": "SN0001", "port": "1-1", "installed": "0.1.9", "carried": "0.1.9", "result": 1})"},
        {"SN0002",
         R"({"state": "up-to-date", "serial": "SN0002", "port": "1-2", "installed": "0.1.9", "carried": "0.1.9", "result": null})"},
        {"SN0003",
         R"({"state": "updated", "serial": "SN0003", "port": "1-3", "installed": "0.1.9", "carried": "0.1.9", "result": 1})"},
        {"SN0004",
         R"({"state": "failed", "serial": "SN0004", "port": "1-4", "installed": "0.1.8", "carried": "0.1.9", "result": -2})"},
    };
    size_t lines = 0;
    for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 4u) << r.out;
    for (const auto& e : expected)
        EXPECT_NE(r.out.find(std::string(e.line) + "\n"), std::string::npos) << e.serial << ":\n" << r.out;
    // The unit that was current is told first: it needed nothing; the slow one comes after the quick one.
    EXPECT_EQ(r.out.rfind("{\"state\": \"up-to-date\", \"serial\": \"SN0002\"", 0), 0u) << r.out;
    EXPECT_LT(r.out.find("\"SN0001\""), r.out.find("\"SN0003\"")) << r.out;

    const Captured table = runProgram("--cli --serial SN0002 --serial SN0004 --yes --simulate=lab");
    EXPECT_EQ(table.code, kExitSome);
    EXPECT_NE(table.out.find("SERIAL"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("SN0002       1-2      0.1.9    -> 0.1.9    up to date"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("SN0004       1-4      0.1.8    -> -        failed: write-failed"),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find("SN0001"), std::string::npos) << table.out;
}

// The real program keeps its history in $XDG_STATE_HOME and shows it with --history.
TEST(Cli, HistoryOfTheProgramsUpdates) {
    std::filesystem::remove_all(stateFolder());
    const Captured none = runProgram("--history --json");
    EXPECT_EQ(none.code, 0) << "no record is no failure";
    EXPECT_EQ(none.out, "");
    ASSERT_EQ(runProgram("--cli --yes --simulate").code, 0);
    ASSERT_EQ(runProgram("--cli --yes --simulate=write-fails").code, 1);
    const Captured json = runProgram("--history --json");
    EXPECT_EQ(json.code, 0);
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
    EXPECT_LT(json.out.find("\"outcome\": \"write-failed\""), json.out.find("\"outcome\": \"verified\""))
        << "newest first";
    EXPECT_NE(json.out.find("\"ranFrom\": \"command line\", \"simulated\": true"), std::string::npos)
        << "a simulated update says so: " << json.out;
    // A header, then the rows, newest first, each within 100 columns.
    const Captured table = runProgram("--history");
    EXPECT_EQ(table.out.rfind("Started (UTC)     Unit    Firmware        Phase    Outcome\n", 0), 0u)
        << table.out;
    EXPECT_NE(table.out.find("SN0001  0.1.8 -> 0.1.9  writing  write failed (simulated)\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("SN0001  0.1.8 -> 0.1.9  -        updated and verified (simulated)\n"),
              std::string::npos)
        << table.out;
    for (size_t at = 0, end; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(displayWidth(std::string_view(table.out).substr(at, end - at)), 100) << table.out;
    EXPECT_EQ(runProgram("--history --cli").code, 2);
    std::filesystem::remove_all(stateFolder());
}

// A unit's serial number reaches the terminal escaped in every text output: ESC, CR, BEL and a C1 control
// cannot move the cursor, rewrite earlier lines or retitle the terminal.
TEST(Cli, WhatAUnitReportsReachesTheTerminalEscaped) {
    const std::string hostile = "SN\x1b]0;owned\x07\r\xc2\x9b";
    const auto withHostileSerial = [&hostile](SimulationScenario& s) { s.unit.serialNumber = hostile; };
    const struct {
        const char* what;
        std::function<int(UsbSession&, const CliStreams&)> run;
    } cases[] = {
        {"--cli",
         [](UsbSession& session, const CliStreams& s) {
             UpdateWorkflow workflow;
             return runCli(CommandLine::parse({"--cli", "--yes"}), session, workflow, s);
         }},
        {"--list", [](UsbSession& session,
                      const CliStreams& s) { return listUnits(CommandLine::parse({"--list"}), session, s); }},
        {"--all",
         [](UsbSession& session, const CliStreams& s) {
             return runSeveral(
                 CommandLine::parse({"--cli", "--all", "--yes"}), session,
                 [] {
                     return CliWorkflow{std::make_shared<UpdateWorkflow>(), nullptr};
                 },
                 s);
         }},
    };
    for (const auto& c : cases) {
        const Captured r = runOnScenario("outdated", "", nullptr, c.run, withHostileSerial);
        EXPECT_EQ(r.code, kExitOk) << c.what << ": " << r.out << r.err;
        const std::string all = r.out + r.err;
        EXPECT_NE(all.find("SN\\x1b]0;owned\\x07\\x0d"), std::string::npos) << c.what << ": " << all;
        EXPECT_NE(all.find("\\x9b"), std::string::npos) << c.what << ": " << all;
        for (const std::string raw : {"\x1b", "\r", "\x07", "\xc2\x9b"})
            EXPECT_EQ(all.find(raw), std::string::npos) << c.what << " sent a raw control: " << all;
    }
}

// A unit whose descriptors cannot be read (here it does not answer them) is accounted for: a row of its own
// in --list and --all, and an exit code that does not say every unit was updated.
TEST(Cli, AUnitThatCannotBeReadHasARowOfItsOwn) {
    const auto secondIsSilent = [](SimulationScenario& s) {
        s.units = 2;
        s.eachUnit = [](int n, Platform::SimulatedUnit::Options& o) {
            if (n == 2) o.faults.hangRequest = 6; // GET_DESCRIPTOR
        };
    };
    // Every case ends kExitSome: the first unit is listed or updated, the second is not.
    const struct {
        std::vector<std::string> args;
        const char* row; // in standard output
    } cases[] = {
        {{"--list"}, "could not be read: it did not answer"},
        {{"--list", "--json"}, R"("mode": "unreadable")"},
        {{"--cli", "--all", "--yes"}, "could not be read: it did not answer"},
        {{"--cli", "--all", "--yes", "--json"},
         R"({"state": "unreadable", "serial": "SN0002", "port": "1-2", "installed": null, "carried": "0.1.9", "result": null, "reason": "no answer"})"},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& arg : c.args)
            what += arg + " ";
        // The silent unit's requests end at the request time-out, shortened here like every wait.
        const auto run = [&c](UsbSession& session, const CliStreams& s) {
            HWL2::Timing t = HWL2::timing();
            t.requestTimeoutMs = 20;
            HWL2::setTiming(t);
            const CommandLine cl = CommandLine::parse(c.args);
            if (c.args.front() == "--list") return listUnits(cl, session, s);
            return runSeveral(
                cl, session,
                [] {
                    return CliWorkflow{std::make_shared<UpdateWorkflow>(), nullptr};
                },
                s);
        };
        const Captured r = runOnScenario("outdated", "", nullptr, run, secondIsSilent);
        EXPECT_EQ(r.code, kExitSome) << what << ": " << r.out << r.err;
        EXPECT_NE(r.out.find(c.row), std::string::npos) << what << ": " << r.out;
        EXPECT_NE(r.out.find("SN0002"), std::string::npos) << what << ": " << r.out;
    }
    // One unit asked for that cannot be read is there, not missing: said so, not updated, not "no unit".
    const Captured one = runOnScenario(
        "outdated", "", nullptr,
        [](UsbSession& session, const CliStreams& s) {
            HWL2::Timing t = HWL2::timing();
            t.requestTimeoutMs = 20;
            HWL2::setTiming(t);
            UpdateWorkflow workflow;
            return runCli(CommandLine::parse({"--cli", "--serial", "SN0002", "--yes", "--json"}), session,
                          workflow, s, nullptr);
        },
        secondIsSilent);
    EXPECT_EQ(one.code, kExitNotUpdated) << one.out << one.err;
    EXPECT_NE(one.out.find(R"("state": "unreadable", "serial": "SN0002")"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(R"("reason": "no answer")"), std::string::npos) << one.out;
    EXPECT_NE(one.err.find("could not be read: it did not answer"), std::string::npos) << one.err;
}

// A signal during --jobs 1 lets the unit being written finish and starts no other; a unit asked for that is
// not there has a row of its own, and the exit code says that not every unit asked for was updated.
TEST(Cli, SeveralUnitsEndWhenAskedAndNameTheMissingOnes) {
    int asked = 0;
    const Captured ended = runSeveralInProcess("lab", {"--cli", "--all", "--jobs", "1", "--yes"},
                                               [&asked] { return asked++ > 0; });
    EXPECT_EQ(ended.code, kExitSome) << ended.out << ended.err;
    EXPECT_NE(ended.out.find("SN0001       1-1      0.1.8    -> 0.1.9    updated, verified"),
              std::string::npos)
        << ended.out;
    for (const char* waiting : {"SN0003       1-3      0.1.8    -> -        not updated",
                                "SN0004       1-4      0.1.8    -> -        not updated"})
        EXPECT_NE(ended.out.find(waiting), std::string::npos) << waiting << ":\n" << ended.out;
    // With --json, one line per unit all the same, those never started among them.
    asked = 0;
    const Captured json = runSeveralInProcess("lab", {"--cli", "--all", "--jobs", "1", "--yes", "--json"},
                                              [&asked] { return asked++ > 0; });
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 4) << json.out;
    EXPECT_EQ(json.out.find("\"state\": \"update-available\", \"serial\": \"SN0003\"") == std::string::npos,
              false)
        << json.out;

    const struct {
        std::vector<std::string> args;
        const char* row;
    } missing[] = {
        {{"--cli", "--serial", "SN0002", "--serial", "SN0009"},
         "SN0009                ?        -> -        not found"},
        {{"--cli", "--port", "1-2", "--port", "1-7"}, "1-7          1-7      ?        -> -        not found"},
    };
    for (const auto& m : missing) {
        const Captured r = runSeveralInProcess("lab", m.args);
        EXPECT_EQ(r.code, kExitSome) << r.out << r.err;
        EXPECT_NE(r.out.find("SN0002       1-2      0.1.9    -> 0.1.9    up to date"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(m.row), std::string::npos) << m.row << ":\n" << r.out;
    }
}

// The command line's progress: how much of all the bytes is sent (image B, when written, then image A), and
// the bound shown for each phase that waits.
TEST(Cli, ProgressFractionAndBounds) {
    const WriteFraction both(1000, 3000), onlyA(0, 3000);
    const struct {
        const WriteFraction& fraction;
        UpdatePhase phase;
        uint32_t done;
        int percent;
    } cases[] = {
        {both, UpdatePhase::WritingImageB, 0, 0},      {both, UpdatePhase::WritingImageB, 1000, 25},
        {both, UpdatePhase::WritingImageA, 0, 25},     {both, UpdatePhase::WritingImageA, 1500, 62},
        {both, UpdatePhase::WritingImageA, 3000, 100}, {both, UpdatePhase::WritingImageA, 9999, 100},
        {onlyA, UpdatePhase::WritingImageA, 1500, 50}, {onlyA, UpdatePhase::Installing, 0, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fraction.percent(c.phase, c.done), c.percent) << int(c.phase) << " " << c.done;
    const HWL2::Timing& t = HWL2::timing();
    EXPECT_EQ(phaseBoundSeconds(UpdatePhase::Switching),
              (t.claimLimitMs + t.detachSearchLimitMs + 999) / 1000);
    EXPECT_EQ(phaseBoundSeconds(UpdatePhase::Searching), (t.writeSearchLimitMs + 999) / 1000);
    EXPECT_EQ(phaseBoundSeconds(UpdatePhase::WritingImageA), 0u) << "bytes, not a wait";
}
