// The lock that keeps two of our processes off one unit and off the history: taken once at a time, and
// never through a folder or file that someone else could have put in its way.
#include "platform/FileLock.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Platform::FileLock;
using namespace std::chrono_literals;

TEST(FileLock, OneHolderAtATimeAndFreeOnceItGoes) {
    TempDir dir;
    const fs::path file = dir.path() / "locks" / "SN0001%401-1.lock";
    FileLock::Result result{};
    std::string why;
    auto first = FileLock::take(file, 0ms, &result, &why);
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(result, FileLock::Result::Taken);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FileLock::take(file, 30ms, &result, &why)) << "a second open file of this process";
    EXPECT_EQ(result, FileLock::Result::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "waited as long as asked";

    first.reset();
    EXPECT_TRUE(FileLock::take(file, 0ms, &result, &why)) << why;
}

TEST(FileLock, AFolderOrFileSomeoneElseCouldHavePlacedIsRefused) {
    const struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder, const fs::path& victim);
    } cases[] = {
        {"the folder is a link",
         [](const fs::path& folder, const fs::path& victim) {
             fs::create_symlink(victim.parent_path(), folder);
         }},
        {"others may write the folder",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }},
        {"the folder is a file",
         [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "x"; }},
        {"the lock file is a link to another file",
         [](const fs::path& folder, const fs::path& victim) {
             ::mkdir(folder.c_str(), 0700);
             fs::create_symlink(victim, folder / "unit.lock");
         }},
        {"the lock file is a folder",
         [](const fs::path& folder, const fs::path&) {
             ::mkdir(folder.c_str(), 0700);
             fs::create_directory(folder / "unit.lock");
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path victim = dir.write("elsewhere/precious", "keep me");
        const fs::path folder = dir.path() / "locks";
        const fs::perms victimPerms = fs::status(victim).permissions();
        c.prepare(folder, victim);
        FileLock::Result result{};
        std::string why;
        EXPECT_FALSE(FileLock::take(folder / "unit.lock", 0ms, &result, &why)) << c.what;
        EXPECT_EQ(result, FileLock::Result::Unavailable) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me") << c.what;
        EXPECT_EQ(fs::status(victim).permissions(), victimPerms) << c.what;
    }
}

TEST(FileLock, NamesFromAUnitStayInTheFolder) {
    const struct {
        const char* from;
        const char* safe;
    } cases[] = {
        {"SN0001", "SN0001"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {"SN 1\x1b\n", "SN%201%1B%0A"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileLock::safeName(c.from), c.safe) << c.from;
}

// A folder that cannot be used (one a sudo run left behind, one others may write) gives way to the next
// candidate; a lock held in the first usable one is busy, not skipped; with none usable every reason is told.
TEST(FileLock, TheFirstUsableFolderOfTheCandidatesHoldsTheLock) {
    TempDir dir;
    const fs::path open = dir.path() / "open", first = dir.path() / "first", second = dir.path() / "second";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const fs::path file = dir.write("file", "x");
    FileLock::Result result{};
    std::string why;

    auto held = FileLock::takeFirst({open, file, first, second}, "port-1-1", &result, &why);
    ASSERT_TRUE(held) << why;
    EXPECT_EQ(result, FileLock::Result::Taken);
    EXPECT_TRUE(fs::exists(first / "port-1-1"));
    EXPECT_FALSE(fs::exists(second / "port-1-1")) << "taken once, in the first usable folder";

    EXPECT_FALSE(FileLock::takeFirst({open, first, second}, "port-1-1", &result, &why));
    EXPECT_EQ(result, FileLock::Result::Busy) << "a held lock is not gone round through the next folder";
    EXPECT_TRUE(FileLock::takeFirst({open, first, second}, "port-1-2", &result, &why)) << "another unit";

    EXPECT_FALSE(FileLock::takeFirst({open, file}, "port-1-1", &result, &why));
    EXPECT_EQ(result, FileLock::Result::Unavailable);
    EXPECT_NE(why.find(open.string()), std::string::npos) << why;
    EXPECT_NE(why.find(file.string()), std::string::npos) << why;
    EXPECT_FALSE(FileLock::takeFirst({}, "port-1-1", &result, &why));
    EXPECT_EQ(result, FileLock::Result::Unavailable);

    // A holder that lets go within the wait (another updater that only asked whether the unit is busy) is
    // waited for; without a wait it counts as busy. The wait is a bound, far above the hold.
    std::thread briefly([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.reset();
    });
    auto next = FileLock::takeFirst({first}, "port-1-1", &result, &why, std::chrono::seconds(10));
    briefly.join();
    EXPECT_TRUE(next) << why;
}
