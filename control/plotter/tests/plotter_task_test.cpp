// The Plotter task in a running firmware: its registration, the overlay layers
// it answers itself, layer owners that answer by message, the marked
// waypoints by message and by the client's direct path.
#include "control/plotter/plotter_task.h"
#include "control/plotter/tests/marked_waypoint_lists.h"
#include "control/plotter/tests/plotter_state_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "control/graphics/gr_client.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/pl_client.h"
#include "control/plotter/plotter_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using qp::testing::WaitUntil;

// What the living canvases account, read as the resource manager changes it.
uint32_t CanvasTotal() {
    RecursiveLockGuard guard(TheGraphicsManager().lock);
    return TheGraphicsManager().total;
}

constexpr MessageAddress kLocal{};
constexpr int32_t kWaitMs = 10000;

class PlotterTaskTest : public ::testing::Test {
protected:
    // The firmware's own files.
    testsupport::TempDir files;

    void SetUp() override {
        // Both calls come before FirmwareStart because nothing after it starts the plotter. The
        // task registers in its own time, so SetUp waits twice: for its six overlay layers, and
        // for the directory to list the module once. A test that began earlier could ask a plotter
        // not yet there.
        InstallRuntimeTasks();
        PLModuleLoad();
        FirmwareStart(files.File("ktv6"));
        box.emplace();
        ASSERT_TRUE(WaitUntil([] { return PlotterStateProbe::LayerCount(*ThePlotterState()) == 6; }))
            << "the overlay layers";
        ASSERT_TRUE(WaitUntil([] {
            DirectoryClient directory(DirectoryAddressOf({}));
            uint16_t count = 0;
            return directory.DirectoryCount(kPLModule, count) == 0 && count == 1;
        }));
        GRClient graphics(kLocal);
        ASSERT_EQ(graphics.RequestCanvas({4, 4}, 0, 0, canvas), 0);
    }

    void TearDown() override {
        // The test's own handle counts in CanvasTotal, so it has to go before the wait for zero.
        canvas = ResourceHandle();
        box.reset();
        // The plotter lets its work canvases go as a frame ends, and the
        // resource manager frees them soon after.
        EXPECT_TRUE(WaitUntil([] { return CanvasTotal() == 0; })) << "a canvas outlived its test";
        FirmwareStop();
        PLModuleUnload();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            SetTaskEntry(row, nullptr);
        }
        test::ResetGraphicsManager();
    }

    // The next message for the test's mailbox, or null.
    CountedPtr<Message> Next() {
        CountedPtr<Message> message;
        if (MailboxTake(*box, message) == 0) {
            return message;
        }
        if (MailboxWait(*box, kWaitMs, {}) != 0 || MailboxTake(*box, message) != 0) {
            return nullptr;
        }
        return message;
    }

    // The empty handle means no second target. The two ones before the address are the background
    // colour, which the owner of the first layer receives as Background, and the switch for
    // updates.
    void DrawFrame(PLClient& client, uint16_t request_id) {
        client.DrawFrame(request_id, kLocal, 0, canvas, ResourceHandle(), {0, 0, 1000, 1000}, 0, {}, 1, 1,
                         MailboxAddress(*box));
    }

    std::optional<Mailbox> box;
    ResourceHandle canvas;
};

TEST_F(PlotterTaskTest, TheOverlayLayersAreAnsweredByTheTaskItself) {
    PLClient client(kLocal);
    EXPECT_TRUE(client.IsLocal());
    DrawFrame(client, 4);
    CountedPtr<Message> report = Next();
    ASSERT_TRUE(report);
    // 1000 to 2100, all above both update stages: no update.
    const auto* done = dynamic_cast<const PLFrameDoneMessage*>(report.Get());
    ASSERT_NE(done, nullptr) << report->id;
    EXPECT_EQ(done->RequestID, 4);
    // Six overlays and the starting step: 1 + 6 = 7. No owner in this test answers by message, so
    // the done report is the first thing to arrive.
    EXPECT_EQ(done->Steps, 7);
}

