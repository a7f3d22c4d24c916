#include "app/UnattendedEnd.h"

#include "app/CliUnits.h"
#include "app/HistoryWriter.h"
#include "app/OutcomeText.h"
#include "gp/src/common/Translation.h"
#include "platform/EndRequests.h"
#include "platform/SystemLog.h"
#include "ui/TextFormat.h"
#include "updater/UpdateWorkflow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Never destroyed: the signal thread and a display-lost handler may run while the process exits.
struct State {
    UnattendedEnd::Mode mode = UnattendedEnd::Mode::Window;
    std::weak_ptr<UpdateWorkflow> workflow; // the program's, while it has one
    std::function<void()> quitWindow;
    // Held while a signal is judged and while an update starts; ending: no update may start any more.
    std::mutex decide;
    bool ending = false;
    bool started = false; // an update began in this process: a signal no longer ends it at once
    std::atomic<bool> endAsked{false}, interruptAnswered{false};
    // The signal the signal thread took, set before it waits for the decision, so that the window seldom
    // becomes ready between a signal's arrival and its judgement without seeing it (only in the instant
    // between the wait's return and this store; a signal pending at start is judged in install itself).
    std::atomic<Platform::EndRequest> taken{0};
};
State& state = *new State;

// Both places: a terminal that was closed takes nothing, the log keeps it. The terminal has the line in the
// user's language, the system's log in English (what support reads). The line may carry what a unit reports
// of itself (its serial number): control bytes are shown escaped, never sent to the terminal.
void say(const std::function<std::string()>& text) {
    std::fprintf(stderr, "taliska-updater: %s\n", printable(text()).c_str());
    std::fflush(stderr);
    GP::EnglishScope english;
    Platform::writeSystemNotice(printable(text()));
}

std::string askedToEnd(Platform::EndRequest sig) {
    // TRANSLATORS: %1% is the system's name for the request (SIGTERM, CTRL_CLOSE_EVENT).
    return format(GP::tr("Asked to end (%1%)"), Platform::endRequestName(sig));
}

std::string goesOn(const std::string& why) {
    // TRANSLATORS: %1% says what asked the program to end ("Asked to end (SIGTERM)").
    return format(GP::tr("%1% during a firmware update; the update goes on and the program ends after it."),
                  why);
}

[[noreturn]] void waitForTheUpdateAndEnd(const std::function<std::string()>& why) {
    say([&] { return goesOn(why()); });
    const auto workflow = state.workflow.lock();
    if (workflow) workflow->waitFor(std::chrono::hours(24 * 365));
    const auto report = workflow ? workflow->lastReport() : std::nullopt;
    const bool verified = report && report->outcome == UpdateOutcome::Verified;
    say([&] {
        // TRANSLATORS: %1% is the outcome's name as the JSON output gives it, %2% the outcome in a sentence.
        return format(GP::tr("Update ended (%1%): %2%"), report ? outcomeName(report->outcome) : "unknown",
                      report ? outcomeText(*report) : std::string(GP::tr("no outcome")));
    });
    // Its record too, as far as the history's writer gets in a few seconds.
    HistoryWriter::instance().drain(HistoryWriter::kFinalDrain);
    std::_Exit(verified ? 0 : 1);
}

// A signal that arrived before the window could take a quit request, still pending or just taken: the program
// ends as it would have without a window.
Platform::EndRequest signalBeforeNow() {
    if (const Platform::EndRequest sig = state.taken.load()) return sig;
    return Platform::pendingEndRequest();
}

