/*
 * Checks how a map view ties a rectangle of latitude and longitude to a canvas of pixels. A view
 * is filled by MapViewSetup or ReadMapView, and the conversions, clipping and overlap tests then
 * work from the scales, extents and bounds held in it. A position first becomes relative, counted
 * from the view's south-west corner with the longitude wrapped around the world, and then a pixel
 * counted from the north-west corner. The tests use two small views, wide ones near half the
 * world, views without a usable scale, and the 78-byte stream form.
 */
#include "control/mapdb/positions/map_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace {

// 999 units per pixel both ways: 201 × 101 pixels over 199800 × 99900 units.
MapView PlainView() {
    MapView v;
    // The scale is taken over the gaps between pixels, one fewer than the pixels: 99900 / 100 =
    // 999 and 199800 / 200 = 999. A whole scale lets the tests on this view name exact pixels, so
    // a change of rectangle or size changes their expected numbers too.
    MapViewSetup(v, {1000000, 2000000, 1099900, 2199800}, {201, 101}, 0, {1049950, 2099900}, 1.0f);
    return v;
}

// Across the 180° meridian: 141 × 71 pixels over 140650 × 70000 units.
MapView DateLineView() {
    MapView v;
    // MaxLon below MinLon marks a rectangle that crosses the meridian. The columns are 140650 /
    // 140, about 1004.6 units wide, and the rows 70000 / 70 = 1000 high. The centre longitude
    // 19970325 is half the world's width, which is the meridian itself.
    MapViewSetup(v, {0, 19900000, 70000, -19900000}, {141, 71}, 0, {35000, 19970325}, 1.0f);
    return v;
}

GRPoint Pixel(const MapView& v, MPosition p) {
    // The start value matches no pixel expected here, so a conversion that wrote nothing would
    // show up as a mismatch.
    GRPoint pixel{-999, -999};
    MapViewPositionToPixel(v, p, pixel);
    return pixel;
}

void ExpectPixel(GRPoint actual, int x, int y) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
}

// With the default tolerance of 0 the corners must match exactly; rotated rectangles pass 1 or 2
// units for rounding.
void ExpectRect(const MRect& actual, const MRect& expected, int32_t tolerance = 0) {
    EXPECT_NEAR(actual.MinLat, expected.MinLat, tolerance);
    EXPECT_NEAR(actual.MinLon, expected.MinLon, tolerance);
    EXPECT_NEAR(actual.MaxLat, expected.MaxLat, tolerance);
    EXPECT_NEAR(actual.MaxLon, expected.MaxLon, tolerance);
}

// VisibleBounds is not compared: it is no part of the stream form, and FieldView leaves it unset.
// A test that needs it compares it separately.
void ExpectSameView(const MapView& a, const MapView& b) {
    EXPECT_EQ(std::vector<int32_t>({a.MinLat, a.MinLon, a.MaxLat, a.MaxLon, a.ExtentLat, a.ExtentLon, a.PixelWidth,
                                    a.PixelHeight, a.RotateDegrees, a.RotateLat, a.RotateLon, a.UnitsPerPixel}),
              std::vector<int32_t>({b.MinLat, b.MinLon, b.MaxLat, b.MaxLon, b.ExtentLat, b.ExtentLon, b.PixelWidth,
                                    b.PixelHeight, b.RotateDegrees, b.RotateLat, b.RotateLon, b.UnitsPerPixel}));
    EXPECT_EQ(std::vector<float>({a.CosRotate, a.SinRotate, a.PixelsPerUnitX, a.PixelsPerUnitY, a.LayeringScale}),
              std::vector<float>({b.CosRotate, b.SinRotate, b.PixelsPerUnitX, b.PixelsPerUnitY, b.LayeringScale}));
    ExpectRect(a.NearBounds, b.NearBounds);
}

TEST(MapView, SetupWithoutRotation) {
    const MapView v = PlainView();
    EXPECT_FALSE(MapViewIsEmpty(v));
    EXPECT_EQ(v.ExtentLat, 99900);
    EXPECT_EQ(v.ExtentLon, 199800);
    EXPECT_EQ(v.UnitsPerPixel, 999);
    EXPECT_EQ(v.PixelsPerUnitX, static_cast<float>(1.0 / 999.0));
    EXPECT_EQ(v.PixelsPerUnitY, static_cast<float>(1.0 / 999.0));
    EXPECT_EQ(v.CosRotate, 1.0f);
    EXPECT_EQ(v.SinRotate, 0.0f);
    EXPECT_EQ(v.RotateLat, 49950);
    EXPECT_EQ(v.RotateLon, 99900);
    const double centre_lat = RPositionFromMPosition({1049950, 2099900}).RLat;
    // Unlike the pixel scales, the layering scale divides by the 201 pixels and not by the 200
    // gaps, and it shrinks with the cosine of the centre's latitude.
    EXPECT_EQ(v.LayeringScale, static_cast<float>(std::cos(centre_lat) * 199800 / 201));
    ExpectRect(v.VisibleBounds, {0, 0, 99900, 199800});
    // Both bounds are relative to the view's south-west corner. The near bounds add half the
    // extent on every side: 99900 / 2 = 49950 in latitude and 199800 / 2 = 99900 in longitude.
    ExpectRect(v.NearBounds, {-49950, -99900, 149850, 299700});
}

