// The interaction modes behind TSendPoint, node and border deletion, rebuilding
// saved borders, and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carvel/cut_engine.h"
#include "carvel/tests/border_helpers.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

using Points = std::vector<CutPoint>;

// An engine seen at 10 map units per pixel: nodes and bands reach 30.
class Modes : public ::testing::Test {
protected:
    Modes() { engine.attributes.scale = 10; }

    int Send(int32_t mode, int32_t x, int32_t y) {
        engine.SetMode(mode);
        return engine.SendPoint(x, y);
    }

    // Draws a cut line the way the program does: a click, drags to each next
    // point and a click there, then the finish.
    void DrawLine(const Points& points) {
        ASSERT_EQ(Send(TAVO_MODE_START_POLYLINE, points[0].x, points[0].y), 1);
        for (size_t i = 1; i < points.size(); ++i) {
            ASSERT_EQ(engine.SendPoint(points[i].x, points[i].y), 4);
            ASSERT_EQ(Send(TAVO_MODE_SAVE_POLYLINE_POINT, points[i].x, points[i].y), 3);
        }
        ASSERT_EQ(Send(TAVO_MODE_LAST_POINT, 0, 0), 5);
    }

    Points Current() { return Nodes(*engine.Current()); }

    CCutEngine engine;
};

// The sorted names of the tiles that the engine's borders cover.
std::vector<std::string> TileNames(CCutEngine& engine) {
    TileList list;
    engine.BuildTileList(list);
    std::vector<std::string> names = list.Names();
    std::sort(names.begin(), names.end());
    return names;
}

// A line of two points, as a loaded border or a route of two waypoints makes
// it, still holds its seed.
void AddTwoPointLine(CCutEngine& engine, CutPoint a, CutPoint b) {
    engine.AddPolyline(0);
    engine.AddPolyPoint(a.x, a.y);
    engine.AddPolyPoint(b.x, b.y);
}

// The first node of a line that holds its seed is the start of its one real
// segment: dragging that node moves the line, the seed staying a point at it,
// and the line's tiles follow; deleting either node leaves no line.
TEST_F(Modes, TheFirstNodeOfATwoPointLineDragsTheLineAndItsTiles) {
    engine.attributes.block_size = 1000;
    AddTwoPointLine(engine, {0, 0}, {5000, 0});
    ASSERT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{kSeedIndex, 0}));
    const std::vector<std::string> before = TileNames(engine);

    EXPECT_EQ(Send(TAVO_MODE_START_POLYLINE, 0, 0), 2);
    EXPECT_EQ(engine.Current()->selected_end, kNoSegment) << "the seed is not selected";
    EXPECT_EQ(engine.Current()->selected_start, 1);
    EXPECT_EQ(engine.SendPoint(0, 4000), 4);
    EXPECT_EQ(Send(TAVO_MODE_LAST_POINT, 0, 0), 5);
    EXPECT_EQ(Current(), (Points{{0, 4000}, {0, 4000}, {5000, 0}}));
    EXPECT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{kSeedIndex, 0}));

    // The tiles are those of the same line made there.
    CCutEngine made;
    made.attributes = engine.attributes;
    AddTwoPointLine(made, {0, 4000}, {5000, 0});
    const std::vector<std::string> after = TileNames(engine);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, TileNames(made));

    for (const CutPoint node : {CutPoint{0, 0}, CutPoint{5000, 0}}) {
        CCutEngine other;
        other.attributes = engine.attributes;
        AddTwoPointLine(other, {0, 0}, {5000, 0});
        EXPECT_EQ(other.DeletePoint(node.x, node.y), 2) << node.x;
        EXPECT_EQ(other.PolylineCount(), 0) << node.x;
    }
}

TEST_F(Modes, BeforeAnyModeAPointDoesNothing) {
    EXPECT_EQ(engine.SendPoint(10, 10), 0);
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 0);
}

