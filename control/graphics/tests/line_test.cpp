// Lines: the square-root table, integer stepping, clipping, and every line
// style as golden rasters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/line_stepping.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using LineTest = test::CanvasTest;
using Pixels = std::vector<std::pair<int32_t, int32_t>>;

// Records each pixel BresenhamLine reports, in the order of the calls and with repeats kept. The
// stepping test can therefore check order, end points and count on the raw list, and turns it into
// a set only where order must not matter.
Pixels Stepped(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Pixels pixels;
    BresenhamLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { pixels.emplace_back(x, y); });
    return pixels;
}

// Entries are fixed-point roots with ten fraction bits, rounded down: the root of 2 times 1024 is
// 1448.15, stored as 1448, and 169 gives exactly 13 * 1024 = 13312.
TEST(SqrtTable, HoldsTheFloorOfTheRootTimes1024) {
    EXPECT_EQ(kSqrtTable[0], 0);
    EXPECT_EQ(kSqrtTable[1], 1024);
    EXPECT_EQ(kSqrtTable[2], 1448);
    EXPECT_EQ(kSqrtTable[3], 1773);
    EXPECT_EQ(kSqrtTable[4], 2048);
    EXPECT_EQ(kSqrtTable[169], 13312);
    for (int i = 0; i < kSqrtTableSize; ++i) {
        EXPECT_EQ(kSqrtTable[i], static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(i)) * 1024.0))) << i;
    }
}

TEST(BresenhamLine, StepsEveryPixelInOrderAndCoversTheSamePixelsFromEitherEnd) {
    // Each x takes the nearest y: at x = 2 the exact height is 6 / 7, so the pixel is in row 1.
    EXPECT_EQ(Stepped(0, 0, 7, 3), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}));
    EXPECT_EQ(Stepped(2, 2, 2, 2), (Pixels{{2, 2}}));
    // The fixed seed repeats the same lines from run to run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-40, 40);
    for (int i = 0; i < 2000; ++i) {
        const int32_t x1 = coordinate(random), y1 = coordinate(random);
        const int32_t x2 = coordinate(random), y2 = coordinate(random);
        const Pixels forward = Stepped(x1, y1, x2, y2);
        Pixels backward = Stepped(x2, y2, x1, y1);
        ASSERT_EQ(forward.front(), std::make_pair(x1, y1));
        ASSERT_EQ(forward.back(), std::make_pair(x2, y2));
        // One pixel for each step along the longer axis, plus the starting one: 7 by 3 gives 8. A
        // repeated or dropped pixel would change the count.
        ASSERT_EQ(static_cast<int32_t>(forward.size()), std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1);
        // The two lists run in opposite orders, so sets are compared. What this guards is the tie:
        // on (0,0) to (2,1) the middle pixel lies exactly between two rows, and both directions
        // must choose the same one.
        ASSERT_EQ(std::set(forward.begin(), forward.end()), std::set(backward.begin(), backward.end()))
            << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
}

// Serves both as a line and as a clip rectangle, with x1, y1 the top left corner. The defaulted
// comparison lets a whole clipped line be checked at once.
struct Segment {
    int16_t x1, y1, x2, y2;
    friend bool operator==(const Segment&, const Segment&) = default;
};

