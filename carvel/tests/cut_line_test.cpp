// Segment geometry: bearings, offsets, corridor corners and joins, hit tests.
#include "carvel/cut_line.h"

#include <gtest/gtest.h>

#include <limits>

#include "carvel/cut_polyline.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

// Pins down the geometry of a single border segment with small cases whose answers can be worked
// out by hand. SetEnds derives slope, length, bearings and the corridor rectangle from the two
// ends; JoinCorridorEdges then moves the corners shared with a neighbour to where the corridor
// edges meet, so it needs the whole polyline. The join tests mostly go through JoinedChain, which
// adds the points, renumbers and joins, in that order. Derived values are read through
// CutLineProbe. The remaining tests cover hits, sides and the mapping to pixels.
TEST(CutLineBearing, CompassDirections) {
    struct Case {
        int32_t x1, y1, x2, y2;
        double bearing;
    };
    // Bearings run clockwise from north, with y pointing up, and stay from 0 up to 360: west is
    // 270, not -90. Two equal ends have no direction and give 0.
    const Case cases[] = {
        {0, 0, 100, 0, 90},   {0, 0, 0, 100, 0},      {0, 0, 0, -100, 180},    {0, 0, -100, 0, 270},   {5, 5, 5, 5, 0},
        {0, 0, 100, 100, 45}, {0, 0, 100, -100, 135}, {0, 0, -100, -100, 225}, {0, 0, -100, 100, 315},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CCutLine::Bearing(c.x1, c.y1, c.x2, c.y2), c.bearing, 1e-9)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST(CutLineBearing, FarEndsDoNotOverflow) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t small = std::numeric_limits<int32_t>::min();
    // The difference in x is 4294967295, too large for 32 bits. Wrapped around it would be -1, and
    // the bearing would come out as 270 instead of 90.
    EXPECT_NEAR(CCutLine::Bearing(small, 0, big, 0), 90, 1e-9);
    EXPECT_NEAR(CCutLine::Bearing(0, big, 0, small), 180, 1e-9);
}

TEST(CutLineOffset, MovesAlongCompassBearingsTruncatingTowardZero) {
    struct Case {
        double distance, bearing;
        CutPoint expected;
    };
    // x moves by distance * sin(bearing) and y by distance * cos(bearing). At 225 degrees both are
    // -70.7 and become -70, where rounding down would give -71. Bearings past a full turn wrap, so
    // 450 acts as 90. For 10 at 30 degrees x is 5 on paper, and a sine a hair below one half would
    // truncate it to 4.
    const Case cases[] = {
        {100, 0, {0, 100}},     {100, 90, {100, 0}},   {100, 180, {0, -100}}, {100, 270, {-100, 0}},
        {100, 360, {0, 100}},   {100, 450, {100, 0}},  {100, 45, {70, 70}},   {100, 135, {70, -70}},
        {100, 225, {-70, -70}}, {100, 315, {-70, 70}}, {10, 30, {5, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCutLine::OffsetPoint(0, 0, c.distance, c.bearing), c.expected) << c.bearing;
    }
    EXPECT_EQ(CCutLine::OffsetPoint(1000, -1000, 100, 90), (CutPoint{1100, -1000}));
}

TEST(CutLineOffset, SaturatesInsteadOfWrapping) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    // The exact sum is 95 past the largest value; wrapping would throw the point to the far
    // negative side.
    EXPECT_EQ(CCutLine::OffsetPoint(big - 5, 0, 100, 90).x, big);
}