TEST_F(Modes, StepCodesAndTheModesTheyLeave) {
    struct Case {
        int32_t mode;
        int result;
        int32_t mode_after;
        int32_t last_action;
        int32_t settled;
        int snapshots;
    };
    const Case cases[] = {
        {TAVO_MODE_START_POLYLINE, 1, kModeDrag, kActionAdded, 1, 1},
        {TAVO_MODE_SAVE_POLYLINE_POINT, 3, kModeDrag, kActionAdded, 1, 1},
        {kModeDrag, 4, kModeDrag, 0, 0, 0},
        {TAVO_MODE_LAST_POINT, 5, TAVO_MODE_LAST_POINT, 0, 1, 0},
        {TAVO_MODE_START_BORDER, 1, kModeDrag, kActionHit, 0, 1},
        {kModeAddBorderPoint, 13, kModeWaiting, kActionBorderPoint, 0, 1},
        {kModeWaiting, 14, kModeWaiting, 0, 0, 0},
        {kModeFinishBorder, 15, kModeFinishBorder, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {4, 0, 4, 0, 0, 0},
        {99, 0, 99, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CCutEngine fresh;
        fresh.SetMode(c.mode);
        EXPECT_EQ(fresh.SendPoint(100, 200), c.result) << "mode " << c.mode;
        EXPECT_EQ(CutEngineProbe::Mode(fresh), c.mode_after) << "mode " << c.mode;
        EXPECT_EQ(CutEngineProbe::LastAction(fresh), c.last_action) << "mode " << c.mode;
        EXPECT_EQ(CutEngineProbe::Settled(fresh), c.settled) << "mode " << c.mode;
        EXPECT_EQ(CutEngineProbe::UndoStack(fresh).Count(), c.snapshots) << "mode " << c.mode;
    }
}

TEST_F(Modes, StartingALineOnEmptyGroundMakesARubberBandThatTheDragMoves) {
    EXPECT_EQ(Send(TAVO_MODE_START_POLYLINE, 100, 200), 1);
    EXPECT_EQ(CutEngineProbe::Mode(engine), kModeDrag);
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), (Points{{100, 200}, {100, 200}, {100, 201}}));
    EXPECT_EQ(engine.Current()->GetAt(0).index(), kSeedIndex);
    EXPECT_EQ(engine.Current()->selected_end, 1);

    EXPECT_EQ(engine.SendPoint(500, 600), 4);
    EXPECT_EQ(CutEngineProbe::Settled(engine), 0);
    EXPECT_EQ(Current(), (Points{{100, 200}, {100, 200}, {500, 600}}));
}

TEST_F(Modes, FinishingRightAfterTheFirstClickLeavesNoLine) {
    Send(TAVO_MODE_START_POLYLINE, 100, 200);
    EXPECT_EQ(Send(TAVO_MODE_LAST_POINT, 0, 0), 5);
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), -1);
    EXPECT_EQ(CutEngineProbe::Settled(engine), 1);
}

TEST_F(Modes, ThreeClicksAndTheFinishLeaveTwoSegmentsAndTwoSnapshots) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(engine.Current()->selected_end, kNoSegment);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 2);

    engine.Undo();  // back to the line with its seed before the second click
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), (Points{{0, 0}, {0, 0}, {1000, 0}}));
    // The seed comes back as a zero-length segment of index 0.
    EXPECT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(CutEngineProbe::Mode(engine), TAVO_MODE_SAVE_POLYLINE_POINT);

    engine.Undo();
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), -1);
    EXPECT_EQ(CutEngineProbe::Mode(engine), TAVO_MODE_START_POLYLINE);
    EXPECT_EQ(engine.Undo(), 1);
    EXPECT_EQ(engine.PolylineCount(), 0);
}

TEST_F(Modes, StartingOnANodePicksItForTheDragAndTheFinishOnlySettles) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    EXPECT_EQ(Send(TAVO_MODE_START_POLYLINE, 1010, 10), 2);
    EXPECT_EQ(CutEngineProbe::LastAction(engine), kActionHit);
    EXPECT_EQ(engine.SendPoint(1500, -300), 4);
    EXPECT_EQ(Send(TAVO_MODE_LAST_POINT, 0, 0), 5);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1500, -300}, {1000, 1000}}));
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 3);
    engine.Undo();
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
}

TEST_F(Modes, StartingInsideABandInsertsANodeThere) {
    DrawLine({{0, 0}, {1000, 0}});
    EXPECT_EQ(Send(TAVO_MODE_START_POLYLINE, 600, 20), 2);
    EXPECT_EQ(engine.SendPoint(600, 400), 4);
    EXPECT_EQ(Current(), (Points{{0, 0}, {600, 400}, {1000, 0}}));
}

