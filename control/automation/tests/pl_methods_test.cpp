// The plotter methods through the control, on the control's own plotter: a
// frame drawn into a canvas of the table by a layer owner that the test plays,
// its events, the abort, and a map of the demo
// libraries copied into a device context.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "control/automation/tests/control_test_support.h"
#include "control/graphics/graphics_handle.h"
#include "control/mapdb/service/db_client.h"
#include "control/mapdb/service/db_service.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/pl_client.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/tests/plotter_state_probe.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/storage/registry_device.h"
#include "platform/gdi/bitmap.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/demo_maps.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

constexpr int32_t kWaitMs = 10000;
// Below the first update stage, so that a frame with updates reports one.
constexpr LayerCode kTestLayer = 100;

std::string OutputPath(const std::string& name) {
    const char* folder = std::getenv("QP_TEST_OUTPUT");
    return (folder != nullptr ? std::string(folder) + "/" : std::string()) + name + ".png";
}

// The next message of a mailbox within kWaitMs, or null.
CountedPtr<Message> Next(Mailbox& box) {
    CountedPtr<Message> message;
    if (MailboxTake(box, message) == 0) {
        return message;
    }
    if (MailboxWait(box, kWaitMs, {}) != 0 || MailboxTake(box, message) != 0) {
        return nullptr;
    }
    return message;
}

class PLMethods : public ::testing::Test {
protected:
    void SetUp() override {
        control.Attach();
        // A rescan of the map database registers its layers again: none may
        // come while the test plays their owner.
        ASSERT_TRUE(SettleMapDatabase());
        ASSERT_EQ(control->GRRequestCanvas(120, 80, 0, 1, &canvas), 0);
        ASSERT_GE(canvas, 0);
    }
    void TearDown() override {
        if (owner_registered) {
            PLClient plotter({});
            plotter.PLUnregisterLayer(kTestLayer, MailboxAddress(owner));
            for (const uint16_t code : database_layers) {
                plotter.PLRegisterLayer(code, TheDBService()->TaskAddress());
            }
        }
        control->GRReleaseCanvas(canvas);
        EXPECT_TRUE(SettleMapDatabase());
    }
    // The test owns the only layer besides the plotter's own overlays: the
    // database's layers are taken out for the test, as the database draws
    // none of them until its drawing task is in the control.
    void PlayLayerOwner() {
        PLClient plotter({});
        database_layers.assign(std::begin(kFixedLayerCodes), std::end(kFixedLayerCodes));
        for (const MapLayerEntry& entry : TheDBService()->layer_codes) {
            database_layers.push_back(entry.layer_code);
        }
        for (const uint16_t code : database_layers) {
            plotter.PLUnregisterLayer(code, TheDBService()->TaskAddress());
        }
        plotter.PLRegisterLayer(kTestLayer, MailboxAddress(owner));
        owner_registered = true;
    }

    // The frame's events up to its end, as "updated 7", "done 7" or
    // "aborted 7": the plotter's notices that the event pump fires as
    // PLFrameUpdated, PLFrameDone and PLFrameAborted.
    std::vector<std::string> FrameNotices() {
        std::vector<std::string> notices;
        (void)PumpUntil([&] {
            for (; events_seen < control.sink.events.size(); ++events_seen) {
                const RecordedEvent& e = control.sink.events[events_seen];
                const std::string id = e.args.empty() ? std::string() : std::to_string(e.args[0].I2Value());
                if (e.id == QuillaneEvent::PLFrameUpdated::kId) {
                    notices.push_back("updated " + id);
                } else if (e.id == QuillaneEvent::PLFrameDone::kId || e.id == QuillaneEvent::PLFrameAborted::kId) {
                    notices.push_back((e.id == QuillaneEvent::PLFrameDone::kId ? "done " : "aborted ") + id);
                    ++events_seen;
                    return true;
                }
            }
            return false;
        });
        return notices;
    }

    // The owner's next draw request.
    CountedPtr<PLDrawLayerMessage> NextDrawLayer() {
        while (CountedPtr<Message> m = Next(owner)) {
            if (auto* draw = dynamic_cast<PLDrawLayerMessage*>(m.Get())) {
                return CountedPtr<PLDrawLayerMessage>(draw);
            }
        }
        return nullptr;
    }

