// Who holds a device open: another process that has the file open is named, this process and a file that
// nobody holds are not, and a port path cannot name anything outside the USB device folder.
#include "platform/usb/DeviceHolders.h"
#include "tests/gp/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(DeviceHolders, NamesTheOtherProcessesThatHoldTheFile) {
    const auto file =
        std::filesystem::temp_directory_path() / ("taliska-holders-" + std::to_string(getpid()));
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    const int mine = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(mine, 0);
    EXPECT_TRUE(Platform::holdersOf(file).empty()) << "this process is not another program";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "unit\x1b[2Jholder");
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (write(ready[1], "x", 1) != 1 || fd < 0) _exit(1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto holders = Platform::holdersOf(file);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ::close(mine);
    ::close(ready[0]);
    ::close(ready[1]);
    std::filesystem::remove(file);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, child);
    EXPECT_EQ(Platform::holdersText(holders), "unit?[2Jholder (process " + std::to_string(child) + ")")
        << "a process's name cannot reach the terminal";
}

TEST(DeviceHolders, APortPathNamesOnlyAUsbDevice) {
    // Each name below leads to a folder with a device's numbers: only the filter keeps it out.
    TempDir sys;
    const std::string tooLong(40, '1');
    const auto device = [&](const std::filesystem::path& folder) {
        sys.write(folder / "busnum", "3\n");
        sys.write(folder / "devnum", "12\n");
    };
    for (const char* folder : {"devices/1-1", "devices/1-1 ", "devices/1-x", "devices", ".", "etc"})
        device(folder);
    device(std::filesystem::path("devices") / tooLong);
    const auto devices = sys.path() / "devices";
    EXPECT_EQ(Platform::usbDeviceNode("1-1", devices), "/dev/bus/usb/003/012");
    EXPECT_TRUE(Platform::usbDeviceNode("1-2", devices).empty()) << "a device that is gone";
    for (const std::string& bad :
         {std::string(), std::string("../etc"), std::string("1-1/../.."), std::string("."), std::string(".."),
          std::string("1-1 "), std::string("1-x"), tooLong})
        EXPECT_TRUE(Platform::usbDeviceNode(bad, devices).empty()) << bad;
}