TEST_F(LineTest, ClipLineCutsAtEachEdgeInTurnAndRefusesLinesOnAnEdge) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(20, 20);
    // The order of the cuts shows in the result. For (-10,0) to (20,15) the left edge gives (0,5),
    // then the right edge x = 9 gives y = 9.5, cut to 9, so the end is (9,9). Cutting at the
    // bottom edge first would end the line at x = 8.
    const struct {
        Segment clip;
        Segment line;
        bool visible;
        Segment expected;
    } cases[] = {
        {{5, 0, 19, 19}, {0, 0, 10, 10}, true, {5, 5, 10, 10}},
        {{0, 5, 19, 19}, {2, 5, 8, 5}, false, {}},
        {{0, 0, 19, 19}, {-5, 5, 5, 5}, true, {0, 5, 5, 5}},
        {{3, 0, 19, 19}, {3, 2, 3, 9}, false, {}},
        {{0, 0, 9, 9}, {-4, 2, 4, -6}, false, {}},
        {{0, 0, 9, 9}, {-10, 0, 20, 15}, true, {0, 5, 9, 9}},
        {{0, 0, 9, 9}, {3, -10, 6, 20}, true, {4, 0, 4, 9}},
        {{0, 0, 9, 9}, {12, 3, 15, 8}, false, {}},
        {{0, 0, 9, 9}, {2, 3, 7, 8}, true, {2, 3, 7, 8}},
    };
    for (const auto& c : cases) {
        canvas->SetClipRegion(c.clip.x1, c.clip.y1, c.clip.x2, c.clip.y2);
        // ClipLine moves the end points in place, so it works on a copy and the case keeps its
        // original line for the failure message.
        Segment s = c.line;
        EXPECT_EQ(canvas->ClipLine(s.x1, s.y1, s.x2, s.y2), c.visible) << s.x1 << "," << s.y1;
        // The end points are compared only for visible lines; for a refused line their values are
        // left open.
        if (c.visible) {
            EXPECT_EQ(s, c.expected) << c.line.x1 << "," << c.line.y1 << " - " << c.line.x2 << "," << c.line.y2;
        }
    }
}

TEST_F(LineTest, ClippedLinesStartAtTheClipEdge) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(8, 4);
    canvas->SetClipRegion(0, 1, 7, 3);
    // Lies wholly on the clip's top edge, so ClipLine refuses it and row 1 of the picture stays
    // empty.
    canvas->DrawLine(2, 1, 6, 1, kLineStyleThin, true);  // on the clip top row
    canvas->DrawLine(-5, 2, 5, 2, kLineStyleThin, true);
    // The last argument turns clipping off: row 0 is outside the clip region and is still painted,
    // though only from x = 0, the canvas edge.
    canvas->DrawLine(-5, 0, 5, 0, kLineStyleThin, false);
    EXPECT_CANVAS(*canvas, R"(
        111111..
        ........
        111111..
        ........
    )");
}

TEST_F(LineTest, NarrowStylesWidenAcrossTheLineWithinTheClipRectangle) {
    // On this shallow line, double adds the pixel below each step and triple the pixels above and
    // below. Styles outside the known range, 12 and -1, draw as thin.
    const struct {
        int32_t style;
        const char* picture;
    } cases[] = {
        {kLineStyleThin, "11......\n..11....\n....11..\n......11\n"},
        {kLineStyleDouble, "11......\n1111....\n..1111..\n....1111\n"},
        {kLineStyleTriple, "1111....\n111111..\n..111111\n....1111\n"},
        {12, "11......\n..11....\n....11..\n......11\n"},
        {-1, "11......\n..11....\n....11..\n......11\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(8, 4);
        canvas->DrawLine(0, 0, 7, 3, c.style, false);
        EXPECT_CANVAS(*canvas, c.picture);
    }
    CountedPtr<GRCanvas> steep = test::MakeCanvas(5, 4);
    // On a steep line the extra pixels go sideways instead: triple at x = 1 covers columns 0 to 2.
    steep->DrawLine(1, 0, 1, 3, kLineStyleTriple, false);
    steep->DrawLine(4, 0, 4, 3, kLineStyleDouble, false);  // already at the clip's right edge
    EXPECT_CANVAS(*steep, "111.1\n111.1\n111.1\n111.1\n");
}

TEST_F(LineTest, APointIsOneStepOfItsStyle) {
    const char* pictures[] = {"...\n.1.\n...\n", "...\n.1.\n.1.\n", ".1.\n.1.\n.1.\n"};
    for (int32_t style = kLineStyleThin; style <= kLineStylePatternedTriple; ++style) {
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(3, 3);
        // The pattern is read from its lowest bit, so with 0b01 the single pixel of a patterned
        // style is painted and not skipped.
        canvas->SetLinePattern(0b01, 2);
        canvas->DrawLine(1, 1, 1, 1, style, true);
        // Relies on the order of the style constants: the patterned styles follow the plain ones
        // with the same three widths, so the remainder by 3 picks the picture.
        EXPECT_CANVAS(*canvas, pictures[style % 3]);
    }
}

TEST_F(LineTest, PatternsAlternateAndCarryOnAcrossJoinedLines) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(15, 2);
    canvas->SetLinePattern(0b1010, 4);
    canvas->DrawLine(0, 0, 7, 0, kLineStylePatterned, false);
    // The shared pixel x = 7 counts once: it takes pattern position 7 again, and x = 8 takes
    // position 8, which is bit 0 and blank. Restarting the pattern here would paint x = 8.
    canvas->DrawLine(7, 0, 14, 0, kLineStylePatterned, false);
    // Setting a pattern also returns to its first bit. The two lines above end at position 14,
    // which would start this row on bit 2, with painted pixels.
    canvas->SetLinePattern(0b1100, 4);
    canvas->DrawLine(0, 1, 14, 1, kLineStylePatterned, false);
    EXPECT_CANVAS(*canvas, R"(
        .1.1.1.1.1.1.1.
        ..11..11..11..1
    )");
}

