#include "app/CliRunner.h"
#include "app/CommandLine.h"
#include "app/RivetUpdaterAppModule.h"
#include "app/SimulationScenario.h"
#include "app/SkinChecker.h"
#include "app/UsbSession.h"
#include "gp/src/common/MessageBox.h"
#include "hwl2/Timing.h"
#include "platform/sdl/SdlBackend.h"
#include "platform/usb/LibusbHost.h"
#include "uia/AppModule.h"
#include "updater/RivetUpdaterUpgradeLogic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* kUpdaterName = "Taliska+ Updater";
constexpr const char* kDefaultVersion = "1.0.0 (R279)";

// Test runs of a simulated update shorten every wait by this factor (only with --simulate: on real
// hardware the waits are what the unit needs).
double simulationTimeScale() {
    const char* text = std::getenv("TALISKA_SIMULATION_TIME_SCALE");
    if (!text) return 1.0;
    const double f = std::strtod(text, nullptr);
    return f > 0 && f <= 1 ? f : 1.0;
}

std::unique_ptr<UsbSession> openUsb(const CommandLine& cl) {
    if (cl.simulate) {
        auto scenario = *SimulationScenario::find(cl.scenario);
        const double timeScale = simulationTimeScale();
        if (timeScale < 1.0) {
            scenario.scaleTime(timeScale);
            HWL2::setTiming(HWL2::timing().scaled(timeScale));
        }
        return UsbSession::openSimulated(scenario);
    }
    std::string error;
    auto session = UsbSession::openReal(&error);
    if (!session) std::fprintf(stderr, "taliska-updater: %s\n", error.c_str());
    return session;
}
} // namespace

int main(int argc, char** argv) {
    const CommandLine cl = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (cl.action) {
    case CommandLine::Action::ShowVersion: {
        std::string version;
        if (!UIA::AppModule::fileVersion(version)) version = kDefaultVersion;
        std::printf("%s %s\n", kUpdaterName, version.c_str());
        return 0;
    }
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::BadUsage:
        std::fprintf(stderr, "taliska-updater: %s\n\n%s", cl.error.c_str(), usageText().c_str());
        return kExitBadUsage;
    case CommandLine::Action::RunCli:
    case CommandLine::Action::ListUnits: {
        auto session = openUsb(cl);
        if (!session) return kExitNotUpdated;
        CliStreams streams;
        streams.interactive = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
        streams.terminalErr = isatty(STDERR_FILENO);
        return cl.action == CommandLine::Action::ListUnits ? listUnits(cl, *session, streams)
                                                           : runCli(cl, *session, streams);
    }
    case CommandLine::Action::CheckSkin: {
        const auto problems = checkSkin(cl.skinFolder);
        for (const auto& p : problems)
            std::printf("%s\n", p.c_str());
        if (problems.empty()) std::printf("%s: no problem found\n", cl.skinFolder.c_str());
        return problems.empty() ? 0 : 1;
    }
    case CommandLine::Action::RunWindow:
        break;
    }
    std::string error;
    const std::unique_ptr<Platform::SdlBackend> backend = Platform::SdlBackend::create(&error);
    if (!backend) {
        std::fprintf(stderr,
                     "taliska-updater: no display is available for the updater window (%s).\n"
                     "Use --cli to update from the command line.\n",
                     error.c_str());
        return kExitNotUpdated;
    }
    auto session = openUsb(cl);
    if (!session) return kExitNotUpdated;
    Platform::setBackend(backend.get());
    RivetUpdaterAppModule& module = RivetUpdaterAppModule::theModule();
    // The timing was scaled for a simulated unit already.
    const HWL2::Timing& t = HWL2::timing();
    module.setReappearWait({std::chrono::milliseconds(t.reappearPauseMs),
                            std::chrono::milliseconds(t.writeSearchLimitMs -
                                                      std::min(t.writeSearchLimitMs, t.afterWritePauseMs)),
                            std::chrono::milliseconds(t.searchRetryMs)});
    // RETRY after a refused switch finds a simulated unit in update mode, as if the user had power-cycled it.
    if (session->simulated())
        module.setAfterBootFailure([s = session.get()] { s->powerCycleIntoUpdateMode(); });
    // A unit the user may not open would only ever show "Please connect your Taliska+": say why, also to a
    // user who started the program from the desktop and sees no terminal.
    if (!session->simulated() && session->inaccessibleUnits() > 0) {
        std::fprintf(stderr, "taliska-updater: %s\n", Platform::LibusbHost::accessAdvice());
        GP::showMessageBox(Platform::LibusbHost::accessAdvice(), GP::kButtonsOk, GP::kResultOk,
                           GP::kIconWarning, kUpdaterName);
    }
    const int rc = UIA::AppModule::runMain();
    // The user quit during an update and the worker still writes: end here, before the USB layer it uses
    // is taken down under it.
    if (RivetUpdaterUpgradeLogic::workersRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    // The window is gone and the module has released the logic before the bus goes away.
    session.reset();
    Platform::setBackend(nullptr);
    return rc;
}
