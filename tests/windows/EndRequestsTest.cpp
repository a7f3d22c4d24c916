// The console's control events on Windows: each reaches the taking thread under its own name, Ctrl-C and
// Ctrl-Break count as the terminal's interrupt, and a close, logoff or shutdown never lets the system end
// the process behind the program's back (it does so once the handler returns). No program can send the
// console's close, and Wine sends no Ctrl-Break without a console of its own: the tests call the handler
// as the system does, on a thread of its own.
#include "platform/EndRequests.h"
#include "platform/SystemInfo.h"
#include "platform/windows/ConsoleControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Platform::onConsoleControl;

namespace {

struct Event {
    DWORD event;
    const char* name;
    bool interrupt;
    int exitStatus;
    bool endsOnReturn; // the system ends the process once the handler returns
};
constexpr Event kEvents[] = {
    {CTRL_C_EVENT, "CTRL_C_EVENT", true, 130, false},
    {CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT", true, 130, false},
    {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT", false, 129, true},
    {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT", false, 143, true},
    {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT", false, 143, true},
};

// What the taking thread was handed, in order. Never destroyed: that thread outlives the tests.
struct Taken {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Platform::EndRequest> requests;
};
Taken& taken = *new Taken;

void takeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Platform::holdEndRequests();
        Platform::takeEndRequests([](Platform::EndRequest request) {
            std::lock_guard guard(taken.lock);
            taken.requests.push_back(request);
            taken.arrived.notify_all();
        });
    });
}

// The next request the taking thread was handed; 0 if none comes.
Platform::EndRequest nextTaken() {
    std::unique_lock guard(taken.lock);
    if (!taken.arrived.wait_for(guard, 5s, [] { return !taken.requests.empty(); })) return 0;
    const Platform::EndRequest request = taken.requests.front();
    taken.requests.pop_front();
    return request;
}

// Calls the handler as the system does; the flag tells whether it has returned.
std::shared_ptr<std::atomic<bool>> sendOnItsOwnThread(DWORD event) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([event, returned] {
        onConsoleControl(event);
        returned->store(true);
    }).detach();
    return returned;
}

} // namespace

TEST(EndRequests, EveryConsoleEventReachesTheTakingThreadByName) {
    takeOnce();
    for (const Event& e : kEvents) {
        SCOPED_TRACE(e.name);
        const auto returned = sendOnItsOwnThread(e.event);
        const Platform::EndRequest request = nextTaken();
        ASSERT_NE(request, 0) << "not handed to the taking thread";
        EXPECT_EQ(Platform::endRequestName(request), e.name);
        EXPECT_EQ(Platform::isInterrupt(request), e.interrupt);
        EXPECT_EQ(Platform::endRequestExitStatus(request), e.exitStatus);
        if (e.endsOnReturn) {
            // Well past the taking thread's judgement: the handler still holds the process.
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(returned->load()) << "the system would end the process now";
        } else {
            for (int i = 0; i < 500 && !returned->load(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(returned->load()) << "Ctrl-C must let the process go on";
        }
    }
}

TEST(EndRequests, AnEventNotOursIsLeftToTheNextHandler) {
    takeOnce();
    EXPECT_FALSE(onConsoleControl(3)); // no such event today
    EXPECT_TRUE(onConsoleControl(CTRL_C_EVENT));
    EXPECT_EQ(Platform::endRequestName(nextTaken()), "CTRL_C_EVENT") << "the unknown event was handed on";
}

// Before the taking thread, in the window's start: each event ends the process at once with its status,
// also one that came while the requests were held and is pending when the program lets them through.
TEST(EndRequestsDeathTest, BeforeTheTakingThreadAnEventEndsTheProcessWithItsStatus) {
    for (const Event& e : kEvents) {
        SCOPED_TRACE(e.name);
        EXPECT_EXIT(
            {
                Platform::holdEndRequests();
                Platform::endAtOnceUntilTaken();
                onConsoleControl(e.event);
                std::_Exit(3);
            },
            testing::ExitedWithCode(e.exitStatus), "");
        EXPECT_EXIT(
            {
                Platform::holdEndRequests();
                sendOnItsOwnThread(e.event);
                for (int i = 0; i < 500 && !Platform::pendingEndRequest(); ++i)
                    Sleep(10);
                if (Platform::endRequestName(Platform::pendingEndRequest()) != e.name) std::_Exit(2);
                if (Platform::endRequestName(Platform::pendingEndRequest()) != e.name)
                    std::_Exit(4); // looking does not take it
                Platform::endAtOnceUntilTaken();
                std::_Exit(3);
            },
            testing::ExitedWithCode(e.exitStatus), "");
    }
}

TEST(SystemInfoOnWindows, TheSystemsOwnVersionAndNoTerminalInNulOrAPipe) {
    // The kernel's version, not the 6.2 that the system tells a program without a manifest.
    EXPECT_EQ(Platform::systemName().rfind("Windows ", 0), 0u) << Platform::systemName();
    EXPECT_NE(Platform::systemName(), "Windows 6.2.9200");

    // NUL is a character device (the C runtime's _isatty says yes) and a pipe is what a Unix-like terminal
    // emulator gives: neither is a terminal a person works at.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
    for (const HANDLE h : {nul, readEnd}) {
        SetStdHandle(STD_INPUT_HANDLE, h);
        EXPECT_FALSE(Platform::isTerminal(Platform::StandardStream::Input));
    }
    SetStdHandle(STD_INPUT_HANDLE, savedInput);
    for (const HANDLE h : {nul, readEnd, writeEnd})
        CloseHandle(h);
}
