// The program's signals in window mode: no thread before the window system is up (its start would take
// about twice as long with one), a signal meanwhile ends the program at once, and from then on every signal
// is judged by the signal thread, even one that the system hands to a thread which has it unblocked. Each
// case runs in a child process of its own: signals and their thread belong to the whole process.
#include "app/UnattendedEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

size_t threads() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                std::filesystem::directory_iterator()));
}

// Whether the calling thread has the three signals blocked. (Another thread's mask cannot be read from
// outside while it waits for them: the system shows them unblocked for the wait.)
bool blockedHere() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (const int sig : kSignals)
        if (sigismember(&mask, sig) != 1) return false;
    return true;
}

TEST(UnattendedEndDeathTest, BeforeTheWindowSystemNoThreadAndASignalEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : kSignals) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                const size_t before = threads();
                UnattendedEnd::install(UnattendedEnd::Mode::Window);
                if (threads() != before) std::_Exit(2);
                kill(getpid(), sig);
                std::_Exit(3);
            },
            testing::ExitedWithCode(128 + sig), "^$");
    }
}

TEST(UnattendedEndDeathTest, OnceTheWindowSystemIsUpTheSignalThreadJudgesEverySignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The window's quit request ends the child with 7: only the signal thread calls it. A thread made before
    // the window system was up keeps the signals unblocked; the main thread, and every thread it makes from
    // then on, must have them blocked.
    const struct {
        const char* what;
        bool strayThread, toTheStrayThread;
    } cases[] = {
        {"no other thread, sent to the process", false, false},
        {"a thread with them unblocked, sent to the process", true, false},
        {"sent to that thread", true, true},
    };
    for (const auto& c : cases)
        for (const int sig : kSignals) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
            EXPECT_EXIT(
                {
                    const size_t before = threads(); // a sanitizer's runtime may have one of its own
                    UnattendedEnd::install(UnattendedEnd::Mode::Window);
                    std::atomic<pid_t> strayTid{0};
                    pthread_t strayId{};
                    if (c.strayThread) {
                        std::thread stray([&strayTid] {
                            strayTid = gettid();
                            for (;;)
                                pause();
                        });
                        strayId = stray.native_handle();
                        stray.detach();
                        while (strayTid == 0)
                            std::this_thread::yield();
                    }
                    UnattendedEnd::windowSystemUp();
                    if (threads() < before + (c.strayThread ? 2u : 1u))
                        std::_Exit(2); // the signal thread runs
                    if (!blockedHere()) std::_Exit(4);
                    bool blockedInALaterThread = false;
                    std::thread([&] { blockedInALaterThread = blockedHere(); }).join();
                    if (!blockedInALaterThread) std::_Exit(5);
                    UnattendedEnd::windowReady([] { std::_Exit(7); });
                    if (c.toTheStrayThread)
                        pthread_kill(strayId, sig);
                    else
                        kill(getpid(), sig);
                    for (;;)
                        pause();
                },
                testing::ExitedWithCode(7), "^$");
        }
}

} // namespace
