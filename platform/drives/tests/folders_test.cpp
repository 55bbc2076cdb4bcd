/*
 * Checks both folder lookups against the real environment: TMPDIR is pointed at a folder and at a
 * missing path, and the program folder must hold the running test.
 */
#include "platform/drives/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(TempFolder, FollowsTmpdirAndEndsInASlash) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv tmpdir("TMPDIR", dir.Path());
    EXPECT_EQ(TempFolder(), dir.Path() + "/");
}

TEST(TempFolder, NoneWhenTmpdirIsNotAFolder) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv tmpdir("TMPDIR", dir.File("missing"));
    EXPECT_EQ(TempFolder(), std::nullopt);
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
    const std::filesystem::path folder = ProgramFolder();
    // Relies on the test executable having exactly this name, so renaming it means changing this
    // line.
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_drives_tests"));
}

}  // namespace
}  // namespace platform
