// The wizard's transitions and screens, driven by a scripted workflow: every row of the transition table,
// the timer hook with each result, and what each screen sets on the widgets.
#include "platform/headless/HeadlessBackend.h"
#include "tests/ui/ScriptedUnit.h"
#include "ui/SpinningProgressWheel.h"
#include "ui/UpdateWizardMainWidget.h"
#include "uia/Application.h"
#include "uia/MessageQueue.h"
#include "weft/core/Button.h"
#include "weft/core/Label.h"
#include "weft/core/MultilineText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using State = UpdateWizardMainWidget::State;

// An attribute that is absent or holds no string reads as "(none)", so it compares unequal to any
// value the screen table expects.
std::string attr(const Weft::Widget& w, const char* name) {
    const auto v = w.attribute(Weft::Name(name));
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : "(none)";
}

// One row of the screen table: what a state must set on the info panel, the icon, the message,
// both buttons, the installed-revision row, the spinner and the focus.
struct Screen {
    State state;
    const char* background;
    const char* message; // "Taliska+" for %1%
    bool actionVisible;
    const char* actionCaption;
    bool quitVisible;
    const char* quitCaption;
    const char* installedState; // null: left as it was
    bool spinnerTurning;
    const char* focus; // "action", "quit", or null when left as it was
};

// Built once for the process. The rows follow the order of the State values because expectScreen
// finds a row by the state's number, so a new or reordered state needs the same change here. The
// kFailed row has no fixed message: its text carries the error number and is built by failure().
const std::vector<Screen>& screens() {
    static const std::vector<Screen> table = {
        {State::kConnect, "info", "Please connect your Taliska+ and click RESCAN.", true, "RESCAN", true,
         "QUIT", nullptr, false, "action"},
        {State::kUpToDate, "ok", "Currently there is no newer firmware for your Taliska+.", false,
         "<disabled>", true, "QUIT", "success", false, "quit"},
        {State::kUpdateAvailable, "info",
         "A firmware update is available for your Taliska+. To update the firmware now, click UPDATE. To "
         "update "
         "the firmware later, click QUIT.",
         true, "UPDATE", true, "QUIT", "fail", false, "action"},
        {State::kUpdating, "info",
         "Please stand by while your Taliska+ is being updated and do not disconnect it from USB.", false,
         "<disabled>", false, "QUIT", "neutral", true, nullptr},
        {State::kBootFailed, "error",
         "Your Taliska+ failed to boot into firmware update mode and could not be properly updated. To boot "
         "your "
         "Taliska+ into firmware update mode, please power-cycle it and click RETRY.",
         true, "RETRY", true, "QUIT", "neutral", false, "action"},
        {State::kSucceeded, "ok", "The firmware of your Taliska+ was successfully updated.", false,
         "<disabled>", true, "FINISH", "success", false, "quit"},
        {State::kFailed, "error", nullptr, false, "<disabled>", true, "QUIT", nullptr, false, "quit"},
    };
    return table;
}

// The kFailed message with the worker's error number in its parentheses; for example, error -2
// gives "(error -2)".
std::string failure(int32_t error) {
    return "An error occurred while updating your Taliska+ (error " + std::to_string(error) +
           "). Please disconnect the Taliska+, unpower it and quit the Taliska+ Updater. Then reconnect the "
           "Taliska+, restart Taliska+ Updater and try performing the update again. Alternatively contact "
           "the "
           "Velm Technical Support.";
}