TEST(CutLineSetEnds, ZeroLengthNeedsForceAndDerivedValuesFollowTheEnds) {
    CCutLine line;
    // The last argument is the force flag: without it two equal ends are refused with 0 and the
    // line keeps its old ends, here still (0, 0).
    EXPECT_EQ(line.SetEnds(10, 20, 10, 20, 0), 0);
    EXPECT_EQ(line.End(), (CutPoint{0, 0}));
    EXPECT_EQ(line.SetEnds(10, 20, 10, 20, 1), 1);
    EXPECT_TRUE(line.IsPoint());
    // A segment without length has no difference in x, so it counts as vertical.
    EXPECT_TRUE(CutLineProbe::Vertical(line));

    // A 3-4-5 triangle keeps the numbers plain: 30 across and 40 up give a length of 50, and at x
    // = 0 the line is at y = 10, its intercept.
    ASSERT_EQ(line.SetEnds(0, 10, 30, 50, 0), 1);
    EXPECT_FALSE(CutLineProbe::Vertical(line));
    EXPECT_DOUBLE_EQ(CutLineProbe::Slope(line), 40.0 / 30.0);
    EXPECT_DOUBLE_EQ(CutLineProbe::Intercept(line), 10);
    EXPECT_DOUBLE_EQ(CutLineProbe::Length(line), 50);
    EXPECT_DOUBLE_EQ(CutLineProbe::MinX(line), 0);
    EXPECT_DOUBLE_EQ(CutLineProbe::MaxX(line), 30);
    EXPECT_DOUBLE_EQ(CutLineProbe::MinY(line), 10);
    EXPECT_DOUBLE_EQ(CutLineProbe::MaxY(line), 50);
    // The bearing is about 36.87, so the left side would be at -53.13; a full turn is added to
    // keep it in range, which makes 306.87.
    EXPECT_NEAR(line.left_bearing(), CutLineProbe::Bearing(line) - 90 + 360, 1e-9);
    EXPECT_NEAR(line.right_bearing(), CutLineProbe::Bearing(line) + 90, 1e-9);

    ASSERT_EQ(line.SetEnds(0, 0, 0, 50, 0), 1);
    EXPECT_TRUE(CutLineProbe::Vertical(line));
    // A vertical line gets a finite slope, with 1e-8 standing in for the zero difference in x: 50
    // / 1e-8 is 5e9.
    EXPECT_DOUBLE_EQ(CutLineProbe::Slope(line), 50 / 1e-8);
    EXPECT_DOUBLE_EQ(line.left_bearing(), 270);
    EXPECT_DOUBLE_EQ(line.right_bearing(), 90);
}

