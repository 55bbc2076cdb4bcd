// Circles in their five styles, arcs, and circles too large for the midpoint
// walk.
#include <gtest/gtest.h>

#include <cmath>

#include "control/graphics/canvas.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using CircleTest = test::CanvasTest;

TEST_F(CircleTest, FiveStylesOfACircleOfRadiusThree) {
    const struct {
        int32_t style;
        const char* picture;
    } cases[] = {
        {kCircleThin, R"(
            .........
            ...111...
            ..1...1..
            .1.....1.
            .1.....1.
            .1.....1.
            ..1...1..
            ...111...
            .........
        )"},
        {kCircleThick, R"(
            .........
            ...111...
            ..11111..
            .11...11.
            .11...11.
            .11...11.
            ..11111..
            ...111...
            .........
        )"},
        {kCircleFilled, R"(
            .........
            ...222...
            ..22222..
            .2222222.
            .2222222.
            .2222222.
            ..22222..
            ...222...
            .........
        )"},
        {kCircleFilledOutlined, R"(
            .........
            ...111...
            ..12221..
            .1222221.
            .1222221.
            .1222221.
            ..12221..
            ...111...
            .........
        )"},
        {kCircleOutside, R"(
            222222222
            222111222
            221...122
            21.....12
            21.....12
            21.....12
            221...122
            222111222
            .........
        )"},
        {9, R"(
            .........
            ...111...
            ..1...1..
            .1.....1.
            .1.....1.
            .1.....1.
            ..1...1..
            ...111...
            .........
        )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(9, 9);
        canvas->DrawCircle(4, 4, 3, c.style);
        EXPECT_CANVAS(*canvas, c.picture);
        EXPECT_EQ(canvas->state.colors[kColorPen], 1) << "the fill pass gives the pen colour back";
    }
}

TEST_F(CircleTest, RadiusZeroIsTheCentreInThePenOrTheFillColour) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 1);
    canvas->DrawCircle(1, 0, 0, kCircleThin);
    canvas->DrawCircle(3, 0, 0, kCircleFilled);
    EXPECT_CANVAS(*canvas, ".1.2.");
}

TEST_F(CircleTest, AnOutsideFillOfACircleOffTheClipFillsAllButTheLastClipRow) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 6);
    canvas->SetClipRegion(1, 1, 4, 4);
    canvas->DrawCircle(20, 20, 3, kCircleOutside);
    canvas->DrawCircle(20, 20, 3, kCircleFilledOutlined);
    EXPECT_CANVAS(*canvas, R"(
        ......
        .2222.
        .2222.
        .2222.
        ......
        ......
    )");
}

TEST_F(CircleTest, ArcsRunClockwiseUntilTheyPassTheEndRay) {
    const struct {
        int32_t start_x, start_y, end_x, end_y;
        bool thick;
        const char* picture;
    } cases[] = {
        // From the top to the ray through the right-hand point (far out).
        {4, 1, 12, 4, false, R"(
            .........
            ....11...
            ......1..
            .......1.
            .......1.
            .........
            .........
            .........
            .........
        )"},
        // Start and end on one ray: the whole circle.
        {7, 4, 10, 4, false, R"(
            .........
            ...111...
            ..1...1..
            .1.....1.
            .1.....1.
            .1.....1.
            ..1...1..
            ...111...
            .........
        )"},
        // From the right, a half circle down and round to the left.
        {7, 4, 0, 4, true, R"(
            .........
            .........
            .........
            .........
            .11...11.
            .11...11.
            ..11111..
            ...111...
            .........
        )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_x << "," << c.start_y << " to " << c.end_x << "," << c.end_y);
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(9, 9);
        const int64_t dx = c.start_x - 4;
        const int64_t dy = c.start_y - 4;
        canvas->DrawArc(4, 4, c.start_x, c.start_y, c.end_x, c.end_y, dx * dx + dy * dy, c.thick);
        EXPECT_CANVAS(*canvas, c.picture);
    }
}

TEST_F(CircleTest, TinyArcsStepAroundTheCentresNeighbours) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 5);
    canvas->DrawArc(2, 2, 3, 2, 1, 2, 1, false);
    canvas->SetColor(kColorPen, 3);
    canvas->DrawArc(2, 2, 2, 2, 3, 3, 0, false);
    EXPECT_CANVAS(*canvas, R"(
        .....
        .111.
        ..31.
        ..3..
        .....
    )");
}

// A circle far larger than the canvas is drawn from its visible arcs; each
// column the circle crosses gets a pixel next to it, and nothing strays.
TEST_F(CircleTest, LargeCirclesDrawOnlyTheirVisibleArcs) {
    for (const int32_t style : {kCircleThin, kCircleFilledOutlined}) {
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(40, 40);
        canvas->DrawCircle(20, 720, 700, style);
        for (int x = 0; x < 40; ++x) {
            const double ideal = 720.0 - std::sqrt(700.0 * 700.0 - (x - 20.0) * (x - 20.0));
            int painted = 0;
            for (int y = 0; y < 40; ++y) {
                if (canvas->bitmap.Row(y)[x] != 0) {
                    EXPECT_LE(std::abs(y - ideal), 1.0) << "style " << style << " at " << x << "," << y;
                    EXPECT_EQ(canvas->bitmap.Row(y)[x], 1);
                    ++painted;
                }
            }
            EXPECT_GE(painted, 1) << "style " << style << " column " << x;
        }
    }
    CountedPtr<GRCanvas> off = test::MakeCanvas(10, 10);
    off->DrawCircle(5, 5, 2000, kCircleThick);
    std::string blank;
    for (int y = 0; y < 10; ++y) {
        blank += "..........\n";
    }
    EXPECT_CANVAS(*off, blank);
}

}  // namespace
}  // namespace qp