    ControlRef control;
    // The control's events that FrameNotices has read.
    size_t events_seen = 0;
    int32_t canvas = -1;
    Mailbox owner;
    bool owner_registered = false;
    std::vector<uint16_t> database_layers;
};

// The owner's answer that its layer is drawn.
void AnswerDrawn(const PLDrawLayerMessage& draw) {
    ASSERT_EQ(MessagePost(draw.ReplyAddress,
                          NewMessage<PLLayerDrawnMessage>(draw.FrameSequence, draw.LayerCode, uint8_t{0}), 1000),
              0);
}

// A picture of a few shapes in the frame's work canvas, as a layer owner draws.
void DrawTestLayer(const PLDrawLayerMessage& draw) {
    GraphicsHandle g({});
    ASSERT_EQ(g.BindCanvas(draw.WorkCanvas), 0);
    g.SetColor(kColorFill, 12);
    g.DrawArea(10, 10, 60, 40, 0);
    g.SetColor(kColorPen, 3);
    g.DrawCircle(85, 45, 25, 2);
    g.SetColor(kColorPen, 9);
    g.DrawLine(0, 79, 119, 0, 1, false);
}

TEST_F(PLMethods, AFrameEndsDoneAndReportsUpdatesOnlyWhenAsked) {
    PlayLayerOwner();
    struct Case {
        int16_t send_updates;
        std::vector<std::string> notices;
    };
    const Case cases[] = {{0, {"done 7"}}, {5, {"updated 7", "done 7"}}};
    for (const Case& c : cases) {
        control->PLDrawFrame(7, 0, 0, 8000, 12000, 0, 0, 0, canvas, c.send_updates);
        CountedPtr<PLDrawLayerMessage> draw = NextDrawLayer();
        ASSERT_TRUE(draw) << c.send_updates;
        // Any non-zero flag reaches the plotter as 1.
        EXPECT_EQ(draw->SendUpdates, c.send_updates != 0 ? 1 : 0);
        EXPECT_EQ(draw->LayerCode, kTestLayer);
        DrawTestLayer(*draw);
        AnswerDrawn(*draw);
        EXPECT_EQ(FrameNotices(), c.notices) << c.send_updates;
    }
    // The finished frame copied into a device context.
    platform::Bitmap surface(140, 100, platform::RGB(128, 128, 128));
    platform::DeviceContext dc(surface);
    ASSERT_EQ(control->GRCopyCanvas(dc.Number(), 10, 10, canvas), 0);
    EXPECT_NE(surface.Pixel(35, 35), surface.Pixel(5, 5)) << "the area of the layer";
    EXPECT_TRUE(testsupport::WriteBitmapPng(surface, OutputPath("pl_frame_copied")));
}

TEST_F(PLMethods, AnAbortedFrameEndsAborted) {
    PlayLayerOwner();
    control->PLDrawFrame(9, 0, 0, 8000, 12000, 0, 0, 0, canvas, 1);
    CountedPtr<PLDrawLayerMessage> draw = NextDrawLayer();
    ASSERT_TRUE(draw);
    // Another request's id aborts nothing.
    control->PLAbortFrame(8, canvas);
    control->PLAbortFrame(9, canvas);
    CountedPtr<Message> abort = Next(owner);
    ASSERT_TRUE(abort);
    EXPECT_NE(dynamic_cast<const PLAbortLayerMessage*>(abort.Get()), nullptr);
    AnswerDrawn(*draw);
    EXPECT_EQ(FrameNotices(), std::vector<std::string>{"aborted 9"});
}

