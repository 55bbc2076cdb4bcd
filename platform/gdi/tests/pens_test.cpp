// Lines and polygons drawn with pens, polygons filled with the context's brush.
#include "platform/gdi/pens.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/gdi/tests/gdi_picture.h"

namespace platform {
namespace {

TEST(Pens, LineToLeavesOutItsLastPixelAndMovesThePosition) {
    Bitmap bitmap(8, 4, kWhite);
    DeviceContext dc(bitmap);
    EXPECT_TRUE(MoveToEx(&dc, 0, 0, nullptr));
    // Six steps across and three down: the row is half the column with halves rounded down the
    // screen, so columns 0 to 5 land on rows 0, 1, 1, 2, 2, 3.
    EXPECT_TRUE(LineTo(&dc, 6, 3));
    POINT previous;
    // The position is the end of the line, (6, 3), although that pixel stays undrawn. This call
    // hands it out and moves on to (7, 0).
    EXPECT_TRUE(MoveToEx(&dc, 7, 0, &previous));
    EXPECT_EQ(previous.x, 6);
    EXPECT_EQ(previous.y, 3);
    EXPECT_RASTER(Picture(bitmap), R"(
        #.......
        .##.....
        ...##...
        .....#..
    )");
}

TEST(Pens, StylesWidthsAndColours) {
    Bitmap bitmap(12, 7, kWhite);
    DeviceContext dc(bitmap);
    HPEN dotted = CreatePen(PS_DOT, 1, kRed);
    HPEN wide = CreatePen(PS_DOT, 3, kBlue);  // wide pens draw solid
    HPEN none = CreatePen(PS_NULL, 1, kBlack);
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(CreatePen(9, 1, kRed), nullptr);

    // SelectObject returns the pen it displaces. The stock pen is kept here to be put back at the
    // end, since a selected pen cannot be deleted.
    HGDIOBJ old = SelectObject(&dc, dotted);
    ASSERT_NE(old, nullptr);  // the stock black pen
    // Dots are two pixels on and two off from the first point, so columns 8 and 9 are the last
    // drawn and 10 and 11 fall in a gap.
    const POINT dots[] = {{0, 0}, {11, 0}};
    EXPECT_TRUE(Polyline(&dc, dots, 2));
    EXPECT_EQ(SelectObject(&dc, wide), dotted);
    // A width of 3 covers one row on each side, rows 2 to 4. At the start it also reaches one
    // column back, to 0, while the far end stops at column 8.
    const POINT bar[] = {{1, 3}, {8, 3}};
    EXPECT_TRUE(Polyline(&dc, bar, 2));
    SelectObject(&dc, none);
    const POINT hidden[] = {{0, 6}, {11, 6}};
    EXPECT_TRUE(Polyline(&dc, hidden, 2));
    // One point makes no line, so the count is refused.
    EXPECT_FALSE(Polyline(&dc, hidden, 1));

    EXPECT_RASTER(Picture(bitmap), R"(
        rr..rr..rr..
        ............
        bbbbbbbbb...
        bbbbbbbbb...
        bbbbbbbbb...
        ............
        ............
    )");
    EXPECT_FALSE(DeleteObject(none));  // still selected
    SelectObject(&dc, old);
    EXPECT_TRUE(DeleteObject(dotted));
    EXPECT_TRUE(DeleteObject(wide));
    EXPECT_TRUE(DeleteObject(none));
    EXPECT_FALSE(DeleteObject(old)) << "the stock pen is never deleted";
    const POINT line[] = {{0, 5}, {3, 5}};
    EXPECT_TRUE(Polyline(&dc, line, 2));
    EXPECT_EQ(bitmap.Pixel(0, 5), kBlack) << "the stock pen draws black";
}

TEST(Pens, PolygonIsFilledWithTheBrushAndOutlinedWithThePen) {
    Bitmap bitmap(9, 7, kBlue);
    DeviceContext dc(bitmap);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    // The figure names its first point again at the end. The fresh context fills it with white and
    // outlines it in black, which leaves columns 2 to 5 of rows 2 to 4 as the inside.
    const POINT square[] = {{1, 1}, {1, 5}, {6, 5}, {6, 1}, {1, 1}};
    EXPECT_TRUE(Polygon(&dc, square, 5));
    HGDIOBJ old = SelectObject(&dc, red);
    // Here the last point is not the first, and the polygon closes itself. Two columns wide, it is
    // all outline and shows no brush.
    const POINT outline[] = {{7, 0}, {8, 0}, {8, 6}, {7, 6}};
    EXPECT_TRUE(Polygon(&dc, outline, 4));
    EXPECT_RASTER(Picture(bitmap), R"(
        bbbbbbbrr
        b######rr
        b#....#rr
        b#....#rr
        b#....#rr
        b######rr
        bbbbbbbrr
    )");
    SelectObject(&dc, old);
    EXPECT_TRUE(DeleteObject(red));
}

TEST(Pens, LinesFarOutsideTheSurfaceAreCutToIt) {
    Bitmap bitmap(5, 5, kBlue);
    DeviceContext dc(bitmap);
    // The corners are 4000000000 apart, more than an int holds. The side that closes the triangle
    // runs down the diagonal where x equals y, so the surface is black on it, white to its right
    // and untouched to its left.
    const POINT huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}};
    EXPECT_TRUE(Polygon(&dc, huge, 3));
    const POINT far[] = {{-2000000000, 2}, {2000000000, 2}};
    EXPECT_TRUE(Polyline(&dc, far, 2));
    // Both ends lie left of the surface, though the line passes its rows; nothing of it may
    // appear.
    const POINT away[] = {{-2000000000, -2000000000}, {-1000000000, 2000000000}};
    EXPECT_TRUE(Polyline(&dc, away, 2));
    // A figure on the last column of the range, far left of the surface.
    constexpr int kLeftmost = std::numeric_limits<int>::min();
    // With x at the lowest int, a step of one to the left would overflow.
    const POINT edge[] = {{kLeftmost, 0}, {kLeftmost, 4}, {kLeftmost, 2}};
    EXPECT_TRUE(Polygon(&dc, edge, 3));
    EXPECT_RASTER(Picture(bitmap), R"(
        #....
        b#...
        #####
        bbb#.
        bbbb#
    )");
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    // A null context takes no pen, so the pen is not selected anywhere and the delete below
    // succeeds.
    EXPECT_EQ(SelectObject(nullptr, pen), nullptr);
    EXPECT_TRUE(DeleteObject(pen));
}

}  // namespace
}  // namespace platform
