// The drawing calls of a graphics handle: nothing without a canvas, the arc's
// radius, copies that wrap around, and the canvas kept alive while bound.
#include <gtest/gtest.h>

#include "control/graphics/canvas_ref.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using CanvasRefTest = test::CanvasTest;

// Checks the handle through which drawing calls reach a canvas. With no canvas bound, calls must
// return without effect. With one bound, the results are compared with a canvas drawn on directly
// or with a picture, and the graphics manager's total shows how long the handle keeps its canvas
// alive.
TEST_F(CanvasRefTest, CallsWithoutACanvasDoNothing) {
    CanvasRef ref;
    const CellString text = CellStringFromText("A", -1);
    ref.SetColor(kColorPen, 3);
    ref.DrawLine(0, 0, 5, 5, kLineStyleThin, true);
    ref.DrawArc(10, 10, 13, 14, 10, 20, 0);
    ref.DrawText(0, 0, 0, 0, text);
    ref.CopyArea({4, 4}, nullptr, {0, 0}, {0, 0}, false);
    ref.PushState();
    ref.PopState();
    EXPECT_EQ(ref.Canvas(), nullptr);
}

TEST_F(CanvasRefTest, TheArcsRadiusComesFromItsCentreAndStart) {
    CanvasRef ref;
    ref.SetCanvas(test::MakeCanvas(24, 24));
    ref.DrawArc(10, 10, 13, 14, 10, 20, 1);
    CountedPtr<GRCanvas> expected = test::MakeCanvas(24, 24);
    // The canvas takes the squared radius, which the handle works out from centre and start: (13 -
    // 10)² + (14 - 10)² = 9 + 16 = 25.
    expected->DrawArc(10, 10, 13, 14, 10, 20, 25, true);
    EXPECT_EQ(test::Picture(*ref.Canvas()), test::Picture(*expected));
}

TEST_F(CanvasRefTest, ABoundCanvasLivesUntilTheReferenceGoes) {
    const uint32_t total = TheGraphicsManager().total;
    {
        CanvasRef ref;
        {
            // This pointer goes at the end of the inner block, so afterwards only the handle holds
            // the canvas.
            CountedPtr<GRCanvas> canvas = test::MakeCanvas(8, 8);
            ref.SetCanvas(canvas);
        }
        // 8 x 8 pixels at one byte each, without a polygon plane.
        EXPECT_EQ(TheGraphicsManager().total, total + 64);
        ref.SetColor(kColorPen, 4);
        ref.PlotClipped(1, 1);
        EXPECT_EQ(ref.Canvas()->bitmap.Row(1)[1], 4);
    }
    EXPECT_EQ(TheGraphicsManager().total, total);
}

TEST_F(CanvasRefTest, WrappedCopiesContinueAcrossTheCanvasEdges) {
    CountedPtr<GRCanvas> source = test::MakeCanvas(4, 2);
    test::Paint(*source, R"(
        1234
        5678
    )");
    CanvasRef ref;
    ref.SetCanvas(test::MakeCanvas(5, 3));
    // Columns run 3, 4, 0, 1 and rows run 2, 0 on the 5 x 3 canvas, so the source is split into
    // four corner pieces.
    ref.CopyWrappedArea({4, 2}, source.Get(), {0, 0}, {3, 2}, false);
    EXPECT_CANVAS(*ref.Canvas(), R"(
        78.56
        .....
        34.12
    )");
    // Takes 6 and 7 from source position (1, 1) to the start of row 1.
    ref.CopyArea({2, 1}, source.Get(), {1, 1}, {0, 1}, false);
    EXPECT_CANVAS(*ref.Canvas(), R"(
        78.56
        67...
        34.12
    )");
}

}  // namespace
}  // namespace qp
