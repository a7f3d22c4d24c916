#include "platform/EndRequests.h"
#include "platform/windows/ConsoleControl.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace Platform {

namespace {

// A request is its console event's number plus one: Ctrl-C's own number is 0, which stands for none.
EndRequest requestOf(DWORD event) {
    return EndRequest(event) + 1;
}
DWORD eventOf(EndRequest request) {
    return DWORD(request - 1);
}

// The console's close, the user's logoff and the shutdown: the system ends the process as soon as the
// handler returns, whatever it returns.
bool endsOnReturn(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Never destroyed: the system calls the handler on a thread of its own, also while the process exits.
struct State {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<EndRequest> pending; // handed over, not yet taken
    bool endAtOnce = false;
    bool taking = false;
};
State& state = *new State;

// From here the system's default no longer ends the process on a request: the handler has them.
void handleConsoleControl() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(onConsoleControl, TRUE); });
}

} // namespace

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE; // not ours: the next handler, or the system's, has it
    }
    const EndRequest request = requestOf(event);
    {
        std::lock_guard guard(state.lock);
        if (state.endAtOnce && !state.taking) std::_Exit(endRequestExitStatus(request));
        state.pending.push_back(request);
        state.arrived.notify_all();
    }
    // Ctrl-C and Ctrl-Break: handled, the process goes on and the taking thread judges it.
    if (!endsOnReturn(event)) return TRUE;
    // Returning would end the process here, in the middle of a write or of the program's own ending, so
    // the handler never returns: the process ends its own way, when the program has judged the request and
    // let what runs finish. The system does not wait for that for ever: it ends the process after about 5 s
    // of a console's close (and after its own timeout at logoff and shutdown), and a write that takes
    // longer is then cut short. A process that has loaded user32 gets no logoff or shutdown event here at
    // all: its windows are told instead (WM_QUERYENDSESSION).
    for (;;)
        Sleep(INFINITE);
}

std::string endRequestName(EndRequest request) {
    switch (eventOf(request)) {
    case CTRL_C_EVENT:
        return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT:
        return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT:
        return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT:
        return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT:
        return "CTRL_SHUTDOWN_EVENT";
    }
    return "console event " + std::to_string(eventOf(request));
}

bool isInterrupt(EndRequest request) {
    return eventOf(request) == CTRL_C_EVENT || eventOf(request) == CTRL_BREAK_EVENT;
}

// The statuses a program ended by the matching signal has elsewhere (128 + SIGINT, SIGHUP, SIGTERM), so that
// a script reads the same number on either system. The system's own default, STATUS_CONTROL_C_EXIT, would
// not tell a closed console from Ctrl-C.
int endRequestExitStatus(EndRequest request) {
    switch (eventOf(request)) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return 128 + 2;
    case CTRL_CLOSE_EVENT:
        return 128 + 1;
    default:
        return 128 + 15;
    }
}

void holdEndRequests() {
    handleConsoleControl();
}

EndRequest pendingEndRequest() {
    std::lock_guard guard(state.lock);
    return state.pending.empty() ? 0 : state.pending.front();
}

void ignoreClosedPipes() {
    // Nothing to do: a write to a pipe that went away fails with an error and ends nothing.
}

void endAtOnceUntilTaken() {
    std::lock_guard guard(state.lock);
    state.endAtOnce = true;
    if (!state.taking && !state.pending.empty()) std::_Exit(endRequestExitStatus(state.pending.front()));
}

void takeEndRequests(std::function<void(EndRequest)> onRequest) {
    {
        std::lock_guard guard(state.lock);
        state.taking = true;
    }
    handleConsoleControl();
    std::thread([onRequest = std::move(onRequest)] {
        for (;;) {
            std::unique_lock guard(state.lock);
            state.arrived.wait(guard, [] { return !state.pending.empty(); });
            const EndRequest request = state.pending.front();
            state.pending.pop_front();
            guard.unlock();
            onRequest(request);
        }
    }).detach();
}

} // namespace Platform
