// Runs a command against simulated units (one by default) that the unmodified libusb finds through umockdev's
// usbdevfs emulation, as if it were plugged in (usageText lists the options). --dump writes each unit's flash
// when COMMAND has ended. The exit code is COMMAND's.
#include "tools/emulated-unit/UsbdevfsBridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Printed whole to stdout for --help, and after a one-line reason to stderr by usage.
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
    "  --write-error-at-block N  GETSTATUS after block N of a download reports errWRITE\n"
    "  --no-return           leaves the bus after the write and never comes back\n"
    "  --dump FILE           writes the flash to FILE when COMMAND has ended (with --units, unit K's\n"
    "                        to FILE.SN000K, whatever serial number it is given)\n"
    "  --counts FILE         writes what the unit was sent to FILE when COMMAND has ended: a line each\n"
    "                        for all requests to its interface, DFU_DETACH, DFU_DNLOAD, DFU_ABORT, the\n"
    "                        vendor writes and bus resets\n"
    "                        (\"dnload 92\"), with --units as --dump names its files\n"
    "  --units N             N units on hub ports 1-1 ... 1-N, serial numbers SN0001 ... (default 1)\n"
    "  --unit K              the options after it apply to unit K alone, on top of those before\n"
    "                        (for example --units 3 --unit 2 --return-delay 7000)\n";

// Returns 2 so that main can hand a bad command line straight back as its exit code with "return
// usage(...)".
int usage(const char* why) {
    std::fprintf(stderr, "emulated-unit: %s\n%s", why, usageText);
    return 2;
}

// Base 0 takes decimal, "0x" hex and leading-zero octal ("010" is 8). It rejects empty text (end
// == text), trailing characters ("12ms"), overflow (ERANGE) and anything above max. "-1" wraps to
// the largest unsigned long and so fails the max check.
bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    // strtoul only sets errno on failure, so a stale value from earlier would reject a good
    // number.
    errno = 0;
    out = std::strtoul(text, &end, 0);
    return errno == 0 && end && *end == '\0' && end != text && out <= max;
}

// The command and this process run under umockdev's preload: the command so that its libusb sees the
// testbed, this process so that the testbed's uevents reach it.
void runUnderPreload(char** argv) {
    const char* old = std::getenv("LD_PRELOAD");
    // The preload is already in effect, either because this is the re-executed process or because
    // the caller set it up. Without this return, every exec would exec again, without end.
    if (old && std::strstr(old, "libumockdev-preload")) return;
    std::string preload = "libumockdev-preload.so.0";
    // Any preloads already present stay, after umockdev's.
    if (old && *old) preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    // Re-runs this same binary with the same arguments, so the loader now applies the new
    // LD_PRELOAD to this process too. execv only returns on failure.
    execv("/proc/self/exe", argv);
    std::perror("emulated-unit: re-exec");
    std::exit(1);
}

// A global, because the child-watch callback is a capture-less lambda whose only user data is the
// main loop. It stays 1 unless the callback runs.
int exitStatus = 1;

// One unit's options and where its flash goes when the command has ended.
struct UnitSetup {
    Platform::SimulatedUnit::Options options;
    // An empty path means no flash is loaded, dumped or counted for that unit.
    std::string flashIn, dumpOut, countsOut;
};

