#include "platform/EndRequests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {
// Empty until holdEndRequests: no signal is the program's before it.
sigset_t handled;

// The signal thread and its process, once it runs (set before taking is).
pthread_t taker{};
pid_t takerProcess = 0;
std::atomic<bool> taking{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Before the signal thread: nothing has begun, so the program ends at once, as that thread would end it.
// After it (a thread made while the signals were unblocked, or one that unblocks them to start a helper):
// the signal thread judges it. A forked child before its exec has no signal thread: it ends. All of it is
// async-signal-safe.
void endAtOnce(int sig) {
    if (taking.load(std::memory_order_acquire) && getpid() == takerProcess) {
        const int saved = errno;
        pthread_kill(taker, sig);
        errno = saved;
        return;
    }
    std::_Exit(128 + sig);
}
} // namespace

std::string endRequestName(EndRequest request) {
    if (const char* abbreviation = sigabbrev_np(request)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(request);
}

bool isInterrupt(EndRequest request) {
    return request == SIGINT;
}

int endRequestExitStatus(EndRequest request) {
    return 128 + request;
}

void holdEndRequests() {
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
}

EndRequest pendingEndRequest() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        if (sigismember(&pending, sig) == 1 && sigismember(&handled, sig) == 1) return sig;
    return 0;
}

void ignoreClosedPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void endAtOnceUntilTaken() {
    struct sigaction end {};
    end.sa_handler = endAtOnce;
    end.sa_flags = SA_RESTART; // a thread the handler returns to goes on with what it was doing
    sigemptyset(&end.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &end, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void takeEndRequests(std::function<void(EndRequest)> onRequest) {
    // Blocked first: a signal from here waits for the thread.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    std::thread thread([onRequest = std::move(onRequest)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&handled, &sig) != 0) continue;
            onRequest(sig);
        }
    });
    taker = thread.native_handle();
    takerProcess = getpid();
    taking.store(true, std::memory_order_release);
    thread.detach();
}

} // namespace Platform