TEST(CutLineCorridor, CornersOfANorthwardSegment) {
    CutAttributes attributes;
    CCutLine line(&attributes);
    ASSERT_EQ(line.SetEnds(0, 0, 0, 100000, 0), 1);
    // The corners run left of the start, left of the end, right of the end, right of the start,
    // and the fifth repeats the first to close the outline. The corridor stops level with the
    // ends: no y lies below 0 or above 100000.
    const CutPoint expected[] = {{-10000, 0}, {-10000, 100000}, {10000, 100000}, {10000, 0}, {-10000, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(CutLineProbe::Corridor(line)[i], expected[i]) << "c" << i;
    }
}

TEST(CutLineCorridor, HalfWidthComesFromTheSegmentsRow) {
    CutAttributes attributes;
    attributes.rows[kClosedRow].corridor_half_width = 500;
    CCutLine open(&attributes, kOpenRow);
    CCutLine closed(&attributes, kClosedRow);
    ASSERT_EQ(open.SetEnds(0, 0, 1000, 0, 0), 1);
    ASSERT_EQ(closed.SetEnds(0, 0, 1000, 0, 0), 1);
    // Going east, left is north, so corner 0 lies above the start by the half width. The open row
    // keeps its default of 10000, while the closed row uses the 500 set above.
    EXPECT_EQ(CutLineProbe::Corridor(open)[0], (CutPoint{0, 10000}));
    EXPECT_EQ(CutLineProbe::Corridor(closed)[0], (CutPoint{0, 500}));
    EXPECT_EQ(CutLineProbe::Corridor(closed)[2], (CutPoint{1000, -500}));
}

// Appends a chain of points to an open polyline and joins every corridor.
CCutPolyline JoinedChain(const CutAttributes& attributes, std::initializer_list<CutPoint> points) {
    CCutPolyline polyline(&attributes);
    for (const CutPoint& point : points) {
        polyline.AddPoint(point.x, point.y);
    }
    // Renumbering has to come before joining: a first segment that still carries kSeedIndex keeps
    // its plain rectangle.
    polyline.Renumber();
    // Joining waits until the chain is complete, because a segment takes its joints from the
    // neighbours on both sides.
    for (int i = 0; i < polyline.GetSize(); ++i) {
        polyline.GetAt(i).JoinCorridorEdges(polyline);
    }
    return polyline;
}

TEST(CutLineJoin, ARightAngleTurnJoinsAtTheEdgesIntersections) {
    CutAttributes attributes;
    const CCutPolyline polyline = JoinedChain(attributes, {{0, 0}, {0, 100000}, {100000, 100000}});
    ASSERT_EQ(polyline.GetSize(), 2);
    const CCutLine& north = polyline.GetAt(0);
    const CCutLine& east = polyline.GetAt(1);
    // Outer corner on the left, inner corner on the right.
    EXPECT_EQ(north.joined()[0], (CutPoint{-10000, 0}));
    // The left edges are x = -10000 and y = 110000. They meet 10000 past the plain corner (-10000,
    // 100000), while on the inside x = 10000 and y = 90000 meet 10000 short of theirs.
    EXPECT_EQ(north.joined()[1], (CutPoint{-10000, 110000}));
    EXPECT_EQ(north.joined()[2], (CutPoint{10000, 90000}));
    EXPECT_EQ(north.joined()[3], (CutPoint{10000, 0}));
    // Corners 0 and 3 of the second segment equal corners 1 and 2 of the first, so the two
    // corridors share one seam without gap or overlap. Its far corners have no neighbour and stay
    // put.
    EXPECT_EQ(east.joined()[0], (CutPoint{-10000, 110000}));
    EXPECT_EQ(east.joined()[1], (CutPoint{100000, 110000}));
    EXPECT_EQ(east.joined()[2], (CutPoint{100000, 90000}));
    EXPECT_EQ(east.joined()[3], (CutPoint{10000, 90000}));
}

TEST(CutLineJoin, ATurnOverOneHundredTwentyDegreesStaysUnjoined) {
    CutAttributes attributes;
    // North, then back south-east at a 150 degree turn.
    const CCutPolyline polyline = JoinedChain(attributes, {{0, 0}, {0, 100000}, {50000, 13398}});
    ASSERT_EQ(polyline.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        const CCutLine& segment = polyline.GetAt(i);
        // Four corners are compared; the fifth of the rectangle only repeats the first.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(segment.joined()[k], CutLineProbe::Corridor(segment)[k]) << "segment " << i << " P" << k;
        }
    }
    // At 120 degrees exactly the corridors still join.
    const CCutPolyline at_limit = JoinedChain(attributes, {{0, 0}, {100000, 0}, {50000, 86603}});
    // 86603 is 50000 * sqrt(3) rounded up, so the turn is a hair under 120 degrees. The left side
    // is the inner one here, and its corner moves back from (100000, 10000) to about (82680,
    // 10000).
    EXPECT_NE(at_limit.GetAt(0).joined()[1], CutLineProbe::Corridor(at_limit.GetAt(0))[1]);
}

TEST(CutLineJoin, StraightChainsKeepTheirRectangles) {
    CutAttributes attributes;
    // Collinear segments of different lengths, vertical and sloping: their
    // edges are parallel and meet nowhere.
    for (const auto& points : {std::initializer_list<CutPoint>{{0, 0}, {0, 100}, {0, 300}, {0, 1000}},
                               std::initializer_list<CutPoint>{{0, 0}, {3000, 1000}, {9000, 3000}, {9300, 3100}}}) {
        const CCutPolyline polyline = JoinedChain(attributes, points);
        // Four points give three segments, so the middle one has a neighbour at both ends.
        ASSERT_EQ(polyline.GetSize(), 3);
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(polyline.GetAt(i).joined()[k], CutLineProbe::Corridor(polyline.GetAt(i))[k])
                    << i << " P" << k;
            }
        }
    }
}