// Applies one option (and its value) to a unit; an empty string when it was one, else what is wrong.
// i is moved past the value.
std::string applyOption(int argc, char** argv, int& i, UnitSetup& u) {
    const std::string arg = argv[i];
    // When an option that needs a value has none, it falls through to the "unknown or incomplete
    // option" branch.
    const bool hasValue = i + 1 < argc;
    unsigned long n = 0;
    auto& options = u.options;
    if (arg == "--dfu-mode") {
        options.dfuMode = true;
    } else if (arg == "--revision" && hasValue) {
        // For example, "--revision 0x0018" parses to 24.
        if (!parseNumber(argv[++i], 0xFFFF, n)) return "--revision takes a number up to 0xFFFF";
        options.revision = uint16_t(n);
    } else if (arg == "--secondary" && hasValue) {
        if (!parseNumber(argv[++i], 0xFFFF, n)) return "--secondary takes a number up to 0xFFFF";
        options.vendorValue = uint16_t(n);
    } else if (arg == "--serial" && hasValue) {
        options.serialNumber = argv[++i];
        if (options.serialNumber.empty() || options.serialNumber.size() > 126) return "bad --serial";
    } else if (arg == "--dfu-error") {
        options.startInError = true;
    } else if (arg == "--wait-for-reset") {
        // Both fields change together, which gives the behaviour that usageText describes.
        options.manifestationTolerant = false;
        options.willDetach = false;
    } else if (arg == "--alt-settings" && hasValue) {
        // parseNumber accepts 0, so a zero count of alternate settings is refused here.
        if (!parseNumber(argv[++i], 16, n) || n == 0) return "--alt-settings takes 1 to 16";
        options.alternateSettings = uint8_t(n);
    } else if (arg == "--return-delay" && hasValue) {
        if (!parseNumber(argv[++i], 600000, n)) return "--return-delay takes milliseconds";
        options.returnDelayMs = uint32_t(n);
    } else if (arg == "--short-replies" && hasValue) {
        if (!parseNumber(argv[++i], 5, n)) return "--short-replies takes 0 to 5";
        options.faults.shortDfuReplies = size_t(n);
    } else if (arg == "--remove-at-block" && hasValue) {
        if (!parseNumber(argv[++i], 0xFFFF, n)) return "--remove-at-block takes a block number";
        options.faults.removeAtBlock = int(n);
    } else if (arg == "--replug-after" && hasValue) {
        if (!parseNumber(argv[++i], 600000, n)) return "--replug-after takes milliseconds";
        options.faults.replugAfterMs = uint32_t(n);
    } else if (arg == "--write-error-at-block" && hasValue) {
        if (!parseNumber(argv[++i], 0xFFFF, n)) return "--write-error-at-block takes a block number";
        options.faults.statusErrorAtBlock = int(n);
    } else if (arg == "--no-return") {
        options.faults.noReturn = true;
    } else if (arg == "--flash" && hasValue) {
        u.flashIn = argv[++i];
    } else if (arg == "--dump" && hasValue) {
        u.dumpOut = argv[++i];
    } else if (arg == "--counts" && hasValue) {
        u.countsOut = argv[++i];
    } else {
        // This also catches a valid value-taking option given as the last argument, such as a
        // trailing "--flash".
        return "unknown or incomplete option: " + arg;
    }
    // The empty string means the option was applied.
    return {};
}

// Success is judged by the stream state after the write. The message covers a file that cannot be
// opened as well as a failed write.
bool dump(const Platform::SimulatedUnit& unit, const std::string& file) {
    const auto flash = unit.flash();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(flash.data()), std::streamsize(flash.size()));
    if (out) return true;
    std::fprintf(stderr, "emulated-unit: cannot write %s\n", file.c_str());
    return false;
}

