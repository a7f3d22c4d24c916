#pragma once
// The updater's main window on the headless platform for the widget's tests: the language a test speaks,
// the window opened at a scale with its workflow scripted, the loop pumped on simulated time, clicks.
#include "gp/src/common/Translation.h"
#include "tests/ui/HeadlessUpdaterWindow.h"
#include "uia/MessageQueue.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <libintl.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Kind = Platform::Event::Kind;

// A language for a test (LANGUAGE, with LC_ALL so that no variable of the environment overrides it), and the
// process's own environment, locale and catalogues again afterwards.
class LanguageForTheTest {
public:
    LanguageForTheTest() {
        for (const char* v : {"LANGUAGE", "LC_ALL", "LANG"})
            if (const char* value = std::getenv(v))
                saved_.emplace_back(v, value);
            else
                saved_.emplace_back(v, std::nullopt);
    }
    ~LanguageForTheTest() {
        for (const auto& [name, value] : saved_)
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        GP::initTranslations("/nonexistent");
        setlocale(LC_ALL, "C"); // unqualified: the catalogues' reader may put its own in place (Windows)
    }
    // "C" is English; a folder given serves the catalogues instead of the build tree's.
    void speak(const std::string& language, const std::string& folder = {}) {
        setenv("LANGUAGE", language.c_str(), 1);
        setenv("LC_ALL", language == "C" ? "C" : "C.UTF-8", 1);
        GP::initTranslations("/nonexistent"); // the build tree's catalogues, beside the tests' folder
        if (!folder.empty()) bindtextdomain(GP::kTextDomain, folder.c_str());
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_unique<HeadlessUpdaterWindow>();
        ASSERT_TRUE(ui->stylesheetLoaded);
    }
    void TearDown() override {
        widget.reset();
        ui.reset();
    }
    void open(float scale = 1.0f) {
        ASSERT_TRUE(ui->open(unit, scale));
        widget = ui->widget;
        window = ui->window.get();
        native = ui->native;
        app = ui->app.get();
        pump();
    }
    // Runs the loop for some window ticks of simulated time.
    void pump(int64_t micros = 200'000) {
        app->callAfter(micros, [] { UIA::MessageQueue::instance().postQuit(); });
        app->run();
    }
    void click(int x, int y) {
        Platform::Event move(Kind::MouseMoved, 0, x, y);
        move.window = native->id();
        ui->backend.scriptEvent(move);
        for (Kind k : {Kind::ButtonDown, Kind::ButtonUp}) {
            Platform::Event e(k, 0, x, y);
            e.window = native->id(), e.button = 1, e.clicks = 1;
            ui->backend.scriptEvent(e);
        }
        pump();
    }
    void clickOn(const Weft::Widget& w) {
        click(w.absolutePosition().x + w.width() / 2, w.absolutePosition().y + w.height() / 2);
    }

    std::unique_ptr<HeadlessUpdaterWindow> ui;
    ScriptedUnit unit;
    std::shared_ptr<UpdateWizardMainWidget> widget;
    Weft::Window<UIA::StandaloneWindow>* window = nullptr;
    Platform::HeadlessWindow* native = nullptr;
    UIA::Application* app = nullptr;
};

// One screen of the window: how the unit is scripted before the window opens, and what is done after.
struct GoldenScreen {
    const char* name;
    std::function<void(ScriptedUnit&)> script;
    std::function<void(UpdateWizardMainWidget&, ScriptedUnit&)> drive;
};
