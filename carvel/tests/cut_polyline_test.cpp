// Polylines and the engine's primitives: the seed, splitting, dragging and the
// hit tests that select nodes.
#include "carvel/cut_polyline.h"

#include <gtest/gtest.h>

#include "carvel/cut_engine.h"
#include "carvel/tests/border_helpers.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

using Points = std::vector<CutPoint>;

// The tests build polylines point by point and compare the result as a list of nodes (Nodes) and a
// list of segment indexes (Indexes). Hit tests and drags share one piece of state, the selection:
// selected_end is the segment that ends at the chosen node and selected_start the one that starts
// there. HitTest writes both, or a test sets them by hand, and MoveSelected then moves that node
// on both segments. The engine tests repeat this one level up, where the current polyline decides
// which line receives points and drags.
TEST(CutPolyline, TheSeedHoldsTheFirstPointUntilThereAreThreePoints) {
    CutAttributes attributes;
    CCutPolyline polyline(&attributes);
    polyline.AddPoint(10, 20);
    ASSERT_EQ(polyline.GetSize(), 1);
    EXPECT_EQ(polyline.GetAt(0).index(), kSeedIndex);
    EXPECT_TRUE(polyline.GetAt(0).IsPoint());
    EXPECT_EQ(polyline.GetAt(0).Start(), (CutPoint{10, 20}));

    polyline.AddPoint(110, 20);
    ASSERT_EQ(polyline.GetSize(), 2);
    EXPECT_EQ(Indexes(polyline), (std::vector<int32_t>{kSeedIndex, 0}));

    polyline.AddPoint(110, 120);
    EXPECT_EQ(Indexes(polyline), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Nodes(polyline), (Points{{10, 20}, {110, 20}, {110, 120}}));
    polyline.AddPoint(0, 0);
    EXPECT_EQ(Indexes(polyline), (std::vector<int32_t>{0, 1, 1}));
    polyline.Renumber();
    EXPECT_EQ(Indexes(polyline), (std::vector<int32_t>{0, 1, 2}));
}

// The row is fixed when a segment is made, so raising the flag between the two points leaves the
// seed in the open row and puts only the next segment in the closed one.
TEST(CutPolyline, SegmentsTakeTheRowOfTheClosedFlagWhenMade) {
    CutAttributes attributes;
    CCutPolyline polyline(&attributes);
    polyline.AddPoint(0, 0);
    polyline.closed = 1;
    polyline.AddPoint(100, 0);
    EXPECT_EQ(polyline.GetAt(0).row(), kOpenRow);
    EXPECT_EQ(polyline.GetAt(1).row(), kClosedRow);
}

// An open line (0,0) -> (1000,0) -> (1000,1000) seen at 10 map units per pixel,
// so that nodes and bands reach 30 map units.
class CutPolylineHits : public ::testing::Test {
protected:
    CutPolylineHits() {
        attributes.scale = 10;
        for (const CutPoint& point : Points{{0, 0}, {1000, 0}, {1000, 1000}}) {
            line.AddPoint(point.x, point.y);
        }
    }
    CutAttributes attributes;
    // Declared after attributes, so that the attributes are constructed before the line that is
    // given their address and destroyed after it.
    CCutPolyline line{&attributes};
};

// The click is 10 units off the node on each axis, within reach. Segment 0 ends there and segment
// 1 starts there, so both are selected, and the size of 2 shows that the node took precedence over
// the bands around it.
TEST_F(CutPolylineHits, AClickOnASharedNodeSelectsBothSidesAndInsertsNothing) {
    EXPECT_EQ(line.HitTest(1010, -10), kHitEnd);
    EXPECT_EQ(line.selected_end, 0);
    EXPECT_EQ(line.selected_start, 1);
    EXPECT_EQ(line.GetSize(), 2);
}

TEST_F(CutPolylineHits, TheEndsSelectOneSide) {
    EXPECT_EQ(line.HitTest(0, 0), kHitEnd);
    EXPECT_EQ(line.selected_end, kNoSegment);
    EXPECT_EQ(line.selected_start, 0);
    EXPECT_EQ(line.HitTest(1000, 1000), kHitEnd);
    EXPECT_EQ(line.selected_end, 1);
    EXPECT_EQ(line.selected_start, kNoSegment);
}