TEST_F(LineTest, TicksComeEveryNinthPixelAfterTheSkippedFirst) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(30, 7);
    canvas->SetTickCounter(0);
    canvas->DrawLine(0, 3, 29, 3, kLineStyleTicked, true);
    EXPECT_CANVAS(*canvas, R"(
        ..............................
        .1........1........1........1.
        .1........1........1........1.
        111111111111111111111111111111
        .1........1........1........1.
        .1........1........1........1.
        ..............................
    )");
    // The tick at x = 28 sets the countdown to 8, and pixel 29 takes it down to 7. The count
    // outlives the call, so a following line would carry it on.
    EXPECT_EQ(canvas->state.tick_countdown, 7);
}

TEST_F(LineTest, TicksStandAcrossTheLineInItsDirection) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(12, 12);
    canvas->SetTickCounter(0);
    canvas->DrawLine(2, 2, 9, 9, kLineStyleTicked, true);
    // Without this reset the second line would carry on the first line's count, and its tick would
    // not fall on its second pixel, (9,2).
    canvas->SetTickCounter(0);
    canvas->SetColor(kColorPen, 3);
    canvas->DrawLine(9, 1, 9, 5, kLineStyleTicked, true);
    EXPECT_CANVAS(*canvas, R"(
        ............
        .....1...3..
        ..1.1..33333
        ...1.....3..
        ..1.1....3..
        .1...1...3..
        ......1.....
        .......1....
        ........1...
        .........1..
        ............
        ............
    )");
}

// Rows run downwards, so someone travelling down the screen has the larger x values on their left.
// That is why the right fill of a downward line and the left fill of an upward one share a
// picture. The line's own column, 5, is painted in both.
TEST_F(LineTest, FillStylesFillTheHalfPlaneLeftOfTheDirectionOfTravel) {
    const char* right_of_downwards = R"(
        .....11111
        .....11111
        .....11111
        .....11111
        .....11111
        .....11111
        .....11111
        .....11111
        .....11111
        ..........
    )";
    const char* left_of_downwards = R"(
        111111....
        111111....
        111111....
        111111....
        111111....
        111111....
        111111....
        111111....
        111111....
        ..........
    )";
    const struct {
        int16_t y1, y2;
        int32_t style;
        const char* picture;
    } cases[] = {
        {2, 8, kLineStyleFillRight, right_of_downwards},
        {2, 8, kLineStyleFillLeft, left_of_downwards},
        {8, 2, kLineStyleFillRight, left_of_downwards},
        {8, 2, kLineStyleFillLeft, right_of_downwards},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y1 << " " << c.style);
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(10, 10);
        canvas->DrawLine(5, c.y1, 5, c.y2, c.style, true);
        EXPECT_CANVAS(*canvas, c.picture);
    }
    CountedPtr<GRCanvas> sloped = test::MakeCanvas(8, 3);
    // Each row is filled from the line's first pixel in it to the right edge: the line enters rows
    // 0, 1 and 2 at x = 1, 3 and 5.
    sloped->DrawLine(1, 0, 6, 2, kLineStyleFillRight, false);
    EXPECT_CANVAS(*sloped, R"(
        .1111111
        ...11111
        .....111
    )");
}