// Checks every field of the state's row against the widget. The error is read only when the row
// has no message, which is the kFailed row, where it fills the failure text.
void expectScreen(const UpdateWizardMainWidget& w, State state, int32_t error = 0) {
    // at() throws for a state number with no row, so the test fails instead of reading past the
    // table.
    const Screen& s = screens().at(size_t(state));
    EXPECT_EQ(w.state(), state);
    EXPECT_EQ(attr(w.infoPanel(), "background"), s.background);
    // Only the two good endings show the "ok" icon; every other screen shows "error", Connect and
    // UpdateAvailable included.
    const bool ok = state == State::kUpToDate || state == State::kSucceeded;
    EXPECT_EQ(attr(w.infoIcon(), "icon"), ok ? "ok" : "error");
    EXPECT_EQ(w.infoText().text(), s.message ? s.message : failure(error));
    EXPECT_EQ(w.actionButton().isOwnVisible(), s.actionVisible);
    EXPECT_EQ(w.actionButton().text(), s.actionCaption);
    EXPECT_EQ(w.quitButton().isOwnVisible(), s.quitVisible);
    EXPECT_EQ(w.quitButton().text(), s.quitCaption);
    if (s.installedState) {
        EXPECT_EQ(attr(w.installedRevisionValue(), "state"), s.installedState);
    }
    EXPECT_EQ(w.spinner().isOwnVisible(), s.spinnerTurning);
    EXPECT_EQ(w.spinner().running(), s.spinnerTurning);
    // The spinner and the info icon alternate: in every row one of them is shown exactly when the
    // other is not.
    EXPECT_EQ(w.infoIcon().isOwnVisible(), !s.spinnerTurning);
    // Focus is checked on both buttons, so exactly one of the two must hold it.
    if (s.focus) {
        const bool action = std::string(s.focus) == "action";
        EXPECT_EQ(attr(w.actionButton(), "hasFocus"), action ? "true" : "false");
        EXPECT_EQ(attr(w.quitButton(), "hasFocus"), action ? "false" : "true");
    }
}

class Wizard : public ::testing::Test {
protected:
    // The headless backend is installed before the Application is made, so the application is
    // created against it.
    void SetUp() override {
        Platform::setBackend(&backend);
        app = std::make_unique<UIA::Application>();
    }
    // Released in the reverse order of creation: the widget first, then the application, and only
    // then is the backend removed.
    void TearDown() override {
        widget.reset();
        app.reset();
        Platform::setBackend(nullptr);
    }
    // The callables that ScriptedUnit::settings returns capture the fixture's unit by pointer, so
    // the unit must outlive the widget. start() alone already calls the unit: the rows with empty
    // steps record "info" and then "find".
    void start() {
        settings = unit.settings();
        widget = Weft::Widget::create<UpdateWizardMainWidget>(settings);
        widget->bindUpgradeLogic(settings);
    }
    // Runs what other threads have posted to the GUI thread so far.
    void pump() {
        // The loop dispatches queued messages until this marker has run, or until getMessage
        // returns false.
        bool done = false;
        app->postToGuiThread([&] { done = true; });
        UIA::Message m;
        while (!done && UIA::MessageQueue::instance().getMessage(m))
            UIA::MessageQueue::instance().dispatch(m);
    }
    // 'A' clicks the action button; '0' is a tick while the worker runs; the letters of
    // ScriptedUnit::finish end the worker, then a tick follows.
    void play(const std::string& steps) {
        for (char c : steps) {
            // An ending letter calls finish before the pump. The result the observer posts is then
            // queued for the pump below, and the tick after it sees the final state.
            if (c != 'A' && c != '0') unit.finish(c);
            // A click is followed by no tick, so the state it sets is checked as it stands; in
            // "AA" the two clicks come back to back.
            if (c == 'A') widget->actionButton().clicked(Weft::ButtonImpl::tSignalData{});
            pump();
            if (c != 'A') {
                widget->requestTimer(0); // the window's countdown ran out: the request is used up
                widget->onTimer();
            }
        }
    }

    // The backend lives in the fixture, so it outlives the application that uses it.
    Platform::HeadlessBackend backend;
    std::unique_ptr<UIA::Application> app;
    ScriptedUnit unit;
    FirmwareUpdaterSettings settings;
    std::shared_ptr<UpdateWizardMainWidget> widget;
};

