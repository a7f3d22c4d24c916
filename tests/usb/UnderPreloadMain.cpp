// The main of test executables that talk to emulated units through umockdev: the whole process runs under
// umockdev's preload (so that its libusb and its uevent listeners see the testbed), re-executing itself
// once to get there. In a sanitizer build the sanitizer's runtime must come before every other preloaded
// library, so it goes first; ThreadSanitizer is told to leave the emulation's own races alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::string value = "libumockdev-preload.so.0";
#ifdef TALISKA_PRELOAD_FIRST
        value = std::string(TALISKA_PRELOAD_FIRST) + ":" + value;
#endif
#ifdef TALISKA_TSAN_SUPPRESSIONS
        const char* options = std::getenv("TSAN_OPTIONS");
        const std::string tsan =
            std::string(options ? options : "") + " suppressions=" + TALISKA_TSAN_SUPPRESSIONS;
        setenv("TSAN_OPTIONS", tsan.c_str(), 1);
#endif
        if (preload && *preload) value += std::string(":") + preload;
        setenv("LD_PRELOAD", value.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("re-exec under umockdev");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