TEST(CutLineJoin, OnlyOneSegmentOrTheSeedKeepTheRectangle) {
    CutAttributes attributes;
    CCutPolyline seed(&attributes);
    seed.AddPoint(5, 5);
    seed.AddPoint(5, 100);
    // Without a call to Renumber the first segment still has the seed's index, which is the case
    // wanted here.
    ASSERT_EQ(seed.GetAt(0).index(), kSeedIndex);
    seed.GetAt(0).JoinCorridorEdges(seed);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(seed.GetAt(0).joined()[k], CutLineProbe::Corridor(seed.GetAt(0))[k]);
    }

    CCutPolyline one(&attributes);
    one.AddPoint(0, 0);
    one.AddPoint(100, 0);
    one.AddPoint(200, 100);
    // Three points made two segments; removing the second leaves one with no neighbour. It is
    // renumbered, so that the missing neighbour and not the seed index is what keeps the
    // rectangle.
    one.RemoveAt(1);
    one.Renumber();
    one.GetAt(0).JoinCorridorEdges(one);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(one.GetAt(0).joined()[k], CutLineProbe::Corridor(one.GetAt(0))[k]);
    }
}

TEST(CutLineJoin, ALineInProgressIsNotBentTowardItsFirstPoint) {
    CutAttributes attributes;
    // The seed and the rubber band, and the same line as an undo brings it back.
    CCutPolyline drawing(&attributes);
    drawing.AddPoint(0, 0);
    drawing.AddPoint(50000, 50000);
    CCutPolyline restored(&attributes);
    restored.AddPoint(0, 0);
    restored.AddPoint(0, 0);
    restored.AddPoint(50000, 50000);
    for (CCutPolyline* polyline : {&drawing, &restored}) {
        // Both hold two segments, although one was given two points and the other three, the first
        // of them twice. Neither is renumbered, unlike the chains from JoinedChain.
        ASSERT_EQ(polyline->GetSize(), 2);
        for (int i = 0; i < 2; ++i) {
            CCutLine& segment = polyline->GetAt(i);
            segment.JoinCorridorEdges(*polyline);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(segment.joined()[k], CutLineProbe::Corridor(segment)[k]) << i << " P" << k;
            }
        }
    }
}

TEST(CutLineIntersect, LinesMeetWhereTheyCross) {
    struct Case {
        CutPoint a0, a1, b0, b1;
        bool meets;
        CutPoint at;
    };
    // In the fifth case y = x meets y = 10 - x / 10 at 9.09, cut to 9. The last pair points almost
    // in opposite directions, about 174 degrees apart, and so yields no point although both lines
    // pass through the origin.
    const Case cases[] = {
        // vertical against sloping, sloping against vertical
        {{10, 0}, {10, 100}, {0, 0}, {100, 50}, true, {10, 5}},
        {{0, 0}, {100, 50}, {10, 0}, {10, 100}, true, {10, 5}},
        // horizontal against sloping: the horizontal line's own y
        {{0, 7}, {100, 7}, {0, 0}, {10, 10}, true, {7, 7}},
        {{0, 0}, {10, 10}, {0, 7}, {100, 7}, true, {7, 7}},
        // two sloping lines, truncated toward zero
        {{0, 0}, {100, 100}, {0, 10}, {100, 0}, true, {9, 9}},
        // parallel, or directions more than 120 degrees apart
        {{0, 0}, {100, 100}, {0, 10}, {100, 110}, false, {}},
        {{0, 0}, {0, 100}, {5, 0}, {5, 300}, false, {}},
        {{0, 0}, {100, 0}, {0, 0}, {-100, 10}, false, {}},
    };
    for (const Case& c : cases) {
        CCutLine line;
        ASSERT_EQ(line.SetEnds(c.a0.x, c.a0.y, c.a1.x, c.a1.y, 0), 1);
        const auto point = line.IntersectEdge(c.b0, c.b1);
        // This has to stop the test on a mismatch, since the point is read below and an empty
        // result must not be.
        ASSERT_EQ(point.has_value(), c.meets) << c.a0.x << "," << c.a0.y << " " << c.b0.x << "," << c.b0.y;
        if (c.meets) {
            EXPECT_EQ(*point, c.at);
        }
    }
}

