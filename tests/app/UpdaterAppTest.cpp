// The application object and the module on the headless platform: the window they make, the question
// before quitting during an update, the three commands, and the module's start and end against a
// simulated unit.
#include "app/FirmwareUpdaterApp.h"
#include "app/RivetUpdaterAppModule.h"
#include "app/SimulationScenario.h"
#include "app/UsbSession.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/ScriptedUnit.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Events.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