TEST(MapView, CornersAndCentreInPixels) {
    const MapView v = PlainView();
    // Pixel rows count down from the north edge, so the largest latitude gives y = 0 and the
    // smallest gives y = 100.
    ExpectPixel(Pixel(v, {1099900, 2000000}), 0, 0);
    ExpectPixel(Pixel(v, {1000000, 2199800}), 200, 100);
    ExpectPixel(Pixel(v, {1000000, 2000000}), 0, 100);
    ExpectPixel(Pixel(v, {1049950, 2099900}), 100, 50);
    // Off the canvas the pixel goes on counting.
    ExpectPixel(Pixel(v, {1000000 - 9990, 2000000 - 4995}), -5, 110);

    struct Case {
        GRPoint pixel;
        MPosition position;
    };
    const Case cases[] = {
        {{0, 0}, {1099900, 2000000}},
        {{200, 100}, {1000000, 2199800}},
        {{100, 50}, {1049950, 2099900}},
        {{-1, 101}, {999001, 1999001}},
    };
    for (const Case& c : cases) {
        // Whole pixels convert back without loss because the scale is 999 exactly. Pixel (-1, 101)
        // gives 1099900 - 101 * 999 = 999001 and 2000000 - 999 = 1999001, so pixels off the canvas
        // convert as well.
        MPosition p;
        MapViewPixelToPosition(v, c.pixel, p);
        EXPECT_EQ(p.MLat, c.position.MLat) << c.pixel.x << ", " << c.pixel.y;
        EXPECT_EQ(p.MLon, c.position.MLon) << c.pixel.x << ", " << c.pixel.y;
    }
}

TEST(MapView, RelativePositions) {
    const MapView v = DateLineView();
    EXPECT_EQ(v.ExtentLon, -19900000 - 19900000 + 39940650);

    // East of the meridian the plain difference is negative and gains one world: -19960000 -
    // 19900000 + 39940650 = 80650, which lies inside the extent of 140650.
    MPosition east{10, -19960000};
    MapViewToRelative(v, east);
    EXPECT_EQ(east.MLon, 80650);
    // The way back changes the position in place and also returns the latitude. The longitude has
    // to be wrapped again, as 19900000 + 80650 lies beyond half the world.
    EXPECT_EQ(MapViewFromRelative(v, east), 10);
    EXPECT_EQ(east.MLon, -19960000);

    MPosition plain{10, -19960000};
    // Without wrapping, the relative longitude stays a full world away, at -19960000 - 19900000 =
    // -39860000. The two pairs must not be mixed: what the plain form makes, the plain form takes
    // back.
    MapViewToRelativeNoWrap(v, plain);
    EXPECT_EQ(plain.MLon, -39860000);
    MapViewFromRelativeNoWrap(v, plain);
    EXPECT_EQ(plain.MLon, -19960000);
}

TEST(MapView, NearPositionsOnly) {
    const MapView v = PlainView();
    GRPoint pixel{7, 7};
    // The near bounds include their own edges: 49950 units south of the view is still near and
    // 49951 is not. In longitude 99901 units beyond the east edge is likewise one too many.
    EXPECT_FALSE(MapViewPositionToPixelIfNear(v, {1000000 - 49951, 2000000}, pixel));
    EXPECT_FALSE(MapViewPositionToPixelIfNear(v, {1050000, 2199800 + 99901}, pixel));
    // A refused position leaves the caller's pixel as it was.
    ExpectPixel(pixel, 7, 7);
    EXPECT_TRUE(MapViewPositionToPixelIfNear(v, {1000000 - 49950, 2000000}, pixel));
    // The southernmost near latitude is 99900 + 49950 = 149850 units below the top edge, and
    // 149850 / 999 = 150.
    ExpectPixel(pixel, 0, 150);
}

