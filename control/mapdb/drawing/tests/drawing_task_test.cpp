// The drawing task's handling of requests: the fill of a window whose base map
// is not drawn, the codes with nothing to draw, the answer of every request
// (aborted, or for a window that does not exist) with the window's over-zoom
// flag.
#include "control/mapdb/drawing/drawing_task.h"

#include <gtest/gtest.h>

#include "control/mapdb/drawing/tests/drawing_test_support.h"

namespace qp::testing {
namespace {

constexpr const char* kAllNotDrawn = R"(
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
    nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn
)";

constexpr const char* kBlank = R"(
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
    ................................
)";

using DrawingTaskTest = MapWindowDrawingTest;

TEST_F(DrawingTaskTest, BeforeItsBaseMapEveryLayerOfAWindowIsFilledAndAnswered) {
    // The fill comes before any dispatch: a code with nothing to draw, an
    // outline, the messages and a feature layer alike.
    for (const uint16_t code : {278, 279, 399, 900, 1400, 512}) {
        SCOPED_TRACE(code);
        Clear();
        Draw(Request(code));
        EXPECT_RASTER(Picture(), kAllNotDrawn);
        EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, code, 0}}));
    }
    EXPECT_EQ(service->windows[0].layer0_drawn, 0);
    EXPECT_EQ(service->pending_draws, 0);

    // Layer 0 draws the base map (here: no libraries, nothing) and lets the
    // later layers of that window draw.
    Clear();
    Draw(Request(0));
    EXPECT_EQ(service->windows[0].layer0_drawn, 1);
    EXPECT_EQ(service->windows[1].layer0_drawn, 0) << "each window has its own flag";
    Draw(Request(512));
    EXPECT_RASTER(Picture(), kBlank);
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, 0, 0}, {7, 512, 0}}));
}

TEST_F(DrawingTaskTest, CodesWithNothingToDrawAreAnsweredWithoutDrawing) {
    service->windows[2].layer0_drawn = 1;
    std::vector<LayerAnswer> expected;
    for (const uint16_t code : {278, 398, 900, 901, 902}) {
        Draw(Request(code, 2));
        expected.push_back({7, code, 0});
    }
    EXPECT_RASTER(Picture(), kBlank);
    EXPECT_EQ(Answers(), expected);
}

TEST_F(DrawingTaskTest, EveryAnswerCarriesTheOverZoomFlagOfItsWindow) {
    service->windows[1].layer0_drawn = 1;
    service->windows[1].over_zoomed = 1;
    service->windows[0].layer0_drawn = 1;
    Draw(Request(278, 1));
    Draw(Request(512, 1));
    Draw(Request(278, 0));
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, 278, 1}, {7, 512, 1}, {7, 278, 0}}));
    // Without a window behind it a request draws nothing and is still answered.
    Draw(Request(278, 3));
    Draw(Request(0, -1));
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, 278, 0}, {7, 0, 0}}));
    EXPECT_RASTER(Picture(), kBlank);
}

TEST_F(DrawingTaskTest, AnAbortedQueuedRequestIsAnsweredAllTheSame) {
    service->windows[0].layer0_drawn = 1;
    for (const uint16_t code : {278, 512, 900}) {
        service->QueueDrawRequest(9, code, {}, 0, canvas, view, MailboxAddress(answers), 0, 0);
    }
    service->AbortDrawRequest(9, 512);
    EXPECT_EQ(service->pending_draws, 3);
    std::vector<uint8_t> aborted;
    while (CountedPtr<DrawRequest> request = service->TakeDrawRequest()) {
        aborted.push_back(request->aborted.load());
        DrawQueuedRequest(*service, *request);
        EXPECT_FALSE(request->graphics) << "the graphics handle goes with the answer";
        EXPECT_TRUE(request->canvas.IsEmpty()) << "and the share of the canvas";
    }
    EXPECT_EQ(aborted, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{9, 278, 0}, {9, 512, 0}, {9, 900, 0}}));
    EXPECT_EQ(service->pending_draws, 0);
}

}  // namespace
}  // namespace qp::testing
