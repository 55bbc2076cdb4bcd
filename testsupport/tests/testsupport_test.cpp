#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/ascii_raster.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

TEST(RunCommand, PassesInputAndCapturesBothOutputsAndTheExitCode) {
    const std::string big(200000, 'x');  // more than a pipe holds
    auto r = RunCommand({"sh", "-c", "wc -c; echo oops >&2; exit 3"}, big);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "200000\n");
    EXPECT_EQ(r.err, "oops\n");

    EXPECT_EQ(RunCommand({"no-such-program-here"}).exit_code, -1);
    EXPECT_TRUE(HaveProgram("sh"));
    EXPECT_FALSE(HaveProgram("no-such-program-here"));
}

TEST(TempDir, IsRemovedWithItsContent) {
    std::string path;
    {
        TempDir dir;
        path = dir.Path();
        std::ofstream(dir.File("a.txt")) << "x";
        std::filesystem::create_directory(dir.File("sub"));
        ASSERT_TRUE(std::filesystem::exists(dir.File("a.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AsciiRaster, IgnoresIndentationAndReportsDifferingRows) {
    const std::string art = RenderAscii(3, 2, [](int x, int y) { return x == y ? '#' : '.'; });
    EXPECT_EQ(art, "#..\n.#.\n");
    EXPECT_RASTER(art, R"(
        #..
        .#.
    )");
    const auto diff = AsciiRasterEquals(art, "#..\n..#\n");
    ASSERT_FALSE(diff);
    EXPECT_NE(std::string(diff.message()).find(".#. | ..#  <"), std::string::npos) << diff.message();
}

}  // namespace
}  // namespace testsupport