TEST(MapView, RotationTurnsAboutTheCentre) {
    MapView v;
    // The rectangle starts at 0, 0, so absolute and relative positions are the same numbers here
    // and the rotated values can be read directly.
    MapViewSetup(v, {0, 0, 1000, 2000}, {201, 101}, 90, {500, 1000}, 1.0f);
    EXPECT_EQ(v.SinRotate, 1.0f);
    // The canvas box turned a quarter about its centre.
    ExpectRect(v.VisibleBounds, {-500, 500, 1500, 1500}, 1);
    // The visible box is 2000 units high and 1000 wide after the turn, and half of each is added
    // on every side: -500 - 1000 = -1500 and 500 - 500 = 0.
    ExpectRect(v.NearBounds, {-1500, 0, 2500, 2000}, 1);

    // North of the centre turns to its west.
    MPosition north{1000, 1000};
    MapViewRotate(v, north);
    EXPECT_NEAR(north.MLat, 500, 1);
    EXPECT_NEAR(north.MLon, 500, 1);
    MapViewUnrotate(v, north);
    EXPECT_NEAR(north.MLat, 1000, 1);
    EXPECT_NEAR(north.MLon, 1000, 1);

    MapView slanted;
    MapViewSetup(slanted, {0, 0, 100000, 100000}, {101, 101}, 30, {50000, 50000}, 1.0f);
    // Turning there and back rounds to whole units, so a position may come back slightly off. The
    // points include one outside the view, since rotation is not limited to the canvas.
    for (const MPosition p : {MPosition{0, 0}, MPosition{100000, 3}, MPosition{-7000, 42000}}) {
        MPosition q = p;
        MapViewRotate(slanted, q);
        MapViewUnrotate(slanted, q);
        EXPECT_NEAR(q.MLat, p.MLat, 2);
        EXPECT_NEAR(q.MLon, p.MLon, 2);
    }
    MRect r{0, 0, 100000, 100000};
    MapViewRotateRect(slanted, r, false);
    // cos 30° + sin 30° = 1.366: the turned square's box.
    ExpectRect(r, {-18301, -18301, 118301, 118301}, 2);

    const MapView plain = PlainView();
    // At 0 degrees a position must come through unchanged to the unit, with no tolerance for
    // rounding.
    MPosition unmoved{123, -456};
    MapViewRotate(plain, unmoved);
    EXPECT_EQ(unmoved.MLat, 123);
    EXPECT_EQ(unmoved.MLon, -456);
}

TEST(MapView, ClipToTheCanvas) {
    const MapView v = PlainView();  // x 0..200, y 0..100
    struct Case {
        const char* what;
        PixelPoint from, to;
        bool visible;
        PixelPoint clipped_from, clipped_to;
    };
    // The last column and row, 200 and 100, still belong to the canvas. Cut ends are worked out
    // along the line: from (-50, 0) to (50, 40) the left edge is met halfway, at y = 20, and from
    // (150, -10) to (250, 40) the top is met at x = 170 and the right edge at y = 15. The ends
    // keep their order in either direction.
    const Case cases[] = {
        {"inside", {10, 10}, {190, 90}, true, {10, 10}, {190, 90}},
        {"on the left edge", {0, 10}, {0, 90}, true, {0, 10}, {0, 90}},
        {"on the top edge", {10, 0}, {190, 0}, true, {10, 0}, {190, 0}},
        {"on the right edge", {200, 10}, {200, 90}, true, {200, 10}, {200, 90}},
        {"on the bottom edge", {10, 100}, {190, 100}, true, {10, 100}, {190, 100}},
        {"from the left to the left edge", {-50, 10}, {0, 10}, true, {0, 10}, {0, 10}},
        {"just left of the left edge", {-1, 10}, {-1, 90}, false, {}, {}},
        {"in from the left", {-50, 0}, {50, 40}, true, {0, 20}, {50, 40}},
        {"out to the left", {50, 40}, {-50, 0}, true, {50, 40}, {0, 20}},
        {"out right and top", {150, -10}, {250, 40}, true, {170, 0}, {200, 15}},
        {"across a corner", {-10, 20}, {20, -10}, true, {0, 10}, {10, 0}},
        {"past a corner", {-20, 5}, {5, -20}, false, {}, {}},
        {"below", {10, 101}, {190, 150}, false, {}, {}},
    };
    for (const Case& c : cases) {
        PixelPoint from = c.from;
        PixelPoint to = c.to;
        // Both ends are rewritten in place, so each case works on copies. They are compared only
        // for a visible line; for a refused one nothing is expected of them.
        ASSERT_EQ(MapViewClipLine(v, from, to), c.visible) << c.what;
        if (c.visible) {
            EXPECT_EQ(std::vector<int32_t>({from.x, from.y, to.x, to.y}),
                      std::vector<int32_t>({c.clipped_from.x, c.clipped_from.y, c.clipped_to.x, c.clipped_to.y}))
                << c.what;
        }
    }

    // The extended canvas reaches half a canvas beyond every side.
    PixelPoint from{-150, 10};
    PixelPoint to{50, 10};
    // Half of 201 columns, rounded down, is 100, so the extended canvas starts at x = -100 and the
    // end at -150 is cut to there.
    ASSERT_TRUE(MapViewClipLineExtended(v, from, to));
    EXPECT_EQ(std::vector<int32_t>({from.x, from.y, to.x, to.y}), std::vector<int32_t>({-100, 10, 50, 10}));
    PixelPoint left_a{-80, 10};
    PixelPoint left_b{-20, 10};
    // The same two points are passed to both clips: the canvas refuses the line, and the extended
    // canvas takes it whole and leaves its ends alone.
    EXPECT_FALSE(MapViewClipLine(v, left_a, left_b));
    EXPECT_TRUE(MapViewClipLineExtended(v, left_a, left_b));
    EXPECT_EQ(left_a.x, -80);
    EXPECT_EQ(left_b.x, -20);

    // Relative clipping works in map units and not in pixels. The line crosses the west edge,
    // where the relative longitude is 0, and its latitude of 50000 stays.
    MPosition rel_from{50000, -999};
    MPosition rel_to{50000, 999};
    ASSERT_TRUE(MapViewClipRelative(v, rel_from, rel_to));
    EXPECT_EQ(rel_from.MLon, 0);
    EXPECT_EQ(rel_from.MLat, 50000);
}

