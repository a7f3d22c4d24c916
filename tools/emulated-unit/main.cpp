// Runs a command against one simulated unit that the unmodified libusb finds through umockdev's usbdevfs
// emulation, as if it were plugged in (usageText lists the options). --dump writes the unit's flash when
// COMMAND has ended. The exit code is COMMAND's.
#include "tools/emulated-unit/UsbdevfsBridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const usageText =
    "usage: emulated-unit [OPTIONS] -- COMMAND [ARGS]\n"
    "  --dfu-mode            starts in update mode\n"
    "  --dfu-error           starts in update mode in dfuERROR (errFIRMWARE), its application corrupt\n"
    "  --revision 0xNNNN     firmware revision (default 0x0018)\n"
    "  --secondary N         secondary revision (default 5)\n"
    "  --serial S            serial number (default SN0001)\n"
    "  --wait-for-reset      not manifestation tolerant and no self-detach: after manifestation waits in\n"
    "                        dfuMANIFEST-WAIT-RESET for the host's USB reset\n"
    "  --alt-settings N      alternate settings of the DFU interface in update mode (default 1)\n"
    "  --return-delay MS     comes back this much later after leaving the bus\n"
    "  --short-replies N     GETSTATUS and GETSTATE answer at most N bytes\n"
    "  --remove-at-block N   is pulled out when block N of a download arrives\n"
    "  --replug-after MS     ... and plugged in again this much later\n"
    "  --flash FILE          initial flash\n"
    "  --dump FILE           writes the flash to FILE when COMMAND has ended\n";

int usage(const char* why) {
    std::fprintf(stderr, "emulated-unit: %s\n%s", why, usageText);
    return 2;
}

bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(text, &end, 0);
    return errno == 0 && end && *end == '\0' && end != text && out <= max;
}

// The command and this process run under umockdev's preload: the command so that its libusb sees the
// testbed, this process so that the testbed's uevents reach it.
void runUnderPreload(char** argv) {
    const char* old = std::getenv("LD_PRELOAD");
    if (old && std::strstr(old, "libumockdev-preload")) return;
    std::string preload = "libumockdev-preload.so.0";
    if (old && *old) preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("emulated-unit: re-exec");
    std::exit(1);
}

int exitStatus = 1;

} // namespace

int main(int argc, char** argv) {
    runUnderPreload(argv);
    Platform::SimulatedUnit::Options options;
    std::string flashIn, dumpOut;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long n = 0;
        if (arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg == "--dfu-mode") {
            options.dfuMode = true;
        } else if (arg == "--revision" && hasValue) {
            if (!parseNumber(argv[++i], 0xFFFF, n)) return usage("--revision takes a number up to 0xFFFF");
            options.revision = uint16_t(n);
        } else if (arg == "--secondary" && hasValue) {
            if (!parseNumber(argv[++i], 0xFFFF, n)) return usage("--secondary takes a number up to 0xFFFF");
            options.vendorValue = uint16_t(n);
        } else if (arg == "--serial" && hasValue) {
            options.serialNumber = argv[++i];
            if (options.serialNumber.empty() || options.serialNumber.size() > 126)
                return usage("bad --serial");
        } else if (arg == "--dfu-error") {
            options.startInError = true;
        } else if (arg == "--wait-for-reset") {
            options.manifestationTolerant = false;
            options.willDetach = false;
        } else if (arg == "--alt-settings" && hasValue) {
            if (!parseNumber(argv[++i], 16, n) || n == 0) return usage("--alt-settings takes 1 to 16");
            options.alternateSettings = uint8_t(n);
        } else if (arg == "--return-delay" && hasValue) {
            if (!parseNumber(argv[++i], 600000, n)) return usage("--return-delay takes milliseconds");
            options.returnDelayMs = uint32_t(n);
        } else if (arg == "--short-replies" && hasValue) {
            if (!parseNumber(argv[++i], 5, n)) return usage("--short-replies takes 0 to 5");
            options.faults.shortDfuReplies = size_t(n);
        } else if (arg == "--remove-at-block" && hasValue) {
            if (!parseNumber(argv[++i], 0xFFFF, n)) return usage("--remove-at-block takes a block number");
            options.faults.removeAtBlock = int(n);
        } else if (arg == "--replug-after" && hasValue) {
            if (!parseNumber(argv[++i], 600000, n)) return usage("--replug-after takes milliseconds");
            options.faults.replugAfterMs = uint32_t(n);
        } else if (arg == "--flash" && hasValue) {
            flashIn = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            dumpOut = argv[++i];
        } else {
            return usage(("unknown or incomplete option: " + arg).c_str());
        }
    }
    if (i >= argc) return usage("missing COMMAND");

    auto unit = std::make_shared<Platform::SimulatedUnit>(options);
    if (!flashIn.empty()) {
        std::ifstream in(flashIn, std::ios::binary);
        if (!in) return usage(("cannot read " + flashIn).c_str());
        unit->setFlash(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }

    // The testbed first: it sets $UMOCKDEV_DIR, which the command inherits.
    UMockdevTestbed* testbed = umockdev_testbed_new();
    int result = 1;
    {
        UsbdevfsBridge bridge(testbed, unit);
        std::string error;
        if (!bridge.plug(&error)) {
            std::fprintf(stderr, "emulated-unit: %s\n", error.c_str());
            g_object_unref(testbed);
            return 1;
        }
        GPid pid;
        GError* err = nullptr;
        if (!g_spawn_async(
                nullptr, argv + i, nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN),
                nullptr, nullptr, &pid, &err)) {
            std::fprintf(stderr, "emulated-unit: cannot start %s: %s\n", argv[i], err->message);
            g_clear_error(&err);
        } else {
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            g_child_watch_add(
                pid,
                [](GPid child, gint status, gpointer l) {
                    g_spawn_close_pid(child);
                    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                },
                loop);
            g_main_loop_run(loop);
            g_main_loop_unref(loop);
            result = exitStatus;
        }
        bridge.settle();
    }
    if (!dumpOut.empty()) {
        const auto flash = unit->flash();
        std::ofstream out(dumpOut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
        if (!out) {
            std::fprintf(stderr, "emulated-unit: cannot write %s\n", dumpOut.c_str());
            if (result == 0) result = 1;
        }
    }
    g_object_unref(testbed);
    return result;
}
