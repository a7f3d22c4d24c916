#pragma once
// How the program ends when nobody can be asked: a signal (SIGTERM, SIGHUP from a closed terminal, SIGINT)
// or the loss of the display. None of them cuts a write short: the program lets the update workflow reach
// its outcome, writes that to standard error and the system log, and only then ends. Without an update in
// progress they end the program as usual (the window through its quit request).
#include <functional>
#include <memory>

class UpdateWorkflow;

class UnattendedEnd {
public:
    enum class Mode { Window, CommandLine };

    // First thing in main, before any other thread is made: the signals are taken by one thread of this
    // class, and every thread the program makes has them blocked. Until a workflow is watched and (Window
    // mode) the window is ready, a signal ends the program at once: nothing is being written. In Window mode
    // that thread starts only with windowSystemUp(): until then the process makes no thread with the
    // signals unblocked, and a handler ends the program on a signal, with the same status.
    static void install(Mode mode);
    // Window mode, once the window system has started (whether or not it could): from here the signals are
    // blocked in the calling thread and taken by the signal thread. A signal that still reaches another
    // thread is handed to it.
    static void windowSystemUp();
    // The workflow is watched, not kept: once the program lets go of it, no update runs. Its starts pass
    // through this class, so that a signal's decision (an update runs, or the program ends) and the start
    // of an update never interleave.
    static void watch(const std::shared_ptr<UpdateWorkflow>& workflow);
    // Window mode, once the window can take a quit request: quitWindow then runs on the signal thread when a
    // signal arrives with no update running.
    static void windowReady(std::function<void()> quitWindow);
    // For UpdateWorkflow::setStartGate of every workflow the program makes: null once the program ends.
    static std::shared_ptr<void> permitStart();
    // The display is gone, or the window was destroyed from outside (any thread, typically the GUI thread
    // inside X's error handling): an update in progress finishes first. Never returns; without an update
    // the program ends with status 1, or 0 when only its window went.
    [[noreturn]] static void displayLost(const char* why = "The display was lost", bool windowGone = false);
    // A signal asked the program to end after what runs: no update starts any more; the program reports what
    // ran and ends.
    static bool endRequested();
};