// A view that a peer sends may have a scale and no pixels: a canvas of no
// columns or rows holds nothing of any line, whatever its ends.
TEST(MapView, AViewOfNoPixelsClipsEveryLineAway) {
    for (const GRPoint size : {GRPoint{0, 100}, GRPoint{200, 0}, GRPoint{-5, 100}}) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        MapView v = PlainView();
        // The size is changed after the setup, so the scales remain usable and the clip has to
        // notice the missing pixels by itself.
        v.PixelWidth = size.x;
        v.PixelHeight = size.y;
        // With no columns the last one is 0 - 1 = -1, left of the first at 0. The segment from -1
        // to 0 touches both of these limits, so testing its ends against each limit alone is not
        // enough to refuse it. The second pair does the same for rows.
        for (const auto& [from, to] : {std::pair{PixelPoint{-1, 5}, PixelPoint{0, 5}},
                                       std::pair{PixelPoint{5, -1}, PixelPoint{5, 0}},
                                       std::pair{PixelPoint{-10, -10}, PixelPoint{10, 10}}}) {
            PixelPoint a = from;
            PixelPoint b = to;
            EXPECT_FALSE(MapViewClipLine(v, a, b));
        }
    }
    PixelPoint a{-1, 5};
    PixelPoint b{0, 5};
    // The pixel clip is called directly with a limit of -1, so it must refuse the segment without
    // any check made on a view.
    EXPECT_FALSE(ClipPixelLine(a, b, -1, 10));
}

TEST(MapView, SegmentsTakeTheShortWayOverTheMeridian) {
    const MapView v = DateLineView();
    GRPoint a{}, b{};
    // Relative longitudes 60000 and 80650 divided by about 1004.6 give 59.7 and 80.3, which round
    // to columns 60 and 80.
    ASSERT_TRUE(MapViewSegmentToPixels(v, {35000, 19960000}, {35000, -19960000}, a, b));
    ExpectPixel(a, 60, 35);
    ExpectPixel(b, 80, 35);

    // A view reaching the meridian from the west: the end across it moves one
    // world east instead of pulling the segment over the whole view.
    MapView west;
    MapViewSetup(west, {0, 0, 1000000, 19970325}, {201, 101}, 0, {500000, 9985162}, 1.0f);
    // The end at -19960000 moves to -19960000 + 39940650 = 19980650, just past the east edge at
    // 19970325, so it is cut at column 200. Left unmoved, it would lie nearly 200 columns west of
    // the canvas.
    ASSERT_TRUE(MapViewSegmentToPixels(west, {500000, 19960000}, {500000, -19960000}, a, b));
    EXPECT_EQ(a.x, 200);  // 19960000 of 19970325 units
    ExpectPixel(b, 200, 50);

    // Far from a view around the prime meridian, both ends land east of it.
    MapView prime;
    MapViewSetup(prime, {0, 0, 1000000, 10000000}, {201, 101}, 0, {500000, 5000000}, 1.0f);
    // The second end moves to -19000000 + 39940650 = 20940650. Both ends are then beyond the east
    // edge at 10000000, and nothing is drawn across the view.
    EXPECT_FALSE(MapViewSegmentToPixels(prime, {500000, 19000000}, {500000, -19000000}, a, b));

    const MapView plain = PlainView();
    // Along the view's west edge: drawn in the first column.
    ASSERT_TRUE(MapViewSegmentToPixels(plain, {1010000, 2000000}, {1090000, 2000000}, a, b));
    ExpectPixel(a, 0, 90);
    ExpectPixel(b, 0, 10);
    EXPECT_FALSE(MapViewSegmentToPixels(plain, {1010000, 1999000}, {1090000, 1999000}, a, b));
    // The start is 100000 units west of the view and is cut to column 0. The end is 99900 units
    // in, at column 100.
    ASSERT_TRUE(MapViewSegmentToPixels(plain, {1049950, 1900000}, {1049950, 2099900}, a, b));
    ExpectPixel(a, 0, 50);
    ExpectPixel(b, 100, 50);
}

