/*
 * Asks the running system itself, so only facts that hold on any suitable machine are checked.
 */
#include "platform/window/process_info.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

TEST(ProgramPath, IsTheRunningProgram) {
    const std::filesystem::path own = ProgramPath();
    EXPECT_TRUE(own.is_absolute()) << own;
    // Tied to the test binary's file name: renaming the binary means changing this line.
    EXPECT_EQ(own.filename(), "platform_window_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(own)) << own;
}

TEST(SystemVersion, ReportsTheDriverFamily) {
    SystemVersion v;
    ASSERT_TRUE(GetSystemVersion(v));
    EXPECT_EQ(v.platform, 2u);
    EXPECT_GT(v.major, 0);
}

}  // namespace
}  // namespace platform
