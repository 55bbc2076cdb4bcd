#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/ascii_raster.h"
#include "testsupport/child_process.h"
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

TEST(ChildProcess, SpeaksLineByLineWithItsEnvironmentAndIsReapedWhateverHappens) {
    ChildProcess shell;
    ASSERT_TRUE(shell.Start({"sh", "-c", "while read line; do echo \"$GREETING $line\"; done"}, {"GREETING=hi"}));
    EXPECT_EQ(shell.Ask("there"), "hi there");
    EXPECT_EQ(shell.Ask("again"), "hi again");
    EXPECT_FALSE(shell.ReadLine(50).has_value()) << "nothing more printed";
    shell.Send("last");
    shell.Kill();
    EXPECT_FALSE(shell.Running());
    EXPECT_FALSE(shell.Send("to nobody"));

    ChildProcess ending;
    ASSERT_TRUE(ending.Start({"sh", "-c", "exit 4"}));
    EXPECT_EQ(ending.Wait(5000), 4);
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"sleep", "30"}));
    EXPECT_EQ(sleeper.Wait(50), -1) << "killed when it does not end in time";
    EXPECT_FALSE(sleeper.Running());
    EXPECT_FALSE(ChildProcess().Start({"no-such-program-here"}));
}

}  // namespace
}  // namespace testsupport