TEST(MapView, WrappedSegmentsGiveTheCopyOneWorldAway) {
    const MapView v = DateLineView();
    struct Case {
        const char* what;
        MPosition from, to;
        bool direct;
        int direct_x1, direct_x2;
        bool shifted;
        int shifted_x1, shifted_x2;
    };
    // The direct copy uses the plain differences and the shifted copy adds one world. From the
    // west edge at 19900000, longitude 19950000 is 50000 units in and needs no shift, while
    // -19960000 falls inside only as 80650, at column 80. Each copy carries its own visible flag,
    // and its pixels count only when that is set.
    const Case cases[] = {
        {"west of the meridian", {35000, 19950000}, {35000, 19960000}, true, 50, 60, false, 0, 0},
        {"east of it", {35000, -19960000}, {35000, -19950000}, false, 0, 0, true, 80, 90},
    };
    for (const Case& c : cases) {
        PixelSegment direct, shifted;
        MapViewSegmentToPixelsWrapped(v, c.from, c.to, direct, shifted);
        ASSERT_EQ(direct.visible, c.direct) << c.what;
        ASSERT_EQ(shifted.visible, c.shifted) << c.what;
        if (c.direct) {
            ExpectPixel(direct.from, c.direct_x1, 35);
            ExpectPixel(direct.to, c.direct_x2, 35);
        }
        if (c.shifted) {
            ExpectPixel(shifted.from, c.shifted_x1, 35);
            ExpectPixel(shifted.to, c.shifted_x2, 35);
        }
    }

    // Partly west of the view's origin: the copy a world east lies beyond it.
    PixelSegment direct, shifted;
    // The start is 10000 units west of the view and is cut to column 0, and the end is 9990 units
    // in, at column 10.
    MapViewSegmentToPixelsWrapped(PlainView(), {1049950, 1990000}, {1049950, 2009990}, direct, shifted);
    EXPECT_TRUE(direct.visible);
    ExpectPixel(direct.from, 0, 50);
    ExpectPixel(direct.to, 10, 50);
    EXPECT_FALSE(shifted.visible);
}

// A view almost half the world wide: a cell that reaches across the meridian
// opposite the view's west edge still overlaps the view's east part, however
// its east corner wraps; cells wholly beyond the view's east edge do not.
TEST(MapView, ACellAcrossTheMeridianOppositeTheViewsWestEdgeOverlapsIt) {
    const int32_t degree = kMercatorWorldWidth / 360;
    MapView v;
    // The view is 179 degrees wide, so the point opposite its west edge, at 100 degrees, lies just
    // one degree beyond its east edge. Wrapping a corner to the nearer side of the west edge
    // changes sign there, which is what these cells probe.
    MapViewSetup(v, {-1000000, -80 * degree, 1000000, 99 * degree}, {640, 480}, 0, {0, 0}, 1.0f);
    const struct {
        int32_t west, east;
        bool overlaps;
    } cells[] = {
        {90 * degree, 135 * degree, true},     // the view's east edge lies in it
        {45 * degree, 90 * degree, true},      // wholly inside
        {100 * degree, 135 * degree, false},   // beyond the east edge, reaching across the far meridian
        {135 * degree, -135 * degree, false},  // across the date line, opposite the view
        {-90 * degree, -45 * degree, true},    // across the west edge
    };
    for (const auto& cell : cells) {
        const MRect rect{-500000, cell.west, 500000, cell.east};
        EXPECT_EQ(MapViewRectOverlapsVisible(v, rect), cell.overlaps) << cell.west / degree << " to " << cell.east / degree;
        // The near bounds reach half the view's width beyond it on both sides.
        EXPECT_TRUE(MapViewRectOverlapsNear(v, rect)) << cell.west / degree << " to " << cell.east / degree;
    }
}