// What reached the unit, so that a test can tell that nothing did: not only a whole image written.
bool writeCounts(const Platform::SimulatedUnit& unit, const std::string& file) {
    // USB bmRequestType values for class and vendor requests addressed to an interface: 0x21 and
    // 0x41 go host to device, 0xA1 and 0xC1 go device to host.
    constexpr uint8_t kClassOut = 0x21, kClassIn = 0xA1, kVendorOut = 0x41, kVendorIn = 0xC1;
    // Every request to the interface (class and vendor, either way), then the ones that change the unit.
    int toInterface = 0;
    // Sums 4 types times 256 request codes. Any class or vendor request to the interface is
    // counted; standard requests are not.
    for (int request = 0; request < 256; ++request)
        for (const uint8_t type : {kClassOut, kClassIn, kVendorOut, kVendorIn})
            toInterface += unit.requestCount(type, uint8_t(request));
    std::ofstream out(file);
    // One "name count" line each, for example "dnload 92".
    out << "interface " << toInterface << "\n"
        << "detach " << unit.requestCount(kClassOut, 0) << "\n"
        << "dnload " << unit.requestCount(kClassOut, 1) << "\n"
        << "abort " << unit.requestCount(kClassOut, 6) << "\n"
        << "vendor " << unit.requestCount(kVendorOut, 0x1D) << "\n"
        << "reset " << unit.busResetCount() << "\n";
    if (out) return true;
    std::fprintf(stderr, "emulated-unit: cannot write %s\n", file.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before parsing: the re-exec keeps argv, so the options are parsed only in the preloaded
    // process.
    runUnderPreload(argv);
    // Options before any --unit apply to every unit; those after --unit K to unit K alone, on top.
    UnitSetup common;
    // Sorted by unit number, so rbegin gives the highest K that was named.
    std::map<unsigned long, std::vector<int>> perUnit; // argv positions of each unit's own options
    // current == 0 means no --unit has been seen yet.
    unsigned long units = 1, current = 0;
    bool serialGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long n = 0;
        if (arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (arg == "--") {
            // i now points at COMMAND; if the loop ends without "--", i equals argc.
            ++i;
            break;
        } else if (arg == "--units" && i + 1 < argc) {
            // --units and --unit are matched before the per-unit branch, so a second --unit
            // switches the target instead of being stored as one of its options.
            if (!parseNumber(argv[++i], 16, n) || n == 0) return usage("--units takes 1 to 16");
            units = n;
        } else if (arg == "--unit" && i + 1 < argc) {
            if (!parseNumber(argv[++i], 16, n) || n == 0) return usage("--unit takes 1 to 16");
            current = n;
        } else if (current != 0) {
            // The index is stored before applyOption moves i past the value, so a later replay
            // starts at the option's name.
            perUnit[current].push_back(i);
            UnitSetup scratch; // checked now, applied per unit below
            // Errors surface now, before any unit exists; the replay below can then ignore the
            // return value.
            if (const std::string why = applyOption(argc, argv, i, scratch); !why.empty())
                return usage(why.c_str());
        } else {
            // Only tracks --serial among the common options; after --unit K it is allowed.
            serialGiven = serialGiven || arg == "--serial";
            if (const std::string why = applyOption(argc, argv, i, common); !why.empty())
                return usage(why.c_str());
        }
    }
    if (i >= argc) return usage("missing COMMAND");
    // For example, "--units 2 --unit 3" is refused.
    if (!perUnit.empty() && perUnit.rbegin()->first > units)
        return usage("--unit names a unit beyond --units");
    // A common serial number would be overwritten by the generated SN000K anyway.
    if (units > 1 && serialGiven) return usage("with --units, give --serial after --unit K");

    std::vector<UnitSetup> setups;
    for (unsigned long k = 1; k <= units; ++k) {
        // Every unit starts from the common options. With "--units 3 --unit 2 --return-delay
        // 7000", units 1 and 3 keep the common options and unit 2 also gets returnDelayMs 7000.
        UnitSetup u = common;
        if (units > 1) {
            char serial[16];
            // k = 3 gives "SN0003"; k is at most 16, so the text fits.
            std::snprintf(serial, sizeof serial, "SN%04lu", k);
            u.options.serialNumber = serial;
            // The suffix comes from k, before unit K's own options run, so a --serial after --unit
            // K does not change it. A --dump after --unit K replaces the path outright.
            if (!common.dumpOut.empty()) u.dumpOut = common.dumpOut + "." + serial;
            if (!common.countsOut.empty()) u.countsOut = common.countsOut + "." + serial;
        }
        for (int position : perUnit[k]) {
            int at = position;
            // Replays on a copy of the index so i, which marks COMMAND, stays put; validity was
            // checked during parsing.
            applyOption(argc, argv, at, u);
        }
        setups.push_back(std::move(u));
    }
    std::vector<std::shared_ptr<Platform::SimulatedUnit>> simulated;
    for (const UnitSetup& u : setups) {
        auto unit = std::make_shared<Platform::SimulatedUnit>(u.options);
        if (!u.flashIn.empty()) {
            std::ifstream in(u.flashIn, std::ios::binary);
            if (!in) return usage(("cannot read " + u.flashIn).c_str());
            // istreambuf_iterator takes every byte unchanged, whitespace included.
            unit->setFlash(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        }
        simulated.push_back(std::move(unit));
    }

    // The testbed first: it sets $UMOCKDEV_DIR, which the command inherits.
    UMockdevTestbed* testbed = umockdev_testbed_new();
    // Stays 1 if COMMAND cannot be started.
    int result = 1;
    {
        // The inner scope destroys every bridge before the flash is dumped and before the testbed
        // is released.
        std::vector<std::unique_ptr<UsbdevfsBridge>> bridges;
        for (size_t k = 0; k < simulated.size(); ++k) {
            // Port k + 1 puts the units on 1-1 ... 1-N, as usageText says.
            bridges.push_back(std::make_unique<UsbdevfsBridge>(testbed, simulated[k], int(k + 1)));
            std::string error;
            if (!bridges.back()->plug(&error)) {
                std::fprintf(stderr, "emulated-unit: %s\n", error.c_str());
                // Bridges hold the testbed pointer, so they go before the testbed.
                bridges.clear();
                g_object_unref(testbed);
                return 1;
            }
        }
        GPid pid;
        GError* err = nullptr;
        // argv + i is the null-terminated tail: COMMAND and its arguments. DO_NOT_REAP_CHILD is
        // required for g_child_watch_add. The child inherits this environment, LD_PRELOAD and
        // $UMOCKDEV_DIR included.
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
                    // A normal exit keeps its status; death by a signal maps to 128 + signal as
                    // shells do, so SIGKILL (9) gives 137.
                    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                },
                loop);
            // Runs the default main context until the callback quits it when COMMAND ends.
            g_main_loop_run(loop);
            g_main_loop_unref(loop);
            result = exitStatus;
        }
        // Waits for any re-enumeration a unit has started, so the units are not mid-change when
        // their flash and counts are read.
        for (auto& bridge : bridges)
            bridge->settle();
    }
    for (size_t k = 0; k < setups.size(); ++k) {
        // A failed dump turns a 0 result into 1, but never masks a nonzero status from COMMAND.
        if (!setups[k].dumpOut.empty() && !dump(*simulated[k], setups[k].dumpOut) && result == 0) result = 1;
        if (!setups[k].countsOut.empty() && !writeCounts(*simulated[k], setups[k].countsOut) && result == 0)
            result = 1;
    }
    // Released last, after every bridge is gone.
    g_object_unref(testbed);
    return result;
}
