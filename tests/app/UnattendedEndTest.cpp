// The program's signals in window mode: no thread before the window system is up (its start would take
// about twice as long with one), a signal meanwhile ends the program at once, and from then on every signal
// is judged by the signal thread, even one that the system hands to a thread which has it unblocked. Each
// case runs in a child process of its own: signals and their thread belong to the whole process.
#include "app/UnattendedEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

size_t threads() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                std::filesystem::directory_iterator()));
}

TEST(UnattendedEndDeathTest, BeforeTheWindowSystemNoThreadAndASignalEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const size_t before = threads();
            UnattendedEnd::install(UnattendedEnd::Mode::Window);
            if (threads() != before) std::_Exit(2);
            kill(getpid(), SIGTERM);
            std::_Exit(3);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(UnattendedEndDeathTest, OnceTheWindowSystemIsUpTheSignalThreadJudgesEverySignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The window's quit request ends the child with 7: only the signal thread calls it.
    for (const bool toTheStrayThread : {false, true}) {
        SCOPED_TRACE(toTheStrayThread ? "sent to a thread made before, with the signals unblocked"
                                      : "sent to the process");
        EXPECT_EXIT(
            {
                UnattendedEnd::install(UnattendedEnd::Mode::Window);
                std::thread stray([] {
                    for (;;)
                        pause();
                });
                const pthread_t strayId = stray.native_handle();
                stray.detach();
                UnattendedEnd::windowSystemUp();
                if (threads() < 3) std::_Exit(2);
                UnattendedEnd::windowReady([] { std::_Exit(7); });
                if (toTheStrayThread)
                    pthread_kill(strayId, SIGTERM);
                else
                    kill(getpid(), SIGTERM);
                for (;;)
                    pause();
            },
            testing::ExitedWithCode(7), "");
    }
}

} // namespace