// A view almost half the world wide: its near bounds reach past the meridian
// opposite its west edge, and a point just beyond its east edge (whose symbol
// reaches into the canvas) is near and placed east of the canvas, as one just
// beyond its west edge is placed west of it.
TEST(MapView, APointPastTheMeridianOppositeTheViewsWestEdgeIsNear) {
    const int32_t degree = kMercatorWorldWidth / 360;
    MapView v;
    // With 639 gaps over 179 degrees, one degree is about 3.6 pixels. Longitude 101 is 181 degrees
    // east of the west edge and lands near 646, and 120 lands near 714. The near bounds reach 89.5
    // degrees beyond each side, so -170, which is 90 degrees west of the west edge, just misses
    // them.
    MapViewSetup(v, {-1000000, -80 * degree, 1000000, 99 * degree}, {640, 480}, 0, {0, 0}, 1.0f);
    const struct {
        const char* what;
        int32_t lon;
        bool near;
        int32_t low_x, high_x;
    } points[] = {
        {"just inside the east edge", 98 * degree, true, 630, 639},
        {"a degree past the wrap", 101 * degree, true, 646, 650},
        {"half the view beyond the east edge", 120 * degree, true, 712, 716},
        {"just outside the west edge", -81 * degree, true, -4, -3},
        {"opposite the view's middle", -170 * degree, false, 0, 0},
    };
    for (const auto& point : points) {
        // The start value lies below every expected range, so a pixel that was never written
        // cannot pass.
        GRPoint pixel{-1000, -1000};
        EXPECT_EQ(MapViewPositionIsNear(v, {0, point.lon}), point.near) << point.what;
        ASSERT_EQ(MapViewPositionToPixelIfNear(v, {0, point.lon}, pixel), point.near) << point.what;
        if (point.near) {
            EXPECT_GE(pixel.x, point.low_x) << point.what;
            EXPECT_LE(pixel.x, point.high_x) << point.what;
        }
    }
}

TEST(MapView, RectangleTests) {
    const MapView v = PlainView();
    EXPECT_TRUE(MapViewRectOverlapsVisible(v, {1010000, 2010000, 1020000, 2020000}));
    EXPECT_TRUE(MapViewRectOverlapsVisible(v, {1099900, 2100000, 1200000, 2110000}));  // touching the top
    // The rectangle begins 100 units north of the view's top at 1099900: out of sight but still
    // near. The near bounds end at 1099900 + 49950 = 1149850, so one starting at 1150000 is
    // outside both.
    EXPECT_FALSE(MapViewRectOverlapsVisible(v, {1100000, 2100000, 1120000, 2110000}));
    EXPECT_TRUE(MapViewRectOverlapsNear(v, {1100000, 2100000, 1120000, 2110000}));
    EXPECT_FALSE(MapViewRectOverlapsNear(v, {1150000, 2100000, 1160000, 2110000}));
    EXPECT_TRUE(MapViewRectOverlaps(v, {1010000, 2010000, 1020000, 2020000}));
    EXPECT_FALSE(MapViewRectOverlaps(v, {1010000, -2020000, 1020000, -2010000}));

    const MapView d = DateLineView();
    const MRect east_of_meridian{10000, -19950000, 20000, -19940000};
    EXPECT_TRUE(MapViewRectOverlapsVisible(d, east_of_meridian));
    EXPECT_TRUE(MapViewRectOverlaps(d, east_of_meridian));
    EXPECT_FALSE(MapViewRectOverlaps(d, {10000, 0, 20000, 1000}));
    // The longitudes fit, but latitude 80000 lies above the view's top at 70000; both axes have to
    // overlap.
    EXPECT_FALSE(MapViewRectOverlaps(d, {80000, -19950000, 90000, -19940000}));

    // The centre lies on the meridian, here written as its east end.
    EXPECT_TRUE(MapViewRectContainsCentre(d, {0, 19950000, 70000, 19970325}));
    EXPECT_TRUE(MapViewRectContainsCentre(d, {0, -19970325, 70000, -19960000}));
    // The centre read as -19970325 lies 325 units west of this rectangle. The next one covers its
    // longitude but starts at latitude 40000, north of the centre at 35000.
    EXPECT_FALSE(MapViewRectContainsCentre(d, {0, -19970000, 70000, -19960000}));
    EXPECT_FALSE(MapViewRectContainsCentre(d, {40000, 19950000, 70000, 19970325}));
}

