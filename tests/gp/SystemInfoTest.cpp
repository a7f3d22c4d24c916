// What the program reports of the system and of its own process (diagnostics, the start-up's trace).
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(SystemInfo, NamesTheSystemWithItsVersionAndTheComputer) {
    // "Linux 6.1.0-18-amd64", "Windows 10.0.19045": support sorts reports by both parts.
    const std::string system = Platform::systemName();
    EXPECT_TRUE(std::regex_search(system, std::regex("^[A-Za-z]+ [0-9]+\\.[0-9]+"))) << system;
    const std::string computer = Platform::computerName();
    EXPECT_FALSE(computer.empty());
    EXPECT_EQ(computer.find('\0'), std::string::npos) << "the name ends where the system's does";
}

TEST(SystemInfo, TimeSinceTheProcessStartedIsInMillisecondsAndGrows) {
    const double before = Platform::millisecondsSinceProcessStart();
    EXPECT_GT(before, 0);
    EXPECT_LT(before, 3600e3) << "this test's own process began less than an hour ago";
    std::this_thread::sleep_for(60ms);
    const double after = Platform::millisecondsSinceProcessStart();
    // The start is fixed; the clock read against it has a resolution of up to 16 ms (Windows).
    EXPECT_GT(after - before, 40);
    EXPECT_LT(after - before, 10e3);
}