// One row of EveryTransitionOfTheTable: the unit's script, the steps played on it, and the screen,
// error and calls the row must end with.
struct Transition {
    const char* name;
    std::deque<bool> find;
    bool workerStarts;
    bool updateNeeded;
    const char* installedAfterWrite;
    // These are letters for play. For example, "AbA" clicks UPDATE, ends the worker without update
    // mode (BootFailed), then clicks RETRY.
    const char* steps;
    State expected;
    int32_t error; // %2% of the failure message
    std::vector<std::string> calls;
};

// The error column holds -1 when the worker does not start or finds no unit in update mode, -2 for
// a failed write, 3 when the unit is not back, and 4 when it comes back at another revision.
TEST_F(Wizard, EveryTransitionOfTheTable) {
    using S = State;
    // clang-format off
    const std::vector<Transition> rows = {
        //  name                                      find            starts needed after-write  steps   expected              error calls (empty: not checked)
        {"start without a unit",                      {false},        true,  true,  "0.1.9",     "",     S::kConnect,          0,  {"info", "find"}},
        {"start with a unit up to date",              {true},         true,  false, "0.1.9",     "",     S::kUpToDate,         0,  {"info", "find", "info"}},
        {"start with an update due",                  {true},         true,  true,  "0.1.9",     "",     S::kUpdateAvailable,  0,  {}},
        {"RESCAN finds the unit",                     {false, true},  true,  true,  "0.1.9",     "A",    S::kUpdateAvailable,  0,  {}},
        {"RESCAN without a unit",                     {false, false}, true,  true,  "0.1.9",     "A",    S::kConnect,          0,  {"info", "find", "find"}},
        {"UPDATE shows Updating before the switch",   {true},         true,  true,  "0.1.9",     "A",    S::kUpdating,         0,  {"info", "find", "info", "update"}},
        {"UPDATE, the unit does not switch",          {true},         true,  true,  "0.1.9",     "Ab",   S::kBootFailed,       0,  {}},
        {"RETRY starts again at once",                {true},         true,  true,  "0.1.9",     "AbA",  S::kUpdating,         0,  {"info", "find", "info", "update", "retry"}},
        {"RETRY, still no update mode",               {true},         true,  true,  "0.1.9",     "AbAb", S::kBootFailed,       0,  {}},
        {"RETRY, then written and verified",          {true},         true,  true,  "0.1.9",     "AbAw", S::kSucceeded,        0,  {}},
        {"the worker does not start",                 {true},         false, true,  "0.1.9",     "A",    S::kFailed,          -1,  {}},
        {"ticks while the worker runs",               {true},         true,  true,  "0.1.9",     "A00",  S::kUpdating,         0,  {}},
        {"written and verified",                      {true},         true,  true,  "0.1.9",     "A0w",  S::kSucceeded,        0,  {"info", "find", "info", "update"}},
        {"written, never back",                       {true},         true,  true,  "0.1.9",     "An",   S::kFailed,           3,  {}},
        {"written, back at another revision",         {true},         true,  true,  "0.1.8",     "Aw",   S::kFailed,           4,  {}},
        {"a write fails",                             {true},         true,  true,  "0.1.9",     "A0f",  S::kFailed,          -2,  {}},
        {"the worker found no unit in update mode",   {true},         true,  true,  "0.1.9",     "Ax",   S::kFailed,          -1,  {}},
        {"UPDATE, written meanwhile by another",      {true},         true,  true,  "0.1.9",     "Au",   S::kUpToDate,         0,  {}},
        {"the final screens ignore the action button",{true},         true,  false, "0.1.9",     "AA",   S::kUpToDate,         0,  {"info", "find", "info"}},
        {"nothing after a failure",                   {true},         true,  true,  "0.1.9",     "AfAA", S::kFailed,          -2,  {}},
    };
    // clang-format on
    for (const Transition& row : rows) {
        SCOPED_TRACE(row.name);
        // The unit is reset in place, so the callables of the earlier settings still point at it;
        // start() then builds a new widget over fresh settings.
        unit = ScriptedUnit{};
        unit.find = row.find;
        unit.workerStarts = row.workerStarts, unit.updateNeeded = row.updateNeeded;
        unit.installedAfterWrite = row.installedAfterWrite;
        start();
        play(row.steps);
        expectScreen(*widget, row.expected, row.error);
        // Rows with a zero error leave result() unchecked; in the failure rows the same number
        // also reaches the message through expectScreen.
        if (row.error != 0) {
            EXPECT_EQ(widget->result(), row.error);
        }
        if (!row.calls.empty()) {
            EXPECT_EQ(unit.calls, row.calls);
        }
        // A final screen asks for no further tick; an update in progress asks for the next one.
        EXPECT_EQ(widget->pendingTimer(),
                  row.expected == S::kUpdating && std::string(row.steps) != "" ? 1 : 0);
    }
}

