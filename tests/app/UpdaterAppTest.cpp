// The application object and the module on the headless platform: the window they make, the question
// before quitting during an update, the three commands, and the module's start and end against a
// simulated unit.
#include "app/CliRunner.h"
#include "app/CliUnits.h"
#include "app/FirmwareUpdaterApp.h"
#include "app/RivetUpdaterAppModule.h"
#include "app/SimulationScenario.h"
#include "app/UsbSession.h"
#include "hwl2/Timing.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/ScriptedUnit.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/UpdateWizardMainWidget.h"
#include "ui/WriteProgressBar.h"
#include "uia/Events.h"
#include "uia/MessageQueue.h"
#include "updater/UpdateWorkflow.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

class UpdaterApp : public ::testing::Test {
protected:
    void SetUp() override { Platform::setBackend(&backend); }
    void TearDown() override {
        app.reset();
        Platform::setBackend(nullptr);
    }
    void open() {
        settings = unit.settings();
        settings.windowTitle = "Taliska+ Updater";
        settings.isUpdateRunning = [this] { return updateRunning; };
        settings.stopUpdate = [this] { ++stops; };
        app = std::make_unique<FirmwareUpdaterApp>(settings);
        ASSERT_TRUE(app->init());
    }
    bool mayQuit() {
        bool answer = true;
        // Handled here during an update; otherwise the base answers (and leaves the answer true).
        EXPECT_EQ(app->onEvent(UIA::kEventMayQuit, &answer), updateRunning);
        return answer;
    }
    bool command(int32_t id) { return app->onEvent(UIA::kEventCommand, &id); }

    Platform::HeadlessBackend backend;
    ScriptedUnit unit;
    FirmwareUpdaterSettings settings;
    std::unique_ptr<FirmwareUpdaterApp> app;
    bool updateRunning = false;
    int stops = 0;
};

TEST_F(UpdaterApp, MakesTheFixedWindowWithTheWizardInIt) {
    unit.find = {true};
    open();
    Platform::HeadlessWindow* w = backend.lastWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title, "Taliska+ Updater");
    EXPECT_EQ(std::pair(w->width, w->height), std::pair(628, 336));
    EXPECT_TRUE(w->fixedSize);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(std::pair(w->iconWidth, w->iconHeight), std::pair(32, 32)) << "icon resource 1";
    ASSERT_TRUE(app->mainWidget());
    EXPECT_EQ(app->mainWidget()->getId().str(), "FirmwareUpdaterMainWidget");
    EXPECT_EQ(app->mainWidget()->state(), UpdateWizardMainWidget::kUpdateAvailable)
        << "the first step ran before the window existed";
    EXPECT_EQ(app->name(), "TALISKA+ UPDATER");
}

TEST_F(UpdaterApp, AsksBeforeQuittingOnlyDuringAnUpdate) {
    struct Row {
        const char* name;
        bool running;
        const char* answer; // the button pressed; null: no box expected
        bool boxFails;
        bool quits;
        int stops;
    };
    const Row rows[] = {
        {"no update running", false, nullptr, false, true, 0},
        {"No keeps the update", true, "No", false, false, 0},
        {"Return presses the default, No", true, "", false, false, 0},
        {"Yes stops the update and quits", true, "Yes", false, true, 1},
        {"a box that cannot show keeps the update", true, nullptr, true, false, 0},
    };
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        updateRunning = row.running, stops = 0;
        const size_t before = backend.shownMessageBoxes().size();
        backend.setMessageBoxesFail(row.boxFails);
        if (row.answer) backend.scriptMessageBoxAnswer(row.answer);
        EXPECT_EQ(mayQuit(), row.quits);
        EXPECT_EQ(stops, row.stops);
        const auto boxes = backend.shownMessageBoxes();
        ASSERT_EQ(boxes.size() - before, row.running && !row.boxFails ? 1u : 0u);
        if (boxes.size() == before) continue;
        const Platform::MessageBoxRequest& box = boxes.back();
        EXPECT_EQ(box.text,
                  "An update is currently in progress. Interrupting the update process may damage the "
                  "device.\nDo you really want to quit ?");
        EXPECT_EQ(box.text.size(), 119u);
        ASSERT_EQ(box.buttons.size(), 2u);
        EXPECT_EQ(box.buttons[0].label, "Yes");
        EXPECT_EQ(box.buttons[box.defaultIndex].label, "No");
        EXPECT_EQ(box.icon, Platform::MessageBoxIcon::Question);
    }
    backend.setMessageBoxesFail(false);
}