TEST_F(PlotterTaskTest, AnOwnerRegisteredByTheClientAnswersByMessage) {
    PLClient client(kLocal);
    client.PLRegisterLayer(0, MailboxAddress(*box));
    // Seen at once, without WaitUntil: for a client on the plotter's own host the layer is
    // registered by the time the call returns.
    EXPECT_EQ(PlotterStateProbe::LayerCount(*ThePlotterState()), 7);
    DrawFrame(client, 5);
    CountedPtr<Message> asked = Next();
    ASSERT_TRUE(asked);
    const auto* draw = dynamic_cast<const PLDrawLayerMessage*>(asked.Get());
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->LayerCode, 0);
    EXPECT_EQ(draw->Background, 1u);
    // The answer has to go to the plotter task's own mailbox. The frame waits until it comes, and
    // its flag 1 shows up again in the Flags of the done report.
    EXPECT_EQ(draw->ReplyAddress, PlotterStateProbe::OwnAddress(*ThePlotterState()));
    EXPECT_EQ(MessagePost(draw->ReplyAddress,
                          NewMessage<PLLayerDrawnMessage>(draw->FrameSequence, draw->LayerCode, uint8_t{1}),
                          kRequestTimeoutMs),
              0);
    // 0, then the overlays from 1000: both update stages are passed at once.
    CountedPtr<Message> updated = Next();
    ASSERT_TRUE(updated);
    EXPECT_NE(dynamic_cast<const PLFrameUpdatedMessage*>(updated.Get()), nullptr);
    // Had each stage sent its own update, the second would be taken here in place of the done
    // report and the cast below would give null. With the registered layer there are seven, so
    // steps is 1 + 7 = 8.
    CountedPtr<Message> report = Next();
    ASSERT_TRUE(report);
    const auto* done = dynamic_cast<const PLFrameDoneMessage*>(report.Get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Flags, 1);
    EXPECT_EQ(done->Steps, 8);

    client.PLUnregisterLayer(0, MailboxAddress(*box));
    EXPECT_EQ(PlotterStateProbe::LayerCount(*ThePlotterState()), 6);
}

TEST_F(PlotterTaskTest, MarkedWaypointsBySetMessageAndByRequest) {
    const uint16_t numbers[] = {12, 40};
    MessageAddress plotter = PlotterStateProbe::OwnAddress(*ThePlotterState());
    ASSERT_EQ(MessagePost(plotter, NewMessage<PLSetMarkedWaypointsMessage>(testing::MarkedWaypointListOf(numbers, 2)),
                          kRequestTimeoutMs),
              0);

    ModuleProxy proxy(kPLModule, kLocal);
    CountedPtr<PLMarkedWaypointsReplyMessage> reply;
    ASSERT_EQ(proxy.Call(NewMessage<PLGetMarkedWaypointsRequest>(), reply), 0);
    EXPECT_EQ(reply->Status, 0u);
    EXPECT_EQ(reply->Waypoints.count, 2);
    EXPECT_TRUE(reply->Waypoints.Contains(40));

    PLClient client(kLocal);
    MarkedWaypointList list;
    EXPECT_EQ(client.PLGetMarkedWaypoints(list), 0);
    EXPECT_EQ(list.count, 2);
    // Equal pointers mean that the reply and the client's list hold one array between them. Code
    // that holds such a list must not write to it, or the other holders would see the change.
    EXPECT_EQ(list.numbers.Get(), reply->Waypoints.numbers.Get()) << "shared, not copied";
}

TEST(PlotterClient, WithoutAPlotterTheRequestFailsAndLeavesTheListAsItWas) {
    const uint16_t numbers[] = {3};
    // No fixture here, so neither the firmware nor a plotter is started. The list begins with a
    // value so that a failed request which cleared or half filled it would be noticed.
    MarkedWaypointList list = testing::MarkedWaypointListOf(numbers, 1);
    PLClient client(kLocal);
    EXPECT_EQ(client.PLGetMarkedWaypoints(list), kResultNoSuchMailbox);
    EXPECT_EQ(list.count, 1);
    EXPECT_TRUE(list.Contains(3));
    // A post that finds no plotter is lost without a word.
    client.PLRegisterLayer(0, kLocal);
}

}  // namespace
}  // namespace qp
