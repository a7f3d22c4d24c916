// The version string comes from the executable's own version resource.
#include "platform/ExecutableVersion.h"

#include <gtest/gtest.h>

TEST(ExecutableVersion, IsReadBackFromTheFilesVersionResource) {
    EXPECT_EQ(Platform::executableFileVersion(), "9.8.7 (R6)");
}