TEST_F(UpdaterApp, TheAboutAndWebPageCommands) {
    open();
    EXPECT_TRUE(command(FirmwareUpdaterApp::kCommandAbout));
    EXPECT_TRUE(app->mainWidget()->overlay().isOwnVisible());
    EXPECT_TRUE(command(FirmwareUpdaterApp::kCommandKnowledgeBase));
    EXPECT_TRUE(command(FirmwareUpdaterApp::kCommandHomePage));
    const auto urls = backend.openedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_NE(urls[0], urls[1]);
    for (const auto& u : urls)
        EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
    EXPECT_FALSE(command(12345)) << "other commands go to the base, which does not know them";
}

// The module against a simulated unit: init brings everything up in order and the first screen already
// knows the unit; exit takes it down so that init can run again.
TEST(UpdaterModule, StartsWithTheUnitsRevisionsAndEndsCleanly) {
    Platform::HeadlessBackend backend;
    Platform::setBackend(&backend);
    RivetUpdaterAppModule& module = RivetUpdaterAppModule::theModule();
    module.setInstanceName("RivetUpdater-test-" + std::to_string(getpid()));
    struct Row {
        const char* scenario;
        int32_t state;
        const char* installed;
        const char* serial;
    };
    const Row rows[] = {
        {"outdated", UpdateWizardMainWidget::kUpdateAvailable, "0.1.8", "SN0001"},
        {"current", UpdateWizardMainWidget::kUpToDate, "0.1.9", "SN0001"},
        {"absent", UpdateWizardMainWidget::kConnect, "-", "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        auto session = UsbSession::openSimulated(*SimulationScenario::find(row.scenario));
        ASSERT_TRUE(module.init());
        auto* app = dynamic_cast<FirmwareUpdaterApp*>(module.application());
        ASSERT_TRUE(app && app->mainWidget());
        const UpdateWizardMainWidget& w = *app->mainWidget();
        EXPECT_EQ(w.state(), row.state);
        EXPECT_EQ(w.installedRevisionValue().text(), row.installed);
        EXPECT_EQ(w.serialNumberValue().text(), row.serial);
        EXPECT_EQ(w.carriedRevisionValue().text(), "0.1.9");
        EXPECT_EQ(w.aboutVersion().text(), "Taliska+ Updater 1.0.0 (R279)") << "the version resource";
        module.exit(true);
        EXPECT_EQ(module.application(), nullptr);
        EXPECT_EQ(module.settings(), nullptr);
        EXPECT_EQ(module.workflow(), nullptr);
    }
    Platform::setBackend(nullptr);
}

} // namespace

namespace {

// Holds the worker in the switch's designed pause until the test lets it go; every other wait of the
// hardware layer passes at once.
struct SwitchGate {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, open = false;