TEST_F(LineTest, AWideLineOfWidthOneIsOnePixelWide) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(8, 5);
    canvas->SetLineWidth(1);
    canvas->DrawLine(1, 1, 6, 3, kLineStyleWide, true);
    // Row 4 is the canvas's last row and so the clip's bottom edge.
    canvas->DrawLine(0, 4, 3, 4, kLineStyleWide, false);  // on the clip edge: only unclipped
    EXPECT_CANVAS(*canvas, R"(
        ........
        .11.....
        ...11...
        .....11.
        1111....
    )");
}

TEST_F(LineTest, AWideLineIsARoundPenAndLeavesItsColourInTheFillSlot) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(21, 13);
    // Width 8 reaches 4 pixels to each side of the centre line, so the pen covers 9 rows, 2 to 10,
    // and the round ends run from x = 2 to x = 18.
    canvas->SetLineWidth(8);
    canvas->DrawLine(6, 6, 14, 6, kLineStyleWide, true);
    EXPECT_CANVAS(*canvas, R"(
        .....................
        .....................
        .....11111111111.....
        ...111111111111111...
        ...111111111111111...
        ..11111111111111111..
        ..11111111111111111..
        ..11111111111111111..
        ...111111111111111...
        ...111111111111111...
        .....11111111111.....
        .....................
        .....................
    )");
    // Drawing a wide line overwrites the fill colour, so a caller that fills afterwards must set
    // it again.
    EXPECT_EQ(canvas->state.colors[kColorFill], canvas->state.colors[kColorPen]);
}

// Every pixel of a wide line lies within the pen's reach of the segment, and
// every pixel well within it is painted, whatever the direction.
TEST_F(LineTest, WideLinesCoverTheirBandInEveryDirection) {
    for (int32_t angle = 0; angle < 360; angle += 15) {
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(60, 60);
        const double radians = angle * M_PI / 180.0;
        // The end point is rounded to a pixel, so the distances below are measured from dx and dy
        // of the rounded point, not from the angle. With length 20 and a reach of 5 around
        // (30,30), the line stays clear of the canvas edges.
        const int16_t x2 = static_cast<int16_t>(std::lround(30 + 20 * std::cos(radians)));
        const int16_t y2 = static_cast<int16_t>(std::lround(30 + 20 * std::sin(radians)));
        canvas->SetLineWidth(10);
        canvas->DrawLine(30, 30, x2, y2, kLineStyleWide, true);
        const double dx = x2 - 30;
        const double dy = y2 - 30;
        const double length_squared = dx * dx + dy * dy;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                // Clamping the projection to 0..1 measures pixels beyond an end from that end
                // point, which gives the round caps. For angle 0, pixel (56,30) projects to 1.3,
                // is clamped to 1, and lies 6 from the end.
                const double t = std::clamp(((x - 30) * dx + (y - 30) * dy) / length_squared, 0.0, 1.0);
                const double distance = std::hypot(x - 30 - t * dx, y - 30 - t * dy);
                const bool painted = canvas->bitmap.Row(y)[x] != 0;
                // Width 10 means a reach of 5. Pixels between 4 and 6 away may go either way,
                // which leaves a pixel of rounding on each side.
                if (distance > 6.0) {
                    ASSERT_FALSE(painted) << "angle " << angle << " at " << x << "," << y;
                }
                if (distance < 4.0) {
                    ASSERT_TRUE(painted) << "angle " << angle << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qp