TEST_F(Modes, ABorderIsATwentyUnitRectangleThatTheDragSizes) {
    EXPECT_EQ(Send(TAVO_MODE_START_BORDER, 1000, 2000), 1);
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(engine.Current()->closed, 1);
    EXPECT_EQ(Current(), (Points{{1000, 2000}, {1020, 2000}, {1020, 2020}, {1000, 2020}, {1000, 2000}}));
    EXPECT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(engine.Current()->GetAt(0).row(), kClosedRow);
    EXPECT_EQ(CutEngineProbe::Mode(engine), kModeDrag);

    engine.SendPoint(5000, 7000);
    EXPECT_EQ(Current(), (Points{{1000, 2000}, {5000, 2000}, {5000, 7000}, {1000, 7000}, {1000, 2000}}));
    EXPECT_EQ(Send(TAVO_MODE_LAST_POINT, 0, 0), 5);  // only settles
    EXPECT_EQ(engine.Current()->GetSize(), 4);

    // Picking a corner or a side of the border again.
    EXPECT_EQ(Send(TAVO_MODE_START_BORDER, 1000, 2000), 2);
    EXPECT_EQ(Send(TAVO_MODE_START_BORDER, 3000, 2010), 3);
    EXPECT_EQ(engine.Current()->GetSize(), 4);
}

TEST_F(Modes, BorderPointsAndTheirFinish) {
    engine.AddPolyline(1);
    EXPECT_EQ(Send(kModeAddBorderPoint, 0, 0), 13);
    EXPECT_EQ(Send(kModeAddBorderPoint, 100, 0), 13);
    EXPECT_EQ(Send(kModeAddBorderPoint, 100, 100), 13);
    EXPECT_EQ(engine.SendPoint(5, 5), 14);  // waiting
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 3);
    EXPECT_EQ(Send(kModeFinishBorder, 0, 0), 15);
    EXPECT_EQ(Current(), (Points{{0, 0}, {100, 0}}));
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 2);
}

TEST_F(Modes, TheFirstStepAfterAnUndoKeepsTheHistoryBeforeIt) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    engine.Undo();
    const Points restored = Current();
    Send(TAVO_MODE_START_POLYLINE, 50000, 50000);  // a new line elsewhere
    ASSERT_EQ(engine.PolylineCount(), 2);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 2);

    engine.Undo();  // the state just before that click
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), restored);
    engine.Undo();  // and the step before the undone one is still there
    EXPECT_EQ(engine.PolylineCount(), 0);
    engine.Undo();
    EXPECT_EQ(engine.PolylineCount(), 0);
}

TEST_F(Modes, FinishingAfterAnUndoDropsOnlyTheUndoneSnapshots) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    Send(TAVO_MODE_SAVE_POLYLINE_POINT, 0, 1000);
    ASSERT_EQ(CutEngineProbe::UndoStack(engine).Count(), 3);
    engine.Undo();
    Send(TAVO_MODE_LAST_POINT, 0, 0);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 2);
    EXPECT_EQ(CutEngineProbe::UndoTop(engine), 1);
    engine.Undo();
    engine.Undo();
    EXPECT_EQ(engine.PolylineCount(), 0);
}

TEST_F(Modes, DeletingTheMiddleNodeJoinsItsSegments) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    EXPECT_EQ(engine.DeletePoint(1000, 0), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 1000}}));
    engine.Undo();
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
}

TEST_F(Modes, DeletingTheEndsAndTheLastSegment) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
    EXPECT_EQ(engine.DeletePoint(0, 1000), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(engine.DeletePoint(0, 0), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{1000, 0}, {1000, 1000}}));
    EXPECT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{0}));
    EXPECT_EQ(engine.DeletePoint(1000, 1000), kDeleteNode);  // the one segment: the line goes
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), -1);
    EXPECT_EQ(engine.DeletePoint(1000, 1000), kDeleteNothing);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 6);
}

TEST_F(Modes, DeletingARectangleByItsCornerAndMissingEverything) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    Send(TAVO_MODE_START_BORDER, 5000, 5000);
    engine.SendPoint(6000, 6000);
    const int snapshots = CutEngineProbe::UndoStack(engine).Count();
    EXPECT_EQ(engine.DeletePoint(90000, 90000), kDeleteNothing);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), snapshots);
    EXPECT_EQ(engine.DeletePoint(6000, 5000), kDeletePolygon);
    EXPECT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 0);
    engine.Undo();
    EXPECT_EQ(engine.PolylineCount(), 2);
    EXPECT_EQ(engine.Polyline(1).closed, 1);
}

TEST_F(Modes, DeletingInsideABandLeavesTheLineAsItWas) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    const int snapshots = CutEngineProbe::UndoStack(engine).Count();
    EXPECT_EQ(engine.DeletePoint(500, 10), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), snapshots + 1);
}

