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

    // Call before any other thread is made: the signals are blocked in every thread and taken by one thread
    // of this class. The workflow is watched, not kept: once the program lets go of it, no update runs.
    // quitWindow (Window mode) runs on that thread when a signal arrives with no update running.
    static void install(Mode mode, const std::shared_ptr<UpdateWorkflow>& workflow,
                        std::function<void()> quitWindow);
    // The display is gone (any thread, typically the GUI thread inside X's error handling). Never returns.
    [[noreturn]] static void displayLost();
    // Command line: a signal asked the program to end while the update ran; it reports and ends once the
    // update has.
    static bool endRequested();
};