TEST(MapView, RectSpansPixelsMeasuresTheRectangle) {
    const MapView v = PlainView();
    // Five pixels high and one wide counts as spanning 5, so the narrow side does not hold it
    // back. The sides are not added up either, since 5 + 1 would reach 6.
    const MRect five_high{1010000, 2010000, 1010000 + 5 * 999, 2010000 + 999};
    EXPECT_TRUE(MapViewRectSpansPixels(v, 5, five_high));
    EXPECT_FALSE(MapViewRectSpansPixels(v, 6, five_high));
    const MRect small{1010000, 2010000, 1010000 + 2 * 999, 2010000 + 2 * 999};
    EXPECT_FALSE(MapViewRectSpansPixels(v, 3, small));
    EXPECT_TRUE(MapViewRectSpansPixels(v, 2, small));
}

TEST(MapView, ViewsWithoutScaleAreEmpty) {
    struct Case {
        const char* what;
        MRect rect;
        GRPoint size;
    };
    // A single column or row leaves no gap to divide by, and a rectangle without extent gives no
    // scale. The whole world from -19970325 to 19970325 differs by exactly one world, which wraps
    // to an extent of 0.
    const Case cases[] = {
        {"one pixel wide", {0, 0, 1000, 1000}, {1, 100}},
        {"one pixel high", {0, 0, 1000, 1000}, {100, 1}},
        {"no pixels", {0, 0, 1000, 1000}, {0, 0}},
        {"no extent", {5, 5, 5, 5}, {100, 100}},
        {"no height", {5, 0, 5, 1000}, {100, 100}},
        {"the whole world, wrapped to no width", {0, -19970325, 1000, 19970325}, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapView v;
        MapViewSetup(v, c.rect, c.size, 30, {500, 500}, 0.0f);
        EXPECT_TRUE(MapViewIsEmpty(v));
        EXPECT_EQ(v.UnitsPerPixel, 0);
        EXPECT_EQ(v.LayeringScale, 0.0f);

        GRPoint pixel{3, 3};
        // A view without scale refuses even its own centre, and the caller's pixel stays as it
        // was.
        EXPECT_FALSE(MapViewPositionToPixelIfNear(v, {500, 500}, pixel));
        ExpectPixel(pixel, 3, 3);
        GRPoint a{}, b{};
        EXPECT_FALSE(MapViewSegmentToPixels(v, {-100, -100}, {1100, 1100}, a, b));
        PixelSegment direct, shifted;
        MapViewSegmentToPixelsWrapped(v, {-100, -100}, {1100, 1100}, direct, shifted);
        EXPECT_FALSE(direct.visible);
        EXPECT_FALSE(shifted.visible);
        PixelPoint from{-10, -10};
        PixelPoint to{10, 10};
        EXPECT_FALSE(MapViewClipLine(v, from, to));
        EXPECT_FALSE(MapViewClipLineExtended(v, from, to));
        EXPECT_FALSE(MapViewRectOverlapsVisible(v, {-100, -100, 1100, 1100}));
        EXPECT_FALSE(MapViewRectOverlapsNear(v, {-100, -100, 1100, 1100}));
        EXPECT_FALSE(MapViewRectOverlaps(v, {-100, -100, 1100, 1100}));

        // The unconditional conversion has no way to refuse, so it answers pixel (0, 0) for such a
        // view.
        MapViewPositionToPixel(v, {500, 500}, pixel);
        ExpectPixel(pixel, 0, 0);
        MPosition corner;
        MapViewPixelToRelative(v, {50, 50}, corner);
        // With 0 units per pixel, any step across the canvas covers no distance, so the answer is
        // the north-west corner.
        EXPECT_EQ(corner.MLat, v.ExtentLat);
        EXPECT_EQ(corner.MLon, 0);
    }
}

// A view with distinct values in every field, and its 78 bytes.
MapView FieldView() {
    // The fields are set directly and do not agree with one another, as the scales do not fit the
    // extents. A reader that worked them out again instead of taking them from the stream would
    // therefore fail the comparison.
    MapView v;
    v.MinLat = 0x01020304;
    v.MinLon = -2;
    v.MaxLat = 0x11223344;
    v.MaxLon = 5;
    v.ExtentLat = 6;
    v.ExtentLon = 7;
    v.PixelWidth = 0x0102;
    v.PixelHeight = -1;
    v.RotateDegrees = 90;
    v.CosRotate = 1.0f;
    v.SinRotate = -2.0f;
    v.RotateLat = 8;
    v.RotateLon = -9;
    v.PixelsPerUnitX = 0.5f;
    v.PixelsPerUnitY = 0.25f;
    v.UnitsPerPixel = 0x7FFFFFFF;
    v.LayeringScale = 3.0f;
    v.NearBounds = {10, 11, 12, -13};
    return v;
}

// Values are stored low byte first and without padding. The pixel sizes and the rotation take two
// bytes each and the other 18 values four: 3 * 2 + 18 * 4 = 78. The order of fields is part of the
// format, so a change here breaks streams already written.
const std::vector<uint8_t> kFieldViewBytes = {
    0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x05, 0x00, 0x00, 0x00,  // rectangle
    0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,                                                  // extents
    0x02, 0x01, 0xFF, 0xFF,                                                                          // pixels
    0x5A, 0x00,                                                                                      // rotation
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,                                                  // cos, sin
    0x08, 0x00, 0x00, 0x00, 0xF7, 0xFF, 0xFF, 0xFF,                                                  // centre
    0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E,                                                  // scales
    0xFF, 0xFF, 0xFF, 0x7F,                                                                          // units/pixel
    0x00, 0x00, 0x40, 0x40,                                                                          // layering
    0x0A, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xF3, 0xFF, 0xFF, 0xFF,  // near
};

TEST(MapView, StreamFormBytes) {
    MemoryStream s;
    WriteMapView(s, FieldView());
    ASSERT_EQ(s.WritePosition(), kMapViewStreamBytes);
    EXPECT_EQ(std::vector<uint8_t>(s.Buffer(), s.Buffer() + s.WritePosition()), kFieldViewBytes);

    MapView back;
    // Reading starts at the first byte without a rewind, since the stream keeps its read position
    // apart from its write position.
    ReadMapView(s, back);
    EXPECT_FALSE(s.Failed());
    ExpectSameView(back, FieldView());
}

TEST(MapView, StreamRoundTripSetsTheVisibleBoundsAgain) {
    MapView v;
    MapViewSetup(v, {1000000, 19000000, 1500000, -19500000}, {640, 480}, 33, {1250000, 19900000}, 2.5f);
    MemoryStream s;
    WriteMapView(s, v);
    MapView back;
    ReadMapView(s, back);
    ExpectSameView(back, v);
    // These bounds were not in the stream, so the reader has to derive them from the fields it
    // read, and they must equal those of the setup exactly.
    ExpectRect(back.VisibleBounds, v.VisibleBounds);
    GRPoint p1{}, p2{};
    MapViewPositionToPixel(v, {1300000, -19960000}, p1);
    MapViewPositionToPixel(back, {1300000, -19960000}, p2);
    ExpectPixel(p2, p1.x, p1.y);
}

TEST(MapView, AShortStreamLeavesTheRemainingFields) {
    MemoryStream s;
    // Fifty bytes end right after PixelsPerUnitX: 16 for the rectangle, 8 for the extents, 6 for
    // sizes and rotation, 8 for cosine and sine, 8 for the centre and 4 for the first scale.
    s.Reserve(50);
    std::copy(kFieldViewBytes.begin(), kFieldViewBytes.begin() + 50, s.Buffer());
    MapView v = PlainView();
    const MapView before = v;
    ReadMapView(s, v);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(v.MinLat, 0x01020304);
    EXPECT_EQ(v.PixelsPerUnitX, 0.5f);
    // Fields past the end keep the values of the view passed in, so after a failed read the view
    // is a mix of both. Callers have to check Failed().
    EXPECT_EQ(v.PixelsPerUnitY, before.PixelsPerUnitY);
    EXPECT_EQ(v.UnitsPerPixel, before.UnitsPerPixel);
    ExpectRect(v.NearBounds, before.NearBounds);
}

TEST(MapView, AReadViewWithoutFiniteScalesIsEmpty) {
    for (const float bad : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        MapView v = FieldView();
        // One unusable scale is enough to make the view empty; PixelsPerUnitX stays at 0.5.
        v.PixelsPerUnitY = bad;
        MemoryStream s;
        WriteMapView(s, v);
        MapView back;
        ReadMapView(s, back);
        EXPECT_TRUE(MapViewIsEmpty(back));
        GRPoint pixel{};
        EXPECT_FALSE(MapViewPositionToPixelIfNear(back, {9, 6}, pixel));
        EXPECT_FALSE(MapViewRectOverlaps(back, {-100, -100, 100, 100}));
        MPosition p;
        // No particular position is expected; the call only has to return. The view still holds
        // 0x7FFFFFFF units per pixel, where even two pixels exceed 32 bits.
        MapViewPixelToPosition(back, {4, 4}, p);
    }
}

}  // namespace
}  // namespace qp
