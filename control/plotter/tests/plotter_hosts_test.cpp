// The plotter between two hosts as processes linked over loopback TCP: a layer
// registered by another host, and a frame that still ends when that host is
// lost while its layer is being drawn.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testhost {
namespace {

TEST(PlotterHostsTest, AFrameWaitingOnALostHostsLayerStillEnds) {
    TestHostProcess plotter, owner;
    ASSERT_TRUE(plotter.Start(QP_PLOTTER_TEST_HOST));
    ASSERT_TRUE(owner.Start(QP_PLOTTER_TEST_HOST));
    ASSERT_NE(plotter.Listen(), 0);
    const uint16_t port = owner.Listen();
    ASSERT_NE(port, 0);
    ASSERT_EQ(plotter.Ask("connect " + std::to_string(port)), "ok");
    ASSERT_EQ(owner.Ask("wait-pl " + plotter.Host() + kWait), "ok");
    // The plotter's six overlays, then the other host's layer.
    ASSERT_EQ(plotter.AskUntil("pl-layers", "ok 6"), "ok 6");
    ASSERT_EQ(owner.Ask("pl-own " + plotter.Host() + " 0"), "ok");
    ASSERT_EQ(plotter.AskUntil("pl-layers", "ok 7"), "ok 7");

    ASSERT_EQ(plotter.Ask("pl-draw 3"), "ok");
    EXPECT_EQ(plotter.Ask("pl-report 300"), "fail") << "the owner of layer 0 has not answered";

    // Killed, it says goodbye to nobody: only its link going tells of it.
    owner.Process().Kill();
    EXPECT_EQ(plotter.Ask("wait-no-route " + owner.Host() + kWait), "ok");
    // Layer 0 counts as drawn empty, then the six overlays: eight steps.
    EXPECT_EQ(plotter.Ask("pl-report" + kWait), "ok done 3 8");
    EXPECT_EQ(plotter.Ask("pl-layers"), "ok 6") << "the lost host's layer went with it";
    EXPECT_EQ(plotter.Quit(), 0);
}

}  // namespace
}  // namespace qp::testhost