TEST(CutLineHitTest, NodesFirstThenTheBandAlongTheSegment) {
    CutAttributes attributes;
    attributes.scale = 10;  // node and select reach 30 map units
    CCutLine line(&attributes);
    ASSERT_EQ(line.SetEnds(0, 0, 1000, 0, 0), 1);
    struct Case {
        int32_t x, y;
        int code;
    };
    // The reach is 3 pixels at 10 units each and includes its limit. Around a node it is a square,
    // so (30, -30) hits although it is 42 away. The band does not run on past the ends: (-31, 0)
    // and (1031, 0) miss.
    const Case cases[] = {
        {0, 0, kHitStart},    {30, -30, kHitStart}, {-30, 30, kHitStart},  {31, 0, kHitInside},    {1000, 0, kHitEnd},
        {970, 30, kHitEnd},   {500, 0, kHitInside}, {500, 30, kHitInside}, {500, -30, kHitInside}, {500, 31, kHitNone},
        {500, -31, kHitNone}, {-31, 0, kHitNone},   {1031, 0, kHitNone},   {500, 5000, kHitNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
    }
    EXPECT_EQ(CutLineProbe::NodeReach(line), 30);
    EXPECT_EQ(CutLineProbe::SelectReach(line), 30);
}

TEST(CutLineHitTest, DiagonalBandAndZeroScale) {
    CutAttributes attributes;
    attributes.scale = 10;
    CCutLine line(&attributes);
    ASSERT_EQ(line.SetEnds(0, 0, 1000, 1000, 0), 1);
    EXPECT_EQ(line.HitTest(500, 520), kHitInside);  // 14 from the line
    EXPECT_EQ(line.HitTest(500, 550), kHitNone);    // 35 from the line
    EXPECT_EQ(line.HitTest(900, 100), kHitNone);    // inside the box, far off the line

    // At load the scale is 0: only a click exactly on a node hits.
    attributes.scale = 0;
    // The line reads the attributes through its pointer, so the new scale counts without another
    // SetEnds.
    EXPECT_EQ(line.HitTest(0, 0), kHitStart);
    EXPECT_EQ(line.HitTest(1, 0), kHitNone);
    // This point lies on the segment itself, yet the band without any reach gives no hit.
    EXPECT_EQ(line.HitTest(500, 500), kHitNone);
}

TEST(CutLineSide, SidesOfADirectedLine) {
    // Seen along the direction of the line, 1 is left, 2 is right and 0 is on it. The line counts
    // as endless: (20, 0) is past its end and still gives 0.
    EXPECT_EQ(CCutLine::SideOfLine(0, 0, 10, 0, 5, 5), 1);
    EXPECT_EQ(CCutLine::SideOfLine(0, 0, 10, 0, 5, -5), 2);
    EXPECT_EQ(CCutLine::SideOfLine(0, 0, 10, 0, 20, 0), 0);
    EXPECT_EQ(CCutLine::SideOfLine(0, 0, 0, 10, -1, 3), 1);
}

TEST(CutLineScreen, MapToPixelInTheView) {
    CutAttributes attributes;
    attributes.map_x0 = 0, attributes.map_y0 = 0, attributes.map_x1 = 1000, attributes.map_y1 = 500;
    attributes.scale = 10;
    // The segment needs no ends for this; the mapping uses just the view in the attributes.
    const CCutLine line(&attributes);
    EXPECT_EQ(line.MapToScreen(0, 500), (CutPoint{0, 0}));
    EXPECT_EQ(line.MapToScreen(1000, 0), (CutPoint{100, 50}));
    // Rows count down from the top edge, so y = 481 is 19 units below it: 1.9 pixels, cut to 1.
    // Truncation goes toward zero on the other side too, and x = -19 below gives -1, not -2.
    EXPECT_EQ(line.MapToScreen(19, 481), (CutPoint{1, 1}));
    EXPECT_EQ(line.MapToScreen(-19, 0), (CutPoint{-1, 50}));
}

}  // namespace
}  // namespace carvel