// The program drops a canvas whose frame has gone stale while the plotter
// still draws for it: the frame ends as usual, drawing nowhere, and the next
// canvas and frame work.
TEST_F(PLMethods, ACanvasReleasedUnderARunningFrameLeavesTheFrameToEnd) {
    PlayLayerOwner();
    control->PLDrawFrame(11, 0, 0, 8000, 12000, 0, 0, 0, canvas, 1);
    CountedPtr<PLDrawLayerMessage> draw = NextDrawLayer();
    ASSERT_TRUE(draw);
    control->GRReleaseCanvas(canvas);
    DrawTestLayer(*draw);
    AnswerDrawn(*draw);
    EXPECT_EQ(FrameNotices(), (std::vector<std::string>{"updated 11", "done 11"}));
    platform::Bitmap surface(120, 80, platform::RGB(1, 2, 3));
    platform::DeviceContext dc(surface);
    EXPECT_NE(control->GRCopyCanvas(dc.Number(), 0, 0, canvas), 0) << "a released canvas copies nothing";
    EXPECT_EQ(surface.Pixel(35, 35), platform::RGB(1, 2, 3));

    ASSERT_EQ(control->GRRequestCanvas(120, 80, 0, 1, &canvas), 0);
    control->PLDrawFrame(12, 0, 0, 8000, 12000, 0, 0, 0, canvas, 0);
    draw = NextDrawLayer();
    ASSERT_TRUE(draw);
    DrawTestLayer(*draw);
    AnswerDrawn(*draw);
    EXPECT_EQ(FrameNotices(), std::vector<std::string>{"done 12"});
    ASSERT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, canvas), 0);
    EXPECT_NE(surface.Pixel(35, 35), surface.Pixel(5, 5)) << "the area of the layer";
}

TEST_F(PLMethods, AFrameOnNoCanvasEndsAtOnce) {
    control->PLDrawFrame(4, 0, 0, 8000, 12000, 0, 0, 0, 19, 0);
    EXPECT_EQ(FrameNotices(), std::vector<std::string>{"done 4"});
}

TEST_F(PLMethods, TheDemoMapDrawnByThePlotterIsCopiedIntoADeviceContext) {
    testsupport::TempDir dir;
    const std::string list = dir.File("maps.txt");
    if (const std::string missing = testsupport::WriteDemoMapList(list); !missing.empty()) {
        GTEST_SKIP() << "no demo map " << missing << " (made by ./test and ./run)";
    }
    control->GRReleaseCanvas(canvas);
    ASSERT_EQ(control->GRRequestCanvas(480, 320, 0, 1, &canvas), 0);
    SetRegistryFilename(CellStringFromText(list.c_str(), -1));
    DBClient().RescanLibraries();
    const uint16_t overlays = 6;
    ASSERT_TRUE(PumpUntil([] {
        uint16_t count = 0;
        return DBClient().GetNumQM7Libraries(count) == 0 && count == 3;
    })) << "the three libraries";
    ASSERT_TRUE(PumpUntil([] { return PlotterStateProbe::LayerCount(*ThePlotterState()) > overlays + 3; }))
        << "the map layers";
    // The United States and their neighbours, in Mercator units.
    control->PLDrawFrame(3, 2500000, -13900000, 7000000, -7000000, 0, 4750000, -10450000, canvas, 0);
    const std::vector<std::string> notices = FrameNotices();
    SetRegistryFilename(CellString());
    DBClient().RescanLibraries();
    // The rescan ends by telling the selected host that the libraries
    // changed: over before the next test.
    ASSERT_TRUE(PumpUntil([] {
        uint16_t count = 3;
        return DBClient().GetNumQM7Libraries(count) == 0 && count == 0;
    }));
    ASSERT_EQ(notices, std::vector<std::string>{"done 3"});
    platform::Bitmap surface(480, 320, platform::RGB(255, 0, 255));
    platform::DeviceContext dc(surface);
    ASSERT_EQ(control->GRCopyCanvas(dc.Number(), 0, 0, canvas), 0);
    EXPECT_TRUE(testsupport::WriteBitmapPng(surface, OutputPath("pl_demo_map")));
    // Land and water both: a frame of the background alone would be one colour.
    std::map<platform::COLORREF, int> colours;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 480; ++x) {
            ++colours[surface.Pixel(x, y)];
        }
    }
    int most = 0;
    for (const auto& [colour, count] : colours) {
        most = std::max(most, count);
    }
    EXPECT_LT(most, 480 * 320 * 3 / 4) << "the map's land and its outlines are in the copy";
    EXPECT_EQ(colours.count(platform::RGB(255, 0, 255)), 0u) << "the copy covers the whole device context";
}

}  // namespace
}  // namespace qp::testing