TEST_F(Wizard, RevisionRowsFollowTheUnit) {
    start(); // no unit: the rows are reset, the carried revision shows at once
    EXPECT_EQ(widget->carriedRevisionValue().text(), "0.1.9");
    EXPECT_EQ(widget->installedRevisionValue().text(), "-");
    EXPECT_EQ(widget->serialNumberValue().text(), "-");
    EXPECT_TRUE(widget->deviceImageOverlay().isOwnVisible())
        << "the device picture is veiled until a unit is found";
    // The next find answers yes, so clicking RESCAN finds the unit and fills the rows from the
    // script: 0.1.8 and SN0001.
    unit.find = {true};
    play("A");
    EXPECT_EQ(widget->installedRevisionValue().text(), "0.1.8");
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0001");
    EXPECT_FALSE(widget->deviceImageOverlay().isOwnVisible());
    // The second click is UPDATE. The serial changes while the worker runs, so SN0002 in the row
    // afterwards can only come from reading the unit again.
    play("A");
    unit.serial = "SN0002";
    play("w");
    EXPECT_EQ(widget->installedRevisionValue().text(), "0.1.9") << "read again after the write";
    EXPECT_EQ(widget->serialNumberValue().text(), "SN0002");
}

TEST_F(Wizard, TheWheelTurnsWithTheTicksOfAnUpdate) {
    unit.find = {true};
    start();
    play("A");
    // The click ticks nothing, so these are four ticks; at one step every second tick, the wheel
    // stands at S2.
    for (int i = 0; i < 4; ++i)
        play("0");
    EXPECT_EQ(widget->spinner().tickCount(), 4u);
    EXPECT_EQ(attr(widget->spinner(), "step"), "S2");
    play("f");
    EXPECT_FALSE(widget->spinner().running());
    EXPECT_EQ(widget->spinner().tickCount(), 4u) << "the ending tick does not turn the wheel";
}

// The first click comes while the update runs and is dropped. Once the write ends on Succeeded,
// the same button reads FINISH.
TEST_F(Wizard, QuitIsIgnoredOnlyWhileUpdating) {
    unit.find = {true};
    start();
    play("A");
    widget->quitButton().clicked(Weft::ButtonImpl::tSignalData{});
    EXPECT_FALSE(app->quitting());
    play("w");
    widget->quitButton().clicked(Weft::ButtonImpl::tSignalData{});
    pump();
    EXPECT_TRUE(app->quitting()) << "FINISH asks the application to quit, through the may-quit question";
}

// Out-of-range numbers are rejected; then each table row is entered directly, without the
// workflow, and checked in full.
TEST_F(Wizard, EnterStateTakesOnlyTheSevenStates) {
    start();
    // With no find answer the widget starts on kConnect, so each bad number must leave it there:
    // one below zero, one just past the last state, and one far past it.
    for (int32_t bad : {-1, 7, 100}) {
        widget->enterState(bad);
        EXPECT_EQ(widget->state(), State::kConnect);
    }
    for (const Screen& s : screens()) {
        if (s.state == State::kFailed) continue; // its message carries the result cell
        widget->enterState(s.state);
        expectScreen(*widget, s.state);
    }
}

} // namespace