// The click lies 20 units from segment 0 and hundreds from its nodes, so only the band can catch
// it. The new node takes the click's own position, not its foot on the line, and the old segment 1
// moves up to position 2.
TEST_F(CutPolylineHits, AClickInsideABandInsertsANodeThereAndSelectsIt) {
    EXPECT_EQ(line.HitTest(400, 20), kHitEnd);
    EXPECT_EQ(Nodes(line), (Points{{0, 0}, {400, 20}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(line.selected_end, 0);
    EXPECT_EQ(line.selected_start, 1);
    // The shortened segment's derived values follow its new end at once.
    EXPECT_DOUBLE_EQ(CutLineProbe::MaxX(line.GetAt(0)), 400);
    // Corner 1 of the corridor belongs to the segment's end: a stale value would still be offset
    // from (1000,0) instead of (400,20).
    EXPECT_EQ(CutLineProbe::Corridor(line.GetAt(0))[1],
              CCutLine::OffsetPoint(400, 20, 10000, line.GetAt(0).left_bearing()));

    // The drag that follows moves the new node.
    EXPECT_EQ(line.MoveSelected(500, 300), 1);
    EXPECT_EQ(Nodes(line), (Points{{0, 0}, {500, 300}, {1000, 0}, {1000, 1000}}));
    EXPECT_TRUE(IsChain(line));
}

// The first hit selects the start of segment 0, so the miss has a selection to clear; (500,500) is
// 500 units from both segments.
TEST_F(CutPolylineHits, AMissClearsTheSelection) {
    ASSERT_EQ(line.HitTest(0, 0), kHitEnd);
    EXPECT_EQ(line.HitTest(500, 500), kHitNone);
    EXPECT_EQ(line.selected_end, kNoSegment);
    EXPECT_EQ(line.selected_start, kNoSegment);
}

TEST_F(CutPolylineHits, ADraggedNodeStaysPutRatherThanMakeAZeroLengthSegment) {
    ASSERT_EQ(line.HitTest(1000, 0), kHitEnd);
    line.MoveSelected(0, 0);  // onto the first point: segment 0 would vanish
    EXPECT_EQ(Nodes(line), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_TRUE(IsChain(line));
    // The refused move kept the selection, so the same node can be dragged again without a new hit
    // test. A segment of 10 units is accepted.
    line.MoveSelected(10, 0);
    EXPECT_EQ(Nodes(line), (Points{{0, 0}, {10, 0}, {1000, 1000}}));
    EXPECT_TRUE(IsChain(line));
}

// The closed rectangle (0,0)-(20,20) as mode 11 makes it.
CCutPolyline Rectangle(const CutAttributes& attributes) {
    // The polyline reads its attributes through this pointer later as well, so the caller's
    // attributes must outlive the returned rectangle.
    CCutPolyline rectangle(&attributes);
    // Set before the points, because each segment takes its row from the flag when it is made.
    rectangle.closed = 1;
    // Four corners need five points: the last repeats the first and gives the fourth segment,
    // which closes the ring.
    for (const CutPoint& point : Points{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}) {
        rectangle.AddPoint(point.x, point.y);
    }
    // Added points can repeat an index, as a fourth point does on an open line; this makes the
    // indexes run 0 to 3.
    rectangle.Renumber();
    return rectangle;
}

// Corner (20,20) ends segment 1 and starts segment 2. Moved to (50,70), it gives its x to (20,0)
// and its y to (0,20), while the opposite corner (0,0) stays.
TEST(CutPolygon, DraggingTheFarCornerKeepsTheFirstCornerAndTheRectangle) {
    CutAttributes attributes;
    CCutPolyline rectangle = Rectangle(attributes);
    rectangle.selected_end = 1;
    rectangle.selected_start = 2;
    EXPECT_EQ(rectangle.MoveSelected(50, 70), 1);
    EXPECT_EQ(Nodes(rectangle), (Points{{0, 0}, {50, 0}, {50, 70}, {0, 70}, {0, 0}}));
    EXPECT_TRUE(IsChain(rectangle));
}

TEST(CutPolygon, EveryCornerDragsItsTwoNeighbours) {
    struct Case {
        int32_t end, start;
        CutPoint to;
        Points corners;
    };
    // In each case start is also the number of the dragged corner. In the first, corner 0 goes to
    // (-10,-5): corner 1 takes the y and becomes (20,-5), corner 3 takes the x and becomes
    // (-10,20), and the closing node follows corner 0.
    const Case cases[] = {
        {3, 0, {-10, -5}, {{-10, -5}, {20, -5}, {20, 20}, {-10, 20}, {-10, -5}}},
        {0, 1, {30, -5}, {{0, -5}, {30, -5}, {30, 20}, {0, 20}, {0, -5}}},
        {1, 2, {30, 25}, {{0, 0}, {30, 0}, {30, 25}, {0, 25}, {0, 0}}},
        {2, 3, {-10, 25}, {{-10, 0}, {20, 0}, {20, 25}, {-10, 25}, {-10, 0}}},
    };
    CutAttributes attributes;
    for (const Case& c : cases) {
        // Each case needs a new rectangle, since a drag changes the corners that the next case
        // would start from.
        CCutPolyline rectangle = Rectangle(attributes);
        rectangle.selected_end = c.end;
        rectangle.selected_start = c.start;
        rectangle.MoveSelected(c.to.x, c.to.y);
        EXPECT_EQ(Nodes(rectangle), c.corners) << "corner " << c.start;
    }
}

// The first click is one unit from the bottom side and about ten from the nearest corners. An open
// line would gain a node there; a rectangle must keep its four segments, so the side is reported
// and no node is selected.
TEST(CutPolygon, AHitTestNeverSplitsIt) {
    CutAttributes attributes;
    attributes.scale = 1;
    CCutPolyline rectangle = Rectangle(attributes);
    EXPECT_EQ(rectangle.HitTest(10, 1), kHitInside);
    EXPECT_EQ(rectangle.GetSize(), 4);
    EXPECT_EQ(rectangle.selected_end, kNoSegment);
    EXPECT_EQ(rectangle.selected_start, kNoSegment);
    EXPECT_EQ(rectangle.HitTest(21, 21), kHitEnd);
    EXPECT_EQ(rectangle.selected_end, 1);
    EXPECT_EQ(rectangle.selected_start, 2);
}

// Corner 1 would follow to (0,0) and corner 3 to (0,40), leaving segments 0 and 2 without length.
// The whole move is refused, so no neighbour is left half moved.
TEST(CutPolygon, ACornerDraggedOntoANeighbourLeavesTheRectangleWhole) {
    CutAttributes attributes;
    CCutPolyline rectangle = Rectangle(attributes);
    rectangle.selected_end = 1;
    rectangle.selected_start = 2;
    rectangle.MoveSelected(0, 40);  // segment 2 would lose its length
    EXPECT_EQ(Nodes(rectangle), (Points{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}));
}

// The click is about 14 units from all four corners. The selected end and start must still belong
// to one corner, here (0,20), because a pair taken from two corners would tear the ring when
// dragged.
TEST(CutPolygon, ARectangleSmallerThanTheReachSelectsOneWholeCorner) {
    CutAttributes attributes;
    attributes.scale = 10;  // every corner is within reach
    CCutPolyline rectangle = Rectangle(attributes);
    EXPECT_EQ(rectangle.HitTest(10, 10), kHitEnd);
    EXPECT_EQ(rectangle.selected_end, 2);
    EXPECT_EQ(rectangle.selected_start, 3);
    rectangle.MoveSelected(-100, 100);
    EXPECT_EQ(Nodes(rectangle), (Points{{-100, 0}, {20, 0}, {20, 100}, {-100, 100}, {-100, 0}}));
}

// On an open line the first node has no segment ending at it; on a closed one the last segment
// does, so the pair is 3 and 0.
TEST(CutPolygon, TheFirstCornerIsAlsoTheEndOfTheLastSegment) {
    CutAttributes attributes;
    attributes.scale = 1;
    CCutPolyline rectangle = Rectangle(attributes);
    EXPECT_EQ(rectangle.HitTest(-1, 1), kHitEnd);
    EXPECT_EQ(rectangle.selected_end, 3);
    EXPECT_EQ(rectangle.selected_start, 0);
}

// The shared corner is stored twice, as the start of segment 0 and the end of segment 2, and both
// must move or the ring would open.
TEST(CutPolygon, APolygonOfOtherThanFourSegmentsWrapsItsNeighbours) {
    CutAttributes attributes;
    CCutPolyline triangle(&attributes);
    triangle.closed = 1;
    for (const CutPoint& point : Points{{0, 0}, {100, 0}, {50, 80}, {0, 0}}) {
        triangle.AddPoint(point.x, point.y);
    }
    triangle.selected_end = 2;
    triangle.selected_start = 0;
    triangle.MoveSelected(-10, -10);
    EXPECT_EQ(triangle.GetSize(), 3);
    EXPECT_EQ(triangle.GetAt(0).Start(), (CutPoint{-10, -10}));
    EXPECT_EQ(triangle.GetAt(2).End(), (CutPoint{-10, -10}));
}

TEST(CutEngine, AddingAPointMakesAPolylineOnDemandAndSelectsTheNewEnd) {
    CCutEngine engine;
    engine.AddPoint(5, 5);
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 0);
    // The selection holds positions in the list, not index() values: the seed is at position 0
    // although its index is kSeedIndex.
    EXPECT_EQ(engine.Polyline(0).selected_end, 0);
    engine.AddPoint(5, 50);
    EXPECT_EQ(engine.Polyline(0).selected_end, 1);
    engine.MoveSelected(70, 50);
    // The seed counts as a segment from (5,5) to (5,5), which is why that point appears twice;
    // only the end of the real segment moved.
    EXPECT_EQ(Nodes(engine.Polyline(0)), (Points{{5, 5}, {5, 5}, {70, 50}}));
}

TEST(CutEngine, HitTestAllMakesTheHitPolylineCurrent) {
    CCutEngine engine;
    engine.attributes.scale = 1;
    EXPECT_EQ(engine.HitTestAll(0, 0), kHitNone);  // nothing current
    // The two lines have the same shape, 1000 units apart, so a click near one cannot reach the
    // other. The one made last is current.
    for (int i = 0; i < 2; ++i) {
        engine.NewPolyline();
        engine.AddPoint(0, 1000 * i);
        engine.AddPoint(500, 1000 * i);
        engine.AddPoint(500, 1000 * i + 500);
    }
    ASSERT_EQ(CutEngineProbe::CurrentPolyline(engine), 1);
    EXPECT_EQ(engine.HitTestAll(500, 0), kHitEnd);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 0);
    EXPECT_EQ(engine.HitTestAll(500, 1000), kHitEnd);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 1);
    // Asked first, the other polyline lost its selection.
    EXPECT_EQ(engine.Polyline(0).selected_end, kNoSegment);
    // A miss everywhere leaves the current polyline as it was.
    EXPECT_EQ(engine.HitTestAll(5000, 5000), kHitNone);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 1);
}

// The fourth point repeats index 1 until Renumber is called on the engine. ClearAll also resets
// the current polyline to -1, so that it does not point at a removed line.
TEST(CutEngine, RenumberAndClearAll) {
    CCutEngine engine;
    for (const CutPoint& point : Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}) {
        engine.AddPoint(point.x, point.y);
    }
    EXPECT_EQ(Indexes(engine.Polyline(0)), (std::vector<int32_t>{0, 1, 1}));
    engine.Renumber();
    EXPECT_EQ(Indexes(engine.Polyline(0)), (std::vector<int32_t>{0, 1, 2}));
    engine.ClearAll();
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), -1);
}

}  // namespace
}  // namespace carvel