    void hold() {
        std::unique_lock guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    bool waitUntilHeld() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [this] { return held; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

// The program's module over a scenario's simulated unit, on the headless platform and a driven clock.
class ModuleOnAScenario : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::setBackend(&backend);
        saved = HWL2::timing();
        HWL2::Timing t = saved;
        t.sleep = [gate = gate, pause = saved.reenumerationPauseMs](uint32_t ms) {
            if (ms == pause && !gate->open) gate->hold();
        };
        HWL2::setTiming(t);
        module.setInstanceName("RivetUpdater-test-" + std::to_string(getpid()));
    }
    void TearDown() override {
        gate->release();
        if (module.application()) module.exit(true);
        module.setSupportLog({}); // the module is the process's: the next test starts without one
        module.setUnitList({});
        session.reset();
        HWL2::setTiming(saved);
        Platform::setBackend(nullptr);
    }
    FirmwareUpdaterApp* open(std::string_view scenarioName) {
        return open(*SimulationScenario::find(scenarioName));
    }
    FirmwareUpdaterApp* open(SimulationScenario scenario) {
        scenario.scaleTime(0.0);
        session = UsbSession::openSimulated(scenario);
        workflow = std::make_shared<UpdateWorkflow>();
        workflow->setSwitchRefusedHook([s = session.get()] { s->powerCycleIntoUpdateMode(); });
        module.setWorkflow(workflow);
        module.setUnitList([s = session.get()] { return windowUnits(*s); }); // as the program does
        if (!module.init()) return nullptr;
        return dynamic_cast<FirmwareUpdaterApp*>(module.application());
    }
    // The loop for some time of the driven clock.
    static void pump(FirmwareUpdaterApp& app, int64_t micros) {
        app.callAfter(micros, [] { UIA::MessageQueue::instance().postQuit(); });
        app.run();
    }
    // Ticks until the wizard leaves Updating (the worker runs on its own thread: real time is given too).
    static void pumpUntilDone(FirmwareUpdaterApp& app) {
        for (int i = 0; i < 1000 && app.mainWidget()->state() == UpdateWizardMainWidget::kUpdating; ++i) {
            pump(app, 40'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Platform::HeadlessBackend backend;
    RivetUpdaterAppModule& module = RivetUpdaterAppModule::theModule();
    std::shared_ptr<SwitchGate> gate = std::make_shared<SwitchGate>();
    HWL2::Timing saved;
    std::unique_ptr<UsbSession> session;
    std::shared_ptr<UpdateWorkflow> workflow;
};

} // namespace

// While the unit takes its five seconds to switch, the window shows Updating, paints the turning wheel at
// every tick and asks the question when closed; then the update ends as usual.
TEST_F(ModuleOnAScenario, TheWindowAnswersWhileTheUnitSwitches) {
    FirmwareUpdaterApp* app = open("outdated");
    ASSERT_TRUE(app);
    UpdateWizardMainWidget& widget = *app->mainWidget();
    Platform::HeadlessWindow* native = backend.lastWindow();
    ASSERT_TRUE(native);
    widget.advance(); // UPDATE
    EXPECT_EQ(widget.state(), UpdateWizardMainWidget::kUpdating) << "at once, before the switch";
    ASSERT_TRUE(gate->waitUntilHeld()) << "the worker is in the switch's pause";

    const uint32_t ticksBefore = widget.spinner().tickCount();
    size_t framesWithNewWheel = 0;
    for (int tick = 0; tick < 25; ++tick) {
        const size_t presented = native->presentedSources.size();
        pump(*app, 40'000);
        framesWithNewWheel += native->presentedSources.size() > presented;
    }
    EXPECT_EQ(widget.spinner().tickCount() - ticksBefore, 25u) << "one wheel step per tick";
    EXPECT_GE(framesWithNewWheel, 12u) << "the wheel's picture changes every second tick";
    // Under the message, the phase in words and the second waited against the switch's bound.
    const std::string bound = std::to_string(phaseBoundSeconds(UpdatePhase::Switching));
    EXPECT_EQ(widget.statusText().text(), "Switching to update mode: 1 s (at most " + bound + " s)");
    EXPECT_TRUE(widget.progressBar().isOwnVisible());

    // The question is the program's own box: the user presses Return, which answers No, its default.
    const uint32_t mainWindow = native->id();
    app->postToGuiThread([&] {
        Platform::HeadlessWindow* box = backend.lastWindow();
        EXPECT_NE(box->id(), mainWindow) << "the question's window";
        EXPECT_EQ(box->title, "TALISKA+ UPDATER");
        Platform::Event enter(Platform::Event::Kind::KeyDown);
        enter.window = box->id();
        enter.scancode = SDL_SCANCODE_RETURN, enter.keycode = SDLK_RETURN;
        backend.scriptEvent(enter);
    });
    bool answer = true;
    app->onEvent(UIA::kEventMayQuit, &answer);
    EXPECT_FALSE(answer) << "No keeps the update";
    EXPECT_TRUE(backend.shownMessageBoxes().empty()) << "not the window system's box";

    gate->release();
    pumpUntilDone(*app);
    EXPECT_EQ(widget.state(), UpdateWizardMainWidget::kSucceeded);
    EXPECT_EQ(widget.installedRevisionValue().text(), "0.1.9");
}

// Every scenario of --simulate: the window and the command line reach the same outcome, and the window's
// observer heard the phases in their order.
TEST_F(ModuleOnAScenario, TheWindowAndTheCommandLineAgreeOnEveryScenario) {
    gate->release();
    const std::vector<std::string> order = {"switching",  "writing-image-b", "writing-image-a", "installing",
                                            "restarting", "searching",       "verifying"};
    struct Row {
        const char* scenario;
        const char* cliState; // the JSON's state
        int32_t screen;
        int32_t error;           // the JSON's result: the write's own
        int32_t shown;           // the failure screen's number: one per outcome
        const char* detail = ""; // the line under the failure message, before the support log's name
    };
    using W = UpdateWizardMainWidget;
    const Row rows[] = {
        {"outdated", "updated", W::kSucceeded, 1, 0},
        {"current", "up-to-date", W::kUpToDate, 0, 0},
        {"newer", "up-to-date", W::kUpToDate, 0, 0},
        {"boot-fails", "failed", W::kBootFailed, 0, 0},
        {"write-fails", "failed", W::kFailed, -2, -2, "The unit did not take the firmware."},
        {"no-return", "failed", W::kFailed, 1, 3, "The unit did not come back after the write."},
        {"wrong-secondary", "failed", W::kFailed, 1, 4,
         "The unit came back with firmware 0.1.9 / 7, not 0.1.9 / 6."},
        {"busy", "updated", W::kSucceeded, 1, 0},
        {"absent", "no-device", W::kConnect, 0, 0},
        {"two-units", "updated", W::kSucceeded, 1, 0},
    };
    module.setSupportLog([] { return std::filesystem::path("/state/taliska-updater/run.log"); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        // The window.
        FirmwareUpdaterApp* app = open(row.scenario);
        ASSERT_TRUE(app);
        UpdateWizardMainWidget& widget = *app->mainWidget();
        widget.advance();
        pumpUntilDone(*app);
        EXPECT_EQ(widget.state(), row.screen);
        if (row.screen == W::kFailed) {
            EXPECT_EQ(widget.result(), row.shown);
            // The restart after a failed write is no wait for a good end: the last word before the failure.
            if (row.shown == -2) {
                ASSERT_TRUE(widget.resultCell().progress);
                EXPECT_EQ(widget.resultCell().progress->label, "The write failed; the unit restarts");
                EXPECT_EQ(widget.resultCell().progress->boundSeconds, 0u);
            }
            // Every failing scenario wrote, so each names its log; COPY gives its whole path.
            EXPECT_EQ(widget.statusText().text(),
                      std::string(row.detail) + "\nSupport log: /state/taliska-updater/run.log");
            EXPECT_TRUE(widget.copyButton().isOwnVisible());
        }
        const auto& phases = widget.resultCell().phases;
        for (size_t i = 1; i < phases.size(); ++i) {
            const auto at = [&](const std::string& p) { return std::find(order.begin(), order.end(), p); };
            EXPECT_LT(at(phases[i - 1]), at(phases[i])) << phases[i - 1] << " before " << phases[i];
        }
        if (row.screen == W::kSucceeded) {
            EXPECT_EQ(phases, order);
        }
        module.exit(true);
        session.reset();

        // The command line, on a fresh unit of the same scenario.
        auto scenario = *SimulationScenario::find(row.scenario);
        scenario.scaleTime(0.0);
        session = UsbSession::openSimulated(scenario);
        UpdateWorkflow cliWorkflow;
        char* text = nullptr;
        size_t size = 0;
        CliStreams streams;
        streams.out = open_memstream(&text, &size);
        streams.err = std::fopen("/dev/null", "w");
        const CommandLine cl = CommandLine::parse({"--cli", "--yes", "--json"});
        runCli(cl, *session, cliWorkflow, streams);
        std::fclose(streams.out);
        std::fclose(streams.err);
        const std::string json = text;
        std::free(text);
        session.reset();
        EXPECT_NE(json.find(std::string("\"state\": \"") + row.cliState + "\""), std::string::npos) << json;
        if (row.error != 0) {
            EXPECT_NE(json.find("\"result\": " + std::to_string(row.error) + ","), std::string::npos) << json;
        }
    }
}

// Two units on the desk: the one the window writes never comes back, the other is already current. The
// search after the write must not take the current one for it: the window fails, it never succeeds.
TEST_F(ModuleOnAScenario, TheWindowNeverVerifiesAnotherUnit) {
    gate->release();
    auto desk = *SimulationScenario::find("two-units");
    desk.eachUnit = [](int n, Platform::SimulatedUnit::Options& o) {
        if (n == 1) o.faults.noReturn = true;
        if (n == 2) o.revision = 0x0019, o.vendorValue = 6;
    };
    FirmwareUpdaterApp* app = open(desk);
    ASSERT_TRUE(app);
    UpdateWizardMainWidget& widget = *app->mainWidget();
    ASSERT_EQ(widget.state(), UpdateWizardMainWidget::kUpdateAvailable) << "the window took SN0001";
    widget.advance();
    pumpUntilDone(*app);
    EXPECT_EQ(widget.state(), UpdateWizardMainWidget::kFailed);
    EXPECT_EQ(widget.serialNumberValue().text(), "SN0001");
}

// Two units on one desk: the window offers the first, OTHER UNIT takes the second, and UPDATE writes and
// verifies that one, the one the rows show.
TEST_F(ModuleOnAScenario, TheUnitChosenInTheWindowIsTheOneWritten) {
    FirmwareUpdaterApp* app = open("two-units");
    ASSERT_TRUE(app);
    UpdateWizardMainWidget& widget = *app->mainWidget();
    ASSERT_EQ(widget.units().size(), 2u);
    EXPECT_EQ(widget.serialNumberValue().text(), "SN0001");
    widget.press(widget.unitButton());
    EXPECT_EQ(widget.serialNumberValue().text(), "SN0002");
    ASSERT_EQ(widget.state(), UpdateWizardMainWidget::kUpdateAvailable);
    widget.advance();
    ASSERT_TRUE(gate->waitUntilHeld()) << "the worker in its switch's pause";
    EXPECT_FALSE(module.settings()->chooseUnit("SN0001", "1-1")) << "no other unit while one is written";
    EXPECT_EQ(workflow->logic().choice().serial, "SN0002");
    gate->release();
    pumpUntilDone(*app);
    EXPECT_EQ(widget.state(), UpdateWizardMainWidget::kSucceeded);
    ASSERT_TRUE(workflow->lastReport());
    EXPECT_EQ(workflow->lastReport()->unit, "SN0002");
    EXPECT_EQ(workflow->lastReport()->after.serial, "SN0002");
}
