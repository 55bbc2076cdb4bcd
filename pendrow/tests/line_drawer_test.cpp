// The three drawing calls: the view, clipping and the 180° meridian, polylines
// from steps, the pattern across pieces, the great circle's projection and the
// clip bounds it inherits.
#include "pendrow/line_drawer.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <vector>

#include "pendrow/great_circle.h"
#include "pendrow/raster_line.h"
#include "pendrow/tests/line_drawer_probe.h"
#include "pendrow/tests/palette_canvas.h"

namespace pendrow {
namespace {

// A view 12 x 8 map units wide drawn on 17 x 13 pixels: one map unit per
// pixel, map y = 0 at pixel row 8.
constexpr MapPoint kLowerLeft{0, 0};
// The polyline's scale spreads the extent over the size less 5 pixels: 17 - 5 = 12 and 13 - 5 = 8.
// Change a corner and the size together, or the pictures below no longer match one map unit to one
// pixel.
constexpr MapPoint kUpperRight{12, 8};
constexpr int kWidth = 17;
constexpr int kHeight = 13;

// The canvas is new for each call, but the drawer is the caller's and carries its globals from one
// call to the next.
std::string DrawPolyline(LineDrawer& drawer, const std::vector<MapPoint>& points, int32_t type, int32_t pattern = 0) {
    PaletteCanvas canvas(kWidth, kHeight);
    EXPECT_EQ(drawer.DrawAbsLine(points.data(), static_cast<int32_t>(points.size()), type, pattern, kRed, kBlue,
                                 &kLowerLeft, &kUpperRight, kWidth, kHeight, canvas.Dc()),
              1);
    return canvas.Ascii();
}

// Row y of the picture, counted from 0 at the top.
std::string Row(const std::string& ascii, int y) {
    std::istringstream rows(ascii);
    std::string row;
    for (int i = 0; i <= y; ++i) {
        std::getline(rows, row);
    }
    return row;
}

TEST(MapView, ClipsPiecesEdgeByEdgeAndCrossesTheDateLineTheShortWay) {
    struct Case {
        const char* what;
        MapPoint lower_left;
        MapPoint upper_right;
        MapPoint a;
        MapPoint b;
        bool drawn;
        ViewPiece piece;
    };
    // Three of these traced. Truncation: from (-1, 0) to (2, 10) the cut at x = 0 gives y = 10 /
    // 3, kept as 3. Corner: from (-4, 4) the cut at x = 0 gives y = 8, and with the other end at
    // 14 both are at or above the extent 8, so the piece goes. Beyond the right edge: x =
    // -19000000 and 18000000 lie over half a world apart, so the first moves to 20940650 and is
    // then cut at 19000000.
    const Case cases[] = {
        {"inside", {0, 0}, {100, 80}, {10, 10}, {90, 70}, true, {10, 10, 90, 70}},
        {"relative to the lower-left corner",
         {1000, 2000},
         {1100, 2080},
         {1010, 2010},
         {1090, 2070},
         true,
         {10, 10, 90, 70}},
        {"both left", {0, 0}, {100, 80}, {-5, 10}, {0, 20}, false, {}},
        {"along the bottom edge", {0, 0}, {100, 80}, {10, 0}, {50, 0}, false, {}},
        {"cut at the left edge", {0, 0}, {100, 80}, {-10, 10}, {10, 30}, true, {0, 20, 10, 30}},
        {"cut coordinates truncate", {0, 0}, {100, 80}, {-1, 0}, {2, 10}, true, {0, 3, 2, 10}},
        {"cut at both ends", {0, 0}, {100, 80}, {150, 40}, {-50, 40}, true, {100, 40, 0, 40}},
        {"corner grazed: dropped after the cut", {0, 0}, {12, 8}, {-4, 4}, {6, 14}, false, {}},
        {"across the 180° meridian",
         {19800000, 0},
         {-19800000, 100},
         {-19900000, 50},
         {19900000, 50},
         true,
         {240650, 50, 100000, 50}},
        {"short way lies beyond the right edge",
         {0, 0},
         {19000000, 100},
         {-19000000, 50},
         {18000000, 50},
         true,
         {19000000, 50, 18000000, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ClipToView expects a usable view, so each case proves that its own view is one before
        // clipping.
        const MapView view = MakeMapView(c.lower_left, c.upper_right);
        ASSERT_TRUE(view.IsUsable());
        ViewPiece piece{};
        ASSERT_EQ(ClipToView(view, c.a, c.b, &piece), c.drawn);
        // ClipToView writes the piece only when it returns true, so a dropped piece has no
        // coordinates to compare.
        if (c.drawn) {
            EXPECT_EQ(piece.x1, c.piece.x1);
            EXPECT_EQ(piece.y1, c.piece.y1);
            EXPECT_EQ(piece.x2, c.piece.x2);
            EXPECT_EQ(piece.y2, c.piece.y2);
        }
    }
}

TEST(MapView, ExtentWrapsAroundTheWorld) {
    // The plain difference is -39600000; one world width of 39940650 brings it to 340650. The y
    // extent is never wrapped.
    const MapView across = MakeMapView({19800000, -5}, {-19800000, 5});
    EXPECT_EQ(across.extent_x, 340650);
    EXPECT_EQ(across.extent_y, 10);
    EXPECT_FALSE(MakeMapView({-19970325, 0}, {19970325, 10}).IsUsable());  // the whole world wraps to nothing
    // Equal y on both corners gives an extent of 0, which is not positive.
    EXPECT_FALSE(MakeMapView({0, 10}, {10, 10}).IsUsable());
}

// The last two pieces leave and re-enter the view on the left. The one to (-4, 2) is cut at x = 0
// with y = 3, row 5. The one to (6, 12) enters at (0, 6), row 2, and leaves at the top at (2, 8),
// row 0.
TEST(DrawAbsLine, DrawsThePolylineInTheView) {
    LineDrawer drawer;
    EXPECT_RASTER(DrawPolyline(drawer, {{1, 1}, {11, 1}, {11, 7}, {2, 4}, {-4, 2}, {6, 12}}, kSolid), R"(
        ..9..............
        .9........99.....
        9......999.9.....
        ....999....9.....
        ..99.......9.....
        99.........9.....
        ...........9.....
        .99999999999.....
        .................
        .................
        .................
        .................
        .................
    )");
}

TEST(DrawAbsLine, TakesTheLow16BitsOfTypeAndPattern) {
    LineDrawer drawer;
    const std::vector<MapPoint> points{{1, 1}, {11, 5}, {3, 7}};
    // 0x10008 cut to 16 bits is 8, which is kDoubleWidth.
    EXPECT_EQ(DrawPolyline(drawer, points, 0x10008), DrawPolyline(drawer, points, kDoubleWidth));
    EXPECT_EQ(DrawPolyline(drawer, points, kDashed, 0x7FFF0F0F), DrawPolyline(drawer, points, kDashed, 0x0F0F));
    // Without this the equality above would also hold if the pattern had no effect at all.
    EXPECT_NE(DrawPolyline(drawer, points, kDashed, 0x0F0F), DrawPolyline(drawer, points, kSolid));
}

TEST(DrawAbsLine, OnePointOrNoViewDrawsNothingAndReturnsOne) {
    LineDrawer drawer;
    PaletteCanvas canvas(kWidth, kHeight);
    const std::string blank = canvas.Ascii();
    const MapPoint points[] = {{1, 1}, {11, 7}};
    EXPECT_EQ(
        drawer.DrawAbsLine(points, 1, kSolid, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight, canvas.Dc()), 1);
    EXPECT_EQ(
        drawer.DrawAbsLine(points, -3, kSolid, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight, canvas.Dc()), 1);
    EXPECT_EQ(
        drawer.DrawAbsLine(nullptr, 2, kSolid, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight, canvas.Dc()), 1);
    // The same corner given twice makes both extents 0, so there is no scale to draw with.
    EXPECT_EQ(drawer.DrawAbsLine(points, 2, kSolid, 0, kRed, 0, &kLowerLeft, &kLowerLeft, kWidth, kHeight, canvas.Dc()),
              1);
    EXPECT_EQ(canvas.Ascii(), blank);
    // None of the calls above drew a pixel, yet the bounds have left their initial 0 and now hold
    // 12 and 8. A later great circle relies on that.
    EXPECT_EQ(LineDrawerProbe::Globals(drawer).clip_right, kWidth - 5);
    EXPECT_EQ(LineDrawerProbe::Globals(drawer).clip_bottom, kHeight - 5);
}

TEST(DrawAbsLine, PieceOnOnePixelDrawsNothing) {
    const MapPoint lower_left{0, 0};
    const MapPoint upper_right{1200, 800};  // 100 map units to a pixel
    // At 100 map units to a pixel both ends land on column 1, row 7. A polyline drops such a
    // piece, while the great circle call draws it as one pixel, as a test further down shows.
    const MapPoint points[] = {{110, 110}, {140, 130}};
    LineDrawer drawer;
    PaletteCanvas canvas(kWidth, kHeight);
    const std::string blank = canvas.Ascii();
    drawer.DrawAbsLine(points, 2, kSolid, 0, kRed, 0, &lower_left, &upper_right, kWidth, kHeight, canvas.Dc());
    EXPECT_EQ(canvas.Ascii(), blank);
}

TEST(DrawAbsLine, DoubleWidthDrawsTwoRowsAlongXAndTwoColumnsAlongY) {
    LineDrawer drawer;
    PaletteCanvas canvas(kWidth, kHeight);
    // The two lines share a canvas without touching. The horizontal one covers row 4 and adds row
    // 5 below it; the vertical one covers column 10 and adds column 11 on its right, the last
    // column inside the clip bound of 12.
    const MapPoint horizontal[] = {{2, 4}, {8, 4}};
    const MapPoint vertical[] = {{10, 7}, {10, 1}};
    drawer.DrawAbsLine(horizontal, 2, kDoubleWidth, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight,
                       canvas.Dc());
    drawer.DrawAbsLine(vertical, 2, kDoubleWidth, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight, canvas.Dc());
    EXPECT_RASTER(canvas.Ascii(), R"(
        .................
        ..........99.....
        ..........99.....
        ..........99.....
        ..9999999.99.....
        ..9999999.99.....
        ..........99.....
        ..........99.....
        .................
        .................
        .................
        .................
        .................
    )");
}

TEST(DrawAbsLine, DashPatternRunsOnAcrossPieces) {
    // 32 map units on 37 - 5 = 32 pixels keep the scale at one to one, so each piece is 10 pixels
    // long and shares its end pixel with the next.
    const MapPoint upper_right{32, 8};
    const int width = 37;
    const MapPoint points[] = {{0, 4}, {10, 4}, {20, 4}, {30, 4}};
    LineDrawer drawer;
    PaletteCanvas canvas(width, kHeight);
    drawer.DrawAbsLine(points, 4, kDashed, 0x00FF, kRed, 0, &kLowerLeft, &upper_right, width, kHeight, canvas.Dc());
    // The pattern is read from its lowest bit, so 0x00FF gives 8 pixels on and 8 off. Pixels 10
    // and 20 are each drawn by two pieces. RasterLine turns the pattern back by one bit at the end
    // of a piece, so both take the same bit and pixel x keeps bit x mod 16. Without that the
    // second dash would start at pixel 15 and not 16.
    EXPECT_EQ(Row(canvas.Ascii(), 4), "99999999........99999999.............");
}

TEST(DrawAbsLine, CrossesThe180DegreeMeridianTheShortWay) {
    const MapPoint lower_left{19800000, -50000};
    const MapPoint upper_right{-19800000, 50000};
    // The extent of 340650 units on 39 - 5 = 34 pixels is about 10019 to a pixel. The ends lie
    // 240650 and 100000 units from the left edge, at columns 24 and 10, so 15 pixels are drawn.
    const int width = 39;
    const int height = 15;
    // Either order of the ends has to give the same picture, since which end is moved by a world
    // width depends on its distance from the middle of the view and not on its place in the call.
    for (const auto& [a, b] : {std::pair<MapPoint, MapPoint>{{-19900000, 0}, {19900000, 0}},
                               std::pair<MapPoint, MapPoint>{{19900000, 0}, {-19900000, 0}}}) {
        const MapPoint points[] = {a, b};
        LineDrawer drawer;
        PaletteCanvas canvas(width, height);
        drawer.DrawAbsLine(points, 2, kSolid, 0, kRed, 0, &lower_left, &upper_right, width, height, canvas.Dc());
        EXPECT_RASTER(canvas.Ascii(), R"(
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
            ..........999999999999999..............
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
            .......................................
        )");
    }
}

TEST(DrawLine, BuildsThePointsFromScaledStepsLikeTheAbsolutePolyline) {
    const MapPoint base{4, 1};
    const MapStep steps[] = {{-1, 1}, {4, 1}, {-2, 2}, {-3, -1}};
    const int16_t factor = 2;
    std::vector<MapPoint> points;
    MapPoint point = base;
    for (const MapStep& step : steps) {
        // Each step starts from the point before it and not from the base. The points come out as
        // (2, 3), (10, 5), (6, 9) and (0, 7).
        point = {point.x + factor * step.dx, point.y + factor * step.dy};
        points.push_back(point);
    }
    // The base at x = 4 is not a vertex itself: the first step has already been applied to the
    // first point.
    ASSERT_EQ(points.front().x, 2);
    LineDrawer absolute_drawer;
    const std::string expected = DrawPolyline(absolute_drawer, points, kSolid);

    // Only the low 16 bits of the factor count.
    for (int32_t factor_argument : {2, 0x10002}) {
        // Each argument gets its own drawer, so nothing carries over. Taken whole, 0x10002 is
        // 65538 and would throw the first point far out of the view; its low 16 bits are 2.
        LineDrawer drawer;
        PaletteCanvas canvas(kWidth, kHeight);
        EXPECT_EQ(drawer.DrawLine(&base, steps, 4, factor_argument, kSolid, 0, kRed, 0, &kLowerLeft, &kUpperRight,
                                  kWidth, kHeight, canvas.Dc()),
                  1);
        EXPECT_EQ(canvas.Ascii(), expected) << factor_argument;
    }
}

// A view 1000 x 800 map units on 16 x 14 pixels: 100 map units to a pixel in
// the great circle's projection, map y = 800 at pixel row 0.
constexpr MapPoint kCircleUpperRight{1000, 800};
// The great circle's scale fits the extent into the size less 6 pixels, one fewer than the
// polyline's: 1000 / 10 and 800 / 8 both give 100. Map y = 0 therefore falls on row 8.
constexpr int kCircleWidth = 16;
constexpr int kCircleHeight = 14;

std::string DrawCircle(LineDrawer& drawer, MapPoint start, MapPoint end, uint16_t type) {
    PaletteCanvas canvas(kCircleWidth, kCircleHeight);
    EXPECT_EQ(drawer.DrawGreatCircleLine(&start, &end, type, 0, kRed, 0, &kLowerLeft, &kCircleUpperRight, kCircleWidth,
                                         kCircleHeight, canvas.Dc()),
              1);
    return canvas.Ascii();
}

// The ends are 1000 map units apart, about half a mile, so the chain is one straight piece. It
// runs from column 1, row 7 to column 9, row 1.
TEST(DrawGreatCircleLine, ProjectsOntoTheViewWithItsOwnScales) {
    LineDrawer drawer;
    EXPECT_RASTER(DrawCircle(drawer, {100, 100}, {900, 700}, kSolid), R"(
        ................
        .........9......
        ........9.......
        ......99........
        .....9..........
        ....9...........
        ..99............
        .9..............
        ................
        ................
        ................
        ................
        ................
        ................
    )");
}

TEST(DrawGreatCircleLine, KeepsTheClipBoundsOfTheLastPolylineCall) {
    LineDrawer drawer;
    const std::string single = DrawCircle(drawer, {100, 100}, {900, 700}, kSolid);
    // With clip_bottom at 0 the row below any pixel is already outside, so double width adds
    // nothing.
    EXPECT_EQ(DrawCircle(drawer, {100, 100}, {900, 700}, kDoubleWidth), single) << "no extra pixels before any bounds";

    PaletteCanvas unused(kWidth, kHeight);
    // Draws nothing, but sets the bounds to 12 and 8 from its own 17 x 13 canvas. The circle below
    // is drawn on 16 x 14 pixels with those bounds: its pixel at column 1, row 7 gets no neighbour
    // because row 8 is not below clip_bottom.
    drawer.DrawAbsLine(nullptr, 0, kSolid, 0, kRed, 0, &kLowerLeft, &kUpperRight, kWidth, kHeight, unused.Dc());
    EXPECT_RASTER(DrawCircle(drawer, {100, 100}, {900, 700}, kDoubleWidth), R"(
        ................
        .........9......
        ........99......
        ......999.......
        .....999........
        ....99..........
        ..999...........
        .999............
        ................
        ................
        ................
        ................
        ................
        ................
    )");
}

// Same map points and same pixel as in the polyline test above that draws nothing; here the one
// pixel is set.
TEST(DrawGreatCircleLine, DrawsAPieceThatFallsOnOnePixel) {
    LineDrawer drawer;
    EXPECT_RASTER(DrawCircle(drawer, {110, 110}, {140, 130}, kSolid), R"(
        ................
        ................
        ................
        ................
        ................
        ................
        ................
        .9..............
        ................
        ................
        ................
        ................
        ................
        ................
    )");
}

TEST(DrawGreatCircleLine, CrossesThe180DegreeMeridianInPieces) {
    // From 10°S 179°E to 15°S 178°W, about 350 miles: seven pieces.
    const auto at = [](double lat, double lon) {
        return GeoToMap({lat * std::numbers::pi / 180, lon * std::numbers::pi / 180});
    };
    const MapPoint start = at(-10, 179);
    const MapPoint end = at(-15, -178);
    // The view runs 4 degrees eastward over the meridian, so its right corner has the smaller x
    // and the extent is positive only after wrapping.
    const MapPoint lower_left = at(-16, 178.5);
    const MapPoint upper_right = at(-9, -177.5);
    // The picture below depends on this split: three pieces from each end and one that joins them.
    // If the count changes, this fails first and says why.
    ASSERT_EQ(GreatCirclePieces(start, end).size(), 7u);
    LineDrawer drawer;
    PaletteCanvas canvas(20, 24);
    drawer.DrawGreatCircleLine(&start, &end, kSolid, 0, kRed, 0, &lower_left, &upper_right, 20, 24, canvas.Dc());
    EXPECT_RASTER(canvas.Ascii(), R"(
        ....................
        ....................
        ....................
        ..9.................
        ...9................
        ....9...............
        .....9..............
        ......9.............
        ......9.............
        .......9............
        ........9...........
        .........9..........
        .........9..........
        ..........9.........
        ...........9........
        ............9.......
        ....................
        ....................
        ....................
        ....................
        ....................
        ....................
        ....................
        ....................
    )");
}

}  // namespace
}  // namespace pendrow
