#include "app/CommandLine.h"
#include "uia/AppModule.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr const char* kUpdaterName = "Taliska+ Updater";
constexpr const char* kDefaultVersion = "1.0.0 (R279)";
} // namespace

int main(int argc, char** argv) {
    const CommandLine cl = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (cl.action) {
    case CommandLine::Action::ShowVersion: {
        std::string version;
        if (!UIA::AppModule::fileVersion(version)) version = kDefaultVersion;
        std::printf("%s %s\n", kUpdaterName, version.c_str());
        return 0;
    }
    case CommandLine::Action::ShowHelp:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::BadUsage:
        std::fprintf(stderr, "taliska-updater: %s\n\n%s", cl.error.c_str(), usageText().c_str());
        return 2;
    case CommandLine::Action::RunWindow:
        break;
    }
    std::fputs("taliska-updater: this build does not have the updater window yet; see --help.\n", stderr);
    return 1;
}