// On the signal thread, for each signal in turn.
void takeSignal(Platform::EndRequest sig) {
    state.taken.store(sig);
    std::unique_lock decide(state.decide);
    const auto workflow = state.workflow.lock();
    const bool updating = workflow && workflow->running();
    // Several units may be written at once, each by a workflow of its own.
    const bool writing = updating || UpdateWorkflow::workersRunning() > 0;
    // Nothing begun yet, and no window to close (or none at all): the program ends here, and no update
    // can start meanwhile (the decision is held).
    const bool commandLine = state.mode == UnattendedEnd::Mode::CommandLine;
    if (!writing && !state.started && (commandLine || !state.quitWindow))
        std::_Exit(Platform::endRequestExitStatus(sig));
    state.taken.store(0);
    // From here the program ends by its own way: no update may start any more (not a unit queued on the
    // command line, not a RETRY in the window), and what ran is reported and recorded first.
    state.ending = true;
    decide.unlock();
    if (commandLine) {
        if (!writing) return; // the runs are over: the program reports them and ends
        // Ctrl-C at the terminal: the person there is told why nothing happens; the rest is logged.
        if (Platform::isInterrupt(sig)) {
            if (!state.interruptAnswered.exchange(true))
                std::fprintf(stderr, "\n%s\n",
                             GP::tr("The update cannot be stopped safely now; please wait until it has "
                                    "finished."));
            return;
        }
        if (!state.endAsked.exchange(true)) say([sig] { return goesOn(askedToEnd(sig)); });
        return;
    }
    if (updating) waitForTheUpdateAndEnd([sig] { return askedToEnd(sig); });
    if (state.quitWindow) state.quitWindow();
}

} // namespace

void UnattendedEnd::watch(const std::shared_ptr<UpdateWorkflow>& w) {
    std::lock_guard decide(state.decide);
    state.workflow = w;
}

void UnattendedEnd::windowReady(std::function<void()> quit) {
    std::lock_guard decide(state.decide);
    // A signal that came while the window was being made is judged as one before it: on a loaded machine the
    // signal thread may not have run yet.
    if (!state.started)
        if (const Platform::EndRequest sig = signalBeforeNow())
            std::_Exit(Platform::endRequestExitStatus(sig));
    state.quitWindow = std::move(quit);
}

std::shared_ptr<void> UnattendedEnd::permitStart() {
    auto decide = std::make_shared<std::unique_lock<std::mutex>>(state.decide);
    if (state.ending) return nullptr;
    state.started = true;
    return decide;
}

void UnattendedEnd::install(Mode m) {
    state.mode = m;
    Platform::holdEndRequests();
    // One already pending (sent before exec, or blocked by the parent) ends the program here, before any
    // thread could race the window to it.
    if (const Platform::EndRequest sig = signalBeforeNow()) std::_Exit(Platform::endRequestExitStatus(sig));
    Platform::ignoreClosedPipes();
    if (m == Mode::Window) {
        // The process stays single-threaded until the window system is up: its start reads the input
        // method's tables a character at a time through stdio, which takes a lock for every character once
        // a second thread exists, and the start then takes about twice as long. Meanwhile a signal still
        // ends the program at once (and the window system's start cannot hold it).
        Platform::endAtOnceUntilTaken();
        return;
    }
    Platform::takeEndRequests(takeSignal);
}

void UnattendedEnd::windowSystemUp() {
    if (state.mode != Mode::Window) return; // the command line's thread runs from install on
    static std::once_flag once;
    std::call_once(once, [] { Platform::takeEndRequests(takeSignal); });
}

void UnattendedEnd::displayLost(const char* why, bool windowGone) {
    bool writing;
    {
        // As for a signal: decided under the lock that update starts take, and nothing starts after it.
        std::lock_guard decide(state.decide);
        state.ending = true;
        const auto workflow = state.workflow.lock();
        writing = (workflow && workflow->running()) || UpdateWorkflow::workersRunning() > 0;
    }
    // The window system's reason is its own English.
    if (writing) waitForTheUpdateAndEnd([why] { return std::string(why); });
    // TRANSLATORS: %1% is the window system's reason for the window's end (English).
    if (windowGone) say([why] { return format(GP::tr("%1%; the program ends."), why); });
    HistoryWriter::instance().drain(HistoryWriter::kFinalDrain);
    std::fflush(nullptr);
    std::_Exit(windowGone ? 0 : 1);
}

bool UnattendedEnd::endRequested() {
    std::lock_guard decide(state.decide);
    return state.ending;
}
