#include "app/CommandLine.h"
#include "app/VersionResource.h"

#include <gtest/gtest.h>

TEST(CommandLine, Options) {
    using A = CommandLine::Action;
    const struct {
        std::vector<std::string> args;
        A action;
    } cases[] = {
        {{}, A::RunWindow}, {{"--version"}, A::ShowVersion}, {{"--help"}, A::ShowHelp},
        {{"-h"}, A::ShowHelp}, {{"--bogus"}, A::BadUsage},   {{"--version", "x"}, A::BadUsage},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLine::parse(c.args).action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(CommandLine::parse({"--bogus"}).error, "unknown option: --bogus");
}

TEST(VersionResource, FromTheBundleOrTheFallback) {
    EXPECT_EQ(readVersionString(GP::ResourceModule::executable(), "fallback"), "1.0.0 (R279)");
    EXPECT_EQ(readVersionString(GP::ResourceModule(), "1.0.0 (R279)"), "1.0.0 (R279)");
    static const unsigned char empty[] = "\n";
    const GP::ResourceEntry entries[] = {{"VERSION", "FILEVERSION", empty, 1}};
    EXPECT_EQ(readVersionString(GP::ResourceModule(entries), "fallback"), "fallback");
}
