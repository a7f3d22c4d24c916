#include "app/CommandLine.h"
#include "uia/AppModule.h"

#include <gtest/gtest.h>

TEST(CommandLine, Options) {
    using A = CommandLine::Action;
    const struct {
        std::vector<std::string> args;
        A action;
    } cases[] = {
        {{}, A::RunWindow},    {{"--version"}, A::ShowVersion}, {{"--help"}, A::ShowHelp},
        {{"-h"}, A::ShowHelp}, {{"--bogus"}, A::BadUsage},      {{"--version", "x"}, A::BadUsage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLine::parse(c.args).action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(CommandLine::parse({"--bogus"}).error, "unknown option: --bogus");
}

TEST(FileVersion, FromTheExecutablesBundle) {
    std::string version = "Taliska+ Updater ";
    EXPECT_TRUE(UIA::AppModule::fileVersion(version));
    EXPECT_EQ(version, "Taliska+ Updater 1.0.0 (R279)");
}