TEST_F(Modes, DeletingANodeBesideAShortSegmentKeepsTheLineInOnePiece) {
    // Both ends of the short segment are within reach of the click: one of
    // its nodes goes, the line stays one piece.
    DrawLine({{0, 0}, {1000, 0}, {1010, 0}, {1010, 1000}});
    EXPECT_EQ(engine.DeletePoint(1000, 0), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1010, 1000}}));
    EXPECT_TRUE(IsChain(*engine.Current()));
}

// A line begun with a point rather than a start click holds a seed that the
// drag stretches into a real first segment. Deleting a node inserted in it
// renumbers the segments; the drag that follows still moves one node, the
// one after the deleted one, on both of its segments.
TEST_F(Modes, ADragAfterDeletingANodeOfAStretchedSeedKeepsTheLineInOnePiece) {
    EXPECT_EQ(Send(TAVO_MODE_SAVE_POLYLINE_POINT, 0, 0), 3);
    EXPECT_EQ(engine.SendPoint(1000, 0), 4);
    EXPECT_EQ(Send(TAVO_MODE_SAVE_POLYLINE_POINT, 1000, 1000), 3);
    ASSERT_EQ(Indexes(*engine.Current()), (std::vector<int32_t>{kSeedIndex, 0}));

    EXPECT_EQ(engine.DeletePoint(500, 10), kDeleteNode);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(engine.SendPoint(2000, 500), 4);
    EXPECT_EQ(Current(), (Points{{0, 0}, {2000, 500}, {1000, 1000}}));
    EXPECT_TRUE(IsChain(*engine.Current()));
}

TEST_F(Modes, NothingIsDeletedWithoutACurrentPolyline) {
    EXPECT_EQ(engine.DeletePoint(0, 0), kDeleteNothing);
}

TEST_F(Modes, SavedBordersAreRebuiltWithoutSnapshots) {
    EXPECT_EQ(engine.AddPolyline(0), 1);
    for (const CutPoint& point : Points{{0, 0}, {1000, 0}, {1000, 1000}}) {
        EXPECT_EQ(engine.AddPolyPoint(point.x, point.y), 1);
    }
    EXPECT_EQ(engine.AddPolyline(7), 1);
    for (const CutPoint& point : Points{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}) {
        engine.AddPolyPoint(point.x, point.y);
    }
    ASSERT_EQ(engine.PolylineCount(), 2);
    EXPECT_EQ(Nodes(engine.Polyline(0)), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(engine.Polyline(0).closed, 0);
    EXPECT_EQ(Nodes(engine.Polyline(1)), (Points{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}));
    EXPECT_EQ(engine.Polyline(1).closed, 1);
    EXPECT_EQ(engine.Polyline(1).GetAt(0).row(), kClosedRow);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), 1);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 0);
}

TEST_F(Modes, ClearingKeepsTheHistory) {
    DrawLine({{0, 0}, {1000, 0}, {1000, 1000}});
    Send(TAVO_MODE_START_BORDER, 5000, 5000);
    EXPECT_EQ(CutEngineProbe::Mode(engine), kModeDrag);
    engine.ClearAll();
    EXPECT_EQ(engine.PolylineCount(), 0);
    EXPECT_EQ(CutEngineProbe::CurrentPolyline(engine), -1);
    EXPECT_EQ(CutEngineProbe::UndoStack(engine).Count(), 3);
    engine.Undo();  // the state before the border's click
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), (Points{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_EQ(CutEngineProbe::Mode(engine), TAVO_MODE_START_BORDER);
}

TEST_F(Modes, AnUndoneLonePointComesBackWithItsNodeSelected) {
    engine.AddPolyline(0);
    engine.AddPolyPoint(0, 0);
    Send(kModeAddBorderPoint, 100, 0);  // pushes the lone point, its node selected
    engine.Undo();
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_EQ(Current(), (Points{{0, 0}, {0, 0}, {0, 0}}));  // behind a seed
    Send(kModeDrag, 500, 500);
    EXPECT_EQ(Current(), (Points{{0, 0}, {0, 0}, {500, 500}}));
    EXPECT_TRUE(IsChain(*engine.Current()));
}

TEST_F(Modes, AnUndoneEmptyPolylineComesBackEmpty) {
    engine.AddPolyline(0);
    Send(kModeAddBorderPoint, 5, 5);  // pushes the empty polyline
    engine.Undo();
    ASSERT_EQ(engine.PolylineCount(), 1);
    EXPECT_TRUE(engine.Polyline(0).IsEmpty());
}

}  // namespace
}  // namespace carvel
