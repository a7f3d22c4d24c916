#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/CommandLine.h"
#include "app/HistoryWriter.h"
#include "app/RivetUpdaterAppModule.h"
#include "app/SimulationScenario.h"
#include "app/SkinChecker.h"
#include "app/UnattendedEnd.h"
#include "app/UpdateHistory.h"
#include "app/UsbSession.h"
#include "gp/src/common/DebugOutput.h"
#include "gp/src/common/MessageBox.h"
#include "gp/src/common/StartupTrace.h"
#include "gp/src/common/Translation.h"
#include "hwl2/Timing.h"
#include "platform/FileLock.h"
#include "platform/OwnFile.h"
#include "platform/Process.h"
#include "platform/Sha256.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemInfo.h"
#include "platform/sdl/SdlBackend.h"
#include "platform/usb/DeviceHolders.h"
#include "platform/usb/SystemUsbHost.h"
#include "ui/TextFormat.h"
#include "uia/AppModule.h"
#include "uia/SingleInstance.h"
#include "updater/UpdateWorkflow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr const char* kUpdaterName = "Taliska+ Updater";

// Test runs shorten every wait by a factor from the environment: a simulated update always may, an update
// over USB only on a bus that umockdev emulates (it sets UMOCKDEV_DIR). On real hardware the waits are what
// the unit needs, whatever the environment says.
double timeScale(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text) return 1.0;
    const double f = std::strtod(text, nullptr);
    return f > 0 && f <= 1 ? f : 1.0;
}
double simulationTimeScale() {
    return timeScale("TALISKA_SIMULATION_TIME_SCALE");
}
double emulatedBusTimeScale() {
    const char* emulated = std::getenv("UMOCKDEV_DIR");
    if (!emulated || !*emulated) return 1.0;
    // A variable left over in a shell is not enough: the emulation's own library must be in this process.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libumockdev-preload") != std::string::npos)
            return timeScale("TALISKA_EMULATED_TIME_SCALE");
    return 1.0;
}

std::unique_ptr<UsbSession> openUsb(const CommandLine& cl, std::string* why = nullptr) {
    if (cl.simulate) {
        auto scenario = *SimulationScenario::find(cl.scenario);
        const double timeScale = simulationTimeScale();
        if (timeScale < 1.0) {
            scenario.scaleTime(timeScale);
            HWL2::setTiming(HWL2::timing().scaled(timeScale));
        }
        return UsbSession::openSimulated(scenario);
    }
    if (const double scale = emulatedBusTimeScale(); scale < 1.0)
        HWL2::setTiming(HWL2::timing().scaled(scale));
    std::string error;
    auto session = UsbSession::openReal(&error);
    if (!session) std::fprintf(stderr, "taliska-updater: %s\n", error.c_str());
    if (why) *why = error;
    return session;
}

std::string programVersion() {
    std::string version;
    if (!UIA::AppModule::fileVersion(version) || version.empty())
        version = RivetUpdaterAppModule::kDefaultVersion;
    return version;
}

