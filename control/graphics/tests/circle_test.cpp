// Circles in their five styles, arcs, and circles too large for the midpoint
// walk.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "control/graphics/canvas_ref.h"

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
        SCOPED_TRACE(::testing::Message() << c.start_x << "," << c.start_y << " to " << c.end_x << "," << c.end_y);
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

// The pixels of the midpoint rule's filled disc, walked whole: the rows
// y +- b from x - a to x + a and the rows y +- a from x - b to x + b.
std::set<std::pair<int64_t, int64_t>> MidpointDisc(int64_t x, int64_t y, int64_t radius, int width, int height) {
    std::set<std::pair<int64_t, int64_t>> pixels;
    const auto span = [&](int64_t from, int64_t row, int64_t to) {
        for (int64_t px = std::max<int64_t>(from, 0); px <= std::min<int64_t>(to, width - 1); ++px) {
            if (row >= 0 && row < height) {
                pixels.insert({px, row});
            }
        }
    };
    int64_t a = 0;
    int64_t b = radius;
    int64_t d = 3 - 2 * radius;
    while (a <= b) {
        span(x - a, y - b, x + a);
        span(x - a, y + b, x + a);
        span(x - b, y - a, x + b);
        span(x - b, y + a, x + b);
        if (d >= 0) {
            d += 4 * (a - b) + 10;
            --b;
        } else {
            d += 4 * a + 6;
        }
        ++a;
    }
    return pixels;
}

