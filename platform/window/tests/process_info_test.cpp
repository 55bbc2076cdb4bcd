#include "platform/window/process_info.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ProgramPath, IsTheRunningProgramUnlessATestSetsIt) {
    const std::string own = ProgramPath();
    EXPECT_NE(own.find("platform_window_tests"), std::string::npos) << own;
    SetProgramPathForTest("/opt/my.files/ktv6");
    EXPECT_EQ(ProgramPath(), "/opt/my.files/ktv6");
    SetProgramPathForTest("");
    EXPECT_EQ(ProgramPath(), own);
}

TEST(SystemVersion, ReportsTheDriverFamily) {
    SystemVersion v;
    ASSERT_TRUE(GetSystemVersion(v));
    EXPECT_EQ(v.platform, 2u);
    EXPECT_GT(v.major, 0);
}

}  // namespace
}  // namespace platform