// One update per unit among this user's processes of the program: the lock file is named after the unit's
// port, as the port tells units apart where serial numbers may not (two units may report one, a loader
// none); else after its serial number. A name too long for a file is a digest of itself. A lock that cannot
// be had for another reason than its holder (no folder can be used) does not stop the update, as the
// interface claim still guards the write; the run's report and log say why.
std::shared_ptr<void> lockUnit(const UnitReading& unit, std::string& unlocked) {
    std::string name =
        Platform::FileLock::safeName(unit.port.empty() ? "serial-" + unit.serial : "port-" + unit.port);
    if (name.size() > 200) {
        const auto digest =
            Platform::Sha256::of({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
        name = "digest-" + Platform::Sha256::hex(digest);
    }
    Platform::FileLock::Result result = Platform::FileLock::Result::Unavailable;
    std::string why;
    // A second updater that only asks whether the unit is busy holds its lock for a moment: that is ridden
    // over, a real holder is not.
    auto lock = Platform::FileLock::takeFirst(Platform::FileLock::unitLockFolders(), name, &result, &why,
                                              std::chrono::milliseconds(250));
    if (lock) return std::shared_ptr<Platform::FileLock>(std::move(lock));
    if (result == Platform::FileLock::Result::Busy) return nullptr;
    unlocked = why; // the report carries it to the user, the run's log keeps it
    return std::make_shared<int>(0);
}

// The workflow of this run: every update that writes is kept in the history, and while it writes the
// system neither sleeps nor shuts down if logind can prevent it. A unit on real USB is the program's
// alone while it is updated (a simulated one lives in this process only).
std::shared_ptr<UpdateWorkflow> makeWorkflow(const std::shared_ptr<UpdateHistory>& history, bool realUsb) {
    auto workflow = std::make_shared<UpdateWorkflow>();
    workflow->setStartGate(UnattendedEnd::permitStart);
    history->setSimulated(!realUsb);
    if (realUsb) {
        workflow->setUnitLock(lockUnit);
        workflow->setHolderProbe([](const UnitReading& unit) {
            return Platform::holdersText(Platform::holdersOf(Platform::usbDeviceNode(unit.port)));
        });
    }
    workflow->setJournal([history](const UnitReading& before) { return history->journal(before); });
    workflow->setWriteGuard([]() -> std::shared_ptr<void> {
        std::string why;
        std::shared_ptr<Platform::SleepInhibitor> lock = Platform::SleepInhibitor::take(
            kUpdaterName, "A firmware update is being written to a Taliska+; it must not lose power now.",
            &why);
        if (!lock) GP::debugPrint("+update", "going on without a shutdown and sleep lock: " + why);
        return lock;
    });
    return workflow;
}
// The window works on one unit: the one --serial or --port names, else the first on the bus, held from
// its first read to the verdict. With several connected and no choice, standard error says which it took.
void chooseWindowUnit(const CommandLine& cl, UsbSession& session, UpdateWorkflow& workflow) {
    RivetUpdaterUpgradeLogic::UnitChoice choice{cl.serials.empty() ? "" : cl.serials.front(),
                                                cl.ports.empty() ? "" : cl.ports.front()};
    // One unit and no choice, the usual case: nothing to read before the window's own first look.
    if (choice.empty() && unitCount(session) <= 1) return;
    const auto units = readableUnits(session);
    if (choice.empty() && units.size() > 1) {
        choice = {units.front().info.serialNumber, units.front().location};
        std::fprintf(
            stderr, "taliska-updater: %s\n",
            // TRANSLATORS: %1% is how many units are connected (two or more), %2% the serial number of the
            // one the window takes, %3% its bus and port path; the options' names stay as they are.
            format(GP::trn("%1% units are connected; the window takes %2% on port %3%. Choose one with "
                           "--serial or --port.",
                           "%1% units are connected; the window takes %2% on port %3%. Choose one with "
                           "--serial or --port.",
                           units.size()),
                   units.size(), printable(choice.serial), printable(choice.port))
                .c_str());
    }
    if (choice.port.empty() && !choice.serial.empty() && unitsReporting(units, choice.serial) > 1) {
        std::fprintf(stderr, "taliska-updater: %s.\n", sharedSerialText(choice.serial).c_str());
        choice.port = "-"; // two units by one name: neither is taken until a port is given
    }
    workflow.logic().setChoice(choice);
}

// The history's last records before the program ends, bounded: a hung home folder must not hold the
// program. Should the writer still be busy, the program ends here, without running destructors under it.
void waitForTheHistory(int rc) {
    if (HistoryWriter::instance().drain(HistoryWriter::kFinalDrain)) return;
    std::fflush(nullptr);
    std::_Exit(rc);
}

} // namespace

int main(int argc, char** argv) {
    GP::startupStep("main");
    // The user's language for every text; no thread is made here.
    GP::initTranslations(TALISKA_LOCALEDIR);
    GP::startupStep("translations");
    // As the system gives them, in UTF-8 (on Windows argv is in the ANSI code page).
    const std::vector<std::string> args = Platform::processArguments();
    const CommandLine cl =
        CommandLine::parse(args.empty() ? std::vector<std::string>(argv + 1, argv + argc)
                                        : std::vector<std::string>(args.begin() + 1, args.end()));
    // Before anything that takes time or makes a thread: a signal from here on is the program's to judge.
    if (cl.action == CommandLine::Action::RunCli || cl.action == CommandLine::Action::ListUnits)
        UnattendedEnd::install(UnattendedEnd::Mode::CommandLine);
    else if (cl.action == CommandLine::Action::RunWindow)
        UnattendedEnd::install(UnattendedEnd::Mode::Window);
    switch (cl.action) {
    case CommandLine::Action::ShowVersion:
        std::printf("%s %s\n", kUpdaterName, programVersion().c_str());
        return 0;
    case CommandLine::Action::ShowHistory:
        return printHistory(*UpdateHistory::create(UpdateHistory::defaultFolder(), programVersion(), ""),
                            cl.json, stdout, stderr);
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::BadUsage:
        std::fprintf(stderr, "taliska-updater: %s\n%s\n", cl.error.c_str(),
                     GP::tr("Try 'taliska-updater --help'."));
        return kExitBadUsage;
    case CommandLine::Action::RunCli:
    case CommandLine::Action::ListUnits: {
        const auto history =
            UpdateHistory::create(UpdateHistory::defaultFolder(), programVersion(), "command line");
        auto workflow = makeWorkflow(history, !cl.simulate);
        UnattendedEnd::watch(workflow);
        auto session = openUsb(cl);
        if (!session) return kExitNotUpdated;
        CliStreams streams;
        using Platform::StandardStream;
        streams.interactive =
            Platform::isTerminal(StandardStream::Input) && Platform::isTerminal(StandardStream::Error);
        streams.terminalErr = Platform::isTerminal(StandardStream::Error);
        streams.endRequested = [] { return UnattendedEnd::endRequested(); };
        const CliWorkflowFactory perUnit = [&cl] {
            auto own =
                UpdateHistory::create(UpdateHistory::defaultFolder(), programVersion(), "command line");
            return CliWorkflow{makeWorkflow(own, !cl.simulate), own};
        };
        const int rc = cl.action == CommandLine::Action::ListUnits ? listUnits(cl, *session, streams)
                       : cl.severalUnits() ? runSeveral(cl, *session, perUnit, streams)
                                           : runCli(cl, *session, *workflow, streams, history.get());
        waitForTheHistory(rc);
        std::fflush(nullptr);
        return rc;
    }
    case CommandLine::Action::CheckSkin: {
        const auto problems = checkSkin(cl.skinFolder);
        for (const auto& p : problems)
            std::fprintf(stderr, "taliska-updater: %s\n", printable(p).c_str());
        if (problems.empty())
            // TRANSLATORS: %1% is the skin folder that was checked.
            std::printf("%s\n", format(GP::tr("%1%: no problem found"), printable(cl.skinFolder)).c_str());
        return problems.empty() ? 0 : 1;
    }
    case CommandLine::Action::RunWindow:
        break;
    }
    // Before anything of the window: a skin folder that is not one is a usage error.
    if (std::error_code ec;
        !cl.skin.empty() && !std::filesystem::is_directory(Platform::pathFromUtf8(cl.skin), ec)) {
        std::fprintf(stderr, "taliska-updater: %s\n%s\n",
                     // TRANSLATORS: %1% is the folder given with --skin.
                     format(GP::tr("--skin %1%: not a folder"), printable(cl.skin)).c_str(),
                     GP::tr("Try 'taliska-updater --help'."));
        return kExitBadUsage;
    }
    GP::startupStep("command line and signals");
    const auto history = UpdateHistory::create(UpdateHistory::defaultFolder(), programVersion(), "window");
    auto workflow = makeWorkflow(history, !cl.simulate);
    UnattendedEnd::watch(workflow);
    GP::startupStep("history and workflow");
    std::string error;
    const std::unique_ptr<Platform::SdlBackend> backend = Platform::SdlBackend::create(&error);
    UnattendedEnd::windowSystemUp();
    GP::startupStep("window system (SDL)");
    if (!backend) {
        std::fprintf(stderr, "taliska-updater: %s\n%s\n",
                     // TRANSLATORS: %1% is the window system's own reason (English).
                     format(GP::tr("no display is available for the updater window (%1%)."), error).c_str(),
                     GP::tr("Use --cli to update from the command line."));
        return kExitNotUpdated;
    }
    Platform::SdlBackend::setDisplayLostHandler(
        [](const char* why, bool windowGone) { UnattendedEnd::displayLost(why, windowGone); },
        [](const std::string& what) { GP::debugPrint("x11", what); });
    Platform::setBackend(backend.get());
    RivetUpdaterAppModule& module = RivetUpdaterAppModule::theModule();
    // A second instance on this display hands its arguments to the first, asks it to the front and ends
    // here, before it opens USB or shows a box; the terminal says why no second window came.
    if (module.singleInstanceCheck(module.instanceName(), 0)) {
        Platform::setBackend(nullptr);
        const std::string display = printable(UIA::instanceDisplay());
        if (!UIA::singleInstanceAnswered()) {
            std::fprintf(
                stderr, "taliska-updater: %s\n",
                // TRANSLATORS: %1% is the display, e.g. ":0 (X11)" or "wayland-0 (Wayland)".
                format(GP::tr("Taliska+ Updater is already running on display %1% but did not answer."),
                       display)
                    .c_str());
            return kExitNotUpdated;
        }
        std::fprintf(stderr, "taliska-updater: %s\n",
                     // TRANSLATORS: %1% is the display, e.g. ":0 (X11)" or "wayland-0 (Wayland)". The window
                     // manager may keep the window where it is, hence "asked".
                     format(GP::tr("Taliska+ Updater is already running on display %1%; its window was asked "
                                   "to come to the front."),
                            display)
                         .c_str());
        if (argc > 1)
            std::fprintf(
                stderr, "taliska-updater: %s\n",
                GP::tr("The running window keeps its settings: close it to start with these options."));
        return 0;
    }
    GP::startupStep("single-instance check");
    std::string why;
    auto session = openUsb(cl, &why);
    if (!session) {
        // Started from the desktop there is no terminal to read the reason in: it is shown in a box.
        GP::showMessageBox("taliska-updater: " + why, GP::kButtonsOk, GP::kResultOk, GP::kIconError);
        return kExitNotUpdated;
    }
    GP::startupStep("USB");
    // RETRY after a refused switch finds a simulated unit in update mode, as if the user had power-cycled it.
    if (session->simulated())
        workflow->setSwitchRefusedHook([s = session.get()] { s->powerCycleIntoUpdateMode(); });
    module.setWorkflow(workflow);
    module.setSupportLog([history] { return history->lastLog(); });
    module.setUnitList([s = session.get()] { return windowUnits(*s); });
    module.setAccessibilityService(true);
    if (!cl.skin.empty()) module.setSkinFolder(Platform::pathFromUtf8(cl.skin));
    chooseWindowUnit(cl, *session, *workflow);
    // A unit the user may not open would only ever show "Please connect your Taliska+": say why, also to a
    // user who started the program from the desktop and sees no terminal.
    if (!session->simulated() && session->inaccessibleUnits() > 0) {
        std::fprintf(stderr, "taliska-updater: %s\n", GP::tr(Platform::usbAccessAdvice()));
        module.setStartupWarning(GP::tr(Platform::usbAccessAdvice()));
    }
    // From here a signal with no update running closes the window the usual way; before, it ended the
    // program before any window opened.
    UnattendedEnd::windowReady([] { Platform::SdlBackend::requestQuit(); });
    GP::startupStep("the window's unit chosen");
    const int rc = UIA::AppModule::runMain();
    // The user quit during an update and the worker still writes: end here, before the USB layer it uses
    // is taken down under it.
    if (UpdateWorkflow::workersRunning() > 0) {
        HistoryWriter::instance().drain(HistoryWriter::kFinalDrain); // its record as begun, at least
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    // The window is gone and the module has released the workflow before the bus goes away.
    workflow.reset();
    session.reset();
    Platform::setBackend(nullptr);
    waitForTheHistory(rc);
    return rc;
}