TEST_F(CircleTest, LargeFilledDiscsAreTheMidpointRulesDisc) {
    const struct {
        int32_t x, y, radius;
    } cases[] = {
        {50, 50 + 640 - 20, 640}, {50, 50 - 641 + 30, 641},     {50 + 1000 - 10, 40, 1000},
        {-1990, 120, 2047},       {70 - 1500, 70 - 1500, 2121}, {50, 50, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " radius " << c.radius);
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(100, 100);
        canvas->DrawCircle(c.x, c.y, c.radius, kCircleFilled);
        const auto expected = MidpointDisc(c.x, c.y, c.radius, 100, 100);
        int wrong = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const uint8_t want = expected.count({x, y}) != 0 ? 2 : 0;
                wrong += canvas->bitmap.Row(y)[x] != want ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Arcs drawn through small clip windows are the same pixels as the whole arc
// there, though the walk skips what lies far outside each window.
TEST_F(CircleTest, ArcsThroughClipWindowsAreTheWholeArcsPixels) {
    const struct {
        int32_t start_x, start_y, end_x, end_y;
        uint64_t radius_squared;  // 0: through the start point
        bool thick;
    } arcs[] = {
        {650 + 600, 650, 650 + 600, 651, 0, false},     // nearly the whole circle
        {650, 650 - 590, 650 - 1, 650 - 590, 0, true},  // from the top round to just left of it
        {650 + 300, 650 + 500, 650 - 500, 650 + 300, 0, false},
        {650 + 423, 650 - 424, 650, 650 + 600, 600 * 600, false},  // slightly off the circle
        {650 - 424, 650 - 423, 650 + 424, 650 + 423, 600 * 600, true},
    };
    const struct {
        int16_t left, top, right, bottom;
    } windows[] = {
        {0, 0, 1299, 1299},   {640, 40, 700, 70},       {1200, 600, 1260, 700}, {40, 600, 70, 700},
        {200, 200, 260, 260}, {1000, 1000, 1100, 1100}, {0, 1150, 1299, 1299},  {600, 1220, 700, 1299},
    };
    for (const auto& a : arcs) {
        const int64_t dx = a.start_x - 650;
        const int64_t dy = a.start_y - 650;
        const uint64_t r2 = a.radius_squared != 0 ? a.radius_squared : static_cast<uint64_t>(dx * dx + dy * dy);
        CountedPtr<GRCanvas> whole = test::MakeCanvas(1300, 1300);
        whole->DrawArc(650, 650, a.start_x, a.start_y, a.end_x, a.end_y, r2, a.thick);
        for (const auto& w : windows) {
            SCOPED_TRACE(::testing::Message()
                         << "arc from " << a.start_x << "," << a.start_y << " window " << w.left << "," << w.top);
            CountedPtr<GRCanvas> part = test::MakeCanvas(1300, 1300);
            part->SetClipRegion(w.left, w.top, w.right, w.bottom);
            part->DrawArc(650, 650, a.start_x, a.start_y, a.end_x, a.end_y, r2, a.thick);
            int wrong = 0;
            int painted = 0;
            for (int y = 0; y < 1300; ++y) {
                for (int x = 0; x < 1300; ++x) {
                    const bool in_window = x >= w.left && x <= w.right && y >= w.top && y <= w.bottom;
                    const uint8_t want = in_window ? whole->bitmap.Row(y)[x] : 0;
                    wrong += part->bitmap.Row(y)[x] != want ? 1 : 0;
                    painted += want != 0 ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0) << painted << " pixels expected";
        }
    }
}

// Coordinates and radii from outside may lie anywhere in 32 bits: what lies
// off the canvas draws nothing, and the rest is drawn without walking the
// invisible length of the circle (a walk of a circle of radius 2^31 - 1 takes
// ten billion steps).
TEST_F(CircleTest, WildCentresAndRadiiDrawOnlyWhatTheCanvasShows) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t style = 0; style <= 4; ++style) {
        SCOPED_TRACE(::testing::Message() << "style " << style);
        // Off the canvas and round it: wholly inside the circle.
        CountedPtr<GRCanvas> inside = test::MakeCanvas(64, 48);
        inside->DrawCircle(-5000, -5000, INT32_MAX, style);
        inside->DrawCircle(INT32_MIN, INT32_MIN, INT32_MAX, style);
        const uint8_t all = style == kCircleFilled ? 2 : 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(inside->bitmap.Row(y)[x], all) << x << "," << y;
            }
        }
        // Far off the canvas: nothing (an outside fill covers the clip).
        CountedPtr<GRCanvas> off = test::MakeCanvas(64, 48);
        off->SetClipRegion(0, 0, 63, 46);
        off->DrawCircle(INT32_MAX, INT32_MAX, INT32_MAX, style);
        off->DrawCircle(INT32_MIN, 20, 1000, style);
        off->DrawCircle(20, INT32_MAX, 5, style);
        const uint8_t outside = style == kCircleOutside ? 2 : 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(off->bitmap.Row(y)[x], y < 46 ? outside : 0) << x << "," << y;
            }
        }
    }
    // A circle of radius 2^31 - 25 whose top crosses the canvas at row 24.
    for (const int32_t style : {kCircleThin, kCircleThick, kCircleFilled}) {
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(64, 48);
        canvas->DrawCircle(32, INT32_MAX, INT32_MAX - 24, style);
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 48; ++y) {
                const uint8_t p = canvas->bitmap.Row(y)[x];
                if (style == kCircleFilled) {
                    EXPECT_EQ(p, y >= 24 ? 2 : 0) << x << "," << y;
                } else {
                    EXPECT_EQ(p, y == 24 || (style == kCircleThick && y == 25) ? 1 : 0) << x << "," << y;
                }
            }
        }
    }
    // Arcs through a graphics handle, from and to the ends of the 32-bit range.
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(64, 48);
    CanvasRef handle;
    handle.SetCanvas(canvas);
    const int32_t ends[] = {INT32_MIN, -70000, -1, 0, 30, 70000, INT32_MAX};
    for (const int32_t cx : ends) {
        for (const int32_t sy : ends) {
            handle.DrawArc(cx, 20, 0, sy, INT32_MAX, INT32_MIN, 1);
            handle.DrawArc(20, cx, sy, 0, INT32_MIN, 40, 0);
            handle.DrawCircle(cx, sy, INT32_MAX, kCircleThin);
        }
    }
    // Through the canvas's corner, from a centre at the far end of the range.
    CountedPtr<GRCanvas> corner = test::MakeCanvas(64, 48);
    CanvasRef corner_handle;
    corner_handle.SetCanvas(corner);
    corner_handle.DrawArc(INT32_MIN, INT32_MIN, 10, 10, 10, 10, 0);
    EXPECT_EQ(corner->bitmap.Row(10)[10], 1);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << "a walk of a whole circle would take minutes";
}

}  // namespace
}  // namespace qp
